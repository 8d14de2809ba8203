#include <gtest/gtest.h>

#include "platform/file_utils.h"
#include "platform/text/font.h"

using namespace qv;

// The font files the program opens by name are staged from the system's font packages;
// each must open through the resource search path and draw the texts it is used for.
TEST(ProgramFonts, EveryNamedFontOpensAndHasItsCharacters) {
    const struct {
        const char* name;
        std::u32string mustHave;
    } fonts[] = {
        // The UI face and the typed-text dialog's default: the word tables' Chinese,
        // Japanese and Korean words, and Latin signs such as "OPEN 24h".
        {"fonts/Yuanti.ttf", U"确定取消キャンセル확인OPEN24habcxyz&-.,"},
        // The typed-text faces turn Chinese text into letter bodies.
        {"fonts/stxingka.ttf", U"字体ABC123"},
        {"fonts/hwxingwei.ttf", U"字体ABC123"},
        {"fonts/stliti.ttf", U"字体ABC123"},
        // Dimension labels: digits and "mm".
        {"fonts/arial.ttf", U"0123456789 mm"},
    };
    for (const auto& f : fonts) {
        const std::string path = FileUtils::getInstance()->fullPathForFilename(f.name);
        ASSERT_FALSE(path.empty()) << f.name << " is not staged";
        const auto face = FontFace::load(path);
        ASSERT_TRUE(face) << f.name;
        for (char32_t c : f.mustHave) {
            if (c == U' ') continue;
            EXPECT_TRUE(face->hasGlyph(c)) << f.name << " lacks U+" << std::hex << unsigned(c);
        }
    }
}

// A mixed line lays out without a missing glyph (labels take any character the face lacks
// from a fallback face).
TEST(ProgramFonts, UiFaceLaysOutMixedLatinAndCjkText) {
    const auto face = FontFace::load(FileUtils::getInstance()->fullPathForFilename("fonts/Yuanti.ttf"));
    ASSERT_TRUE(face);
    const TextLayout layout = layoutText("Version 版本 バージョン 버전", face, 20);
    EXPECT_EQ(layout.missingGlyphs, 0);
    EXPECT_GT(layout.width, 0);
}

/*
 * Checks text layout, rendering, UTF-8 decoding and the Label node against the DejaVu Sans face at
 * a fixed system path. `latinFace` yields null when that file is absent, and `REQUIRE_FACE` turns
 * that into a skipped test, so machines without the font skip rather than fail. The tests compare
 * `layoutText` results with each other rather than with fixed pixel counts, so they hold for any
 * size the face gives. They then check that `renderText` coverage stays within the laid-out box,
 * and that `Label` content sizes agree with `layoutText` for the same string.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text/font.h"
#include "platform/text/label.h"
#include "testkit/scene_kit.h"

namespace qv {
namespace {

// Every face-dependent test reads this one path, both through `latinFace` and directly in the
// Label test.
const char* kLatinFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::shared_ptr<FontFace> latinFace() {
    // Returns null without calling `FontFace::load` when the file is absent; otherwise the result
    // is whatever `load` gives.
    if (!std::filesystem::exists(kLatinFont)) return nullptr;
    return FontFace::load(kLatinFont);
}

// Declares the variable in the caller's scope. `GTEST_SKIP` returns from the enclosing function,
// so this must sit directly in a test body, not in a helper.
#define REQUIRE_FACE(face)                                                            \
    auto face = latinFace();                                                          \
    if (!face) GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)"

TEST(TextLayout, WidthIsTheSumOfAdvancesAndLinesStack) {
    REQUIRE_FACE(face);
    const int size = 24;
    const TextLayout a = layoutText("A", face, size);
    const TextLayout b = layoutText("V", face, size);
    const TextLayout ab = layoutText("AV", face, size);
    EXPECT_GT(a.width, 0);
    // "AV" is a common kerning pair, so this equality only holds while the layout sums plain
    // advances.
    EXPECT_EQ(ab.width, a.width + b.width);
    EXPECT_EQ(ab.lineCount, 1);
    EXPECT_EQ(ab.height, ab.lineHeight);
    // Descent is compared as a positive distance below the baseline.
    EXPECT_GE(ab.lineHeight, ab.ascent + ab.descent);
    // A 24-pixel face has an ascent somewhere near its size.
    EXPECT_GT(ab.ascent, 15);
    EXPECT_LT(ab.ascent, 30);

    const TextLayout two = layoutText("AV\nA", face, size);
    EXPECT_EQ(two.lineCount, 2);
    // Block height is one line height per line.
    EXPECT_EQ(two.height, 2 * two.lineHeight);
    // Block width is that of the widest line.
    EXPECT_EQ(two.width, ab.width);
    // The last glyph starts the second line at pen 0, with its baseline one line height below the
    // first line's.
    EXPECT_EQ(two.glyphs.back().penX, 0);
    EXPECT_EQ(two.glyphs.back().baseline, two.ascent + two.lineHeight);

    const TextLayout empty = layoutText("", face, size);
    EXPECT_EQ(empty.width, 0);
    EXPECT_TRUE(renderText(empty, size).isEmpty());
    // A null face gives an empty layout rather than a failure.
    EXPECT_EQ(layoutText("x", nullptr, size).width, 0);
}

TEST(TextLayout, RenderedCoverageSitsInsideTheLayout) {
    REQUIRE_FACE(face);
    const TextLayout l = layoutText("I", face, 40);
    // The loop expects channel 0 to be 10 at every pixel, covered or not, so coverage is carried
    // by the alpha channel alone.
    const Image img = renderText(l, 40, 10, 20, 30);
    ASSERT_EQ(img.getWidth(), l.width);
    ASSERT_EQ(img.getHeight(), l.height);
    int covered = 0, top = img.getHeight(), bottom = -1;
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x) {
            std::uint8_t p[4];
            img.getPixel(x, y, p);
            EXPECT_EQ(p[0], 10);
            if (p[3] > 128) {
                ++covered;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    EXPECT_GT(covered, 40);
    // The stem of "I" stands on the baseline and reaches up towards the ascent.
    EXPECT_LE(bottom, l.ascent);
    EXPECT_GE(bottom, l.ascent - 2);
    EXPECT_LT(top, l.ascent / 2);
}

TEST(TextLayout, CjkCharactersComeFromAFallbackFace) {
    REQUIRE_FACE(face);
    // Precondition: the Latin face lacks this glyph, so any glyph found for it must come from a
    // fallback face.
    ASSERT_FALSE(face->hasGlyph(U'\u4e2d'));
    if (!FontFace::fallbackFor(U'\u4e2d')) GTEST_SKIP() << "no CJK font installed (fonts-wqy-microhei)";
    const TextLayout l = layoutText("A\xe4\xb8\xad\xe6\x96\x87", face, 32);  // "A中文"
    // Five UTF-8 bytes for the two CJK characters decode to two code points, so the layout holds
    // three glyphs in all.
    ASSERT_EQ(l.glyphs.size(), 3u);
    EXPECT_EQ(l.missingGlyphs, 0);
    EXPECT_EQ(l.glyphs[0].face, face);
    EXPECT_NE(l.glyphs[1].face, face);
    EXPECT_TRUE(l.glyphs[1].face->hasGlyph(U'\u4e2d'));
    EXPECT_GT(l.glyphs[1].advance, 20);  // a full-width glyph
    const Image img = renderText(l, 32);
    int covered = 0;
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = l.glyphs[1].penX; x < l.glyphs[1].penX + l.glyphs[1].advance; ++x) {
            std::uint8_t p[4];
            img.getPixel(x, y, p);
            covered += p[3] > 128;
        }
    EXPECT_GT(covered, 50);
}

TEST(TextLayout, Utf8DecodingReplacesInvalidBytes) {
    struct Case {
        std::string in;
        std::u32string out;
    };
    // Each invalid byte becomes its own U+FFFD. A cut-short sequence of two bytes gives two
    // replacements, the overlong C0 80 gives two, and the three-byte encoded surrogate gives
    // three.
    const Case cases[] = {
        {"abc", U"abc"},
        {"\xc3\xa9", U"\u00e9"},
        {"\xe4\xb8\xad", U"\u4e2d"},
        {"\xf0\x9f\x98\x80", U"\U0001F600"},
        {"\xff" "a", U"\ufffd" "a"},
        {"\xe4\xb8", U"\ufffd\ufffd"},  // cut short
        {"\xc0\x80", U"\ufffd\ufffd"},  // overlong
        {"\xed\xa0\x80", U"\ufffd\ufffd\ufffd"},  // surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(utf8ToUtf32(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(TextLayout, WrappingBreaksAfterTheLastBlankOrInsideCjkRuns) {
    REQUIRE_FACE(face);
    const int size = 20;
    const TextLayout one = layoutText("aaa bbb ccc", face, size);
    const int word = layoutText("aaa", face, size).width;
    // At twice one word's width, "aaa bbb" needs two words plus a blank and does not fit, so each
    // word takes a line of its own.
    const TextLayout wrapped = layoutText("aaa bbb ccc", face, size, word * 2);
    EXPECT_EQ(one.lineCount, 1);
    ASSERT_EQ(wrapped.lineCount, 3);
    EXPECT_LE(wrapped.width, word * 2);
    // Each line starts with its word.
    int lineStarts = 0;
    // A glyph at pen 0 starts a line. Its code point being the next of a, b, c shows the blank is
    // dropped at the break, not carried to the next line.
    for (const PlacedGlyph& g : wrapped.glyphs)
        if (g.penX == 0) {
            EXPECT_EQ(g.codePoint, U"abc"[lineStarts]);
            ++lineStarts;
        }
    EXPECT_EQ(lineStarts, 3);
    // A run without blanks breaks before the character that does not fit.
    const int a = layoutText("a", face, size).width;
    const TextLayout run = layoutText("aaaaaa", face, size, a * 4);
    EXPECT_EQ(run.lineCount, 2);
    // Four "a"s exactly fill the limit and stay on the first line, so a width equal to the limit
    // counts as fitting.
    EXPECT_EQ(run.lineWidths[0], a * 4);
    EXPECT_EQ(run.lineWidths[1], a * 2);
}

// Fixture providing the scene setup a Label needs, with no GL drawing involved.
class LabelNode : public testkit::SceneTest {};

TEST_F(LabelNode, ContentSizeFollowsTheTextWithoutGl) {
    if (!latinFace()) GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)";
    Label* label = Label::createWithTTF("Quorvel", kLatinFont, 24.0f);
    ASSERT_NE(label, nullptr);
    const TextLayout expected = layoutText("Quorvel", latinFace(), 24);
    // Content size is the layout's integer width and height as floats.
    EXPECT_EQ(label->getContentSize(), Size(static_cast<float>(expected.width), static_cast<float>(expected.height)));
    EXPECT_EQ(label->getStringNumLines(), 1);
    label->setString("Quorvel\nQuorvel");
    EXPECT_EQ(label->getStringNumLines(), 2);
    EXPECT_EQ(label->getContentSize().height, 2.0f * expected.lineHeight);
    label->setDimensions(300.0f, 100.0f);
    // Fixed dimensions replace the text's size, even when the string is then emptied.
    EXPECT_EQ(label->getContentSize(), Size(300.0f, 100.0f));
    label->setString("");
    EXPECT_EQ(label->getContentSize(), Size(300.0f, 100.0f));
    label->setDimensions(0.0f, 0.0f);
    // With dimensions back at zero and an empty string, the size follows the text again, which is
    // nothing.
    EXPECT_EQ(label->getContentSize(), Size::ZERO);

    // A font file that does not exist gives null instead of a label.
    EXPECT_EQ(Label::createWithTTF("x", "fonts/no-such-font.ttf", 12.0f), nullptr);
    Label* system = Label::createWithSystemFont("\xe4\xb8\xad", "DejaVu Sans", 30.0f);
    ASSERT_NE(system, nullptr);
    // The system-font path with a CJK string still yields a positive width.
    EXPECT_GT(system->getContentSize().width, 0.0f);
}

}  // namespace
}  // namespace qv

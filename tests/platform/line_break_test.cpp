// Line breaking of wrapped text, through the text layout with the program's UI face: each
// case gives a text and a width (the width of a prefix of the text, so the cases do not
// depend on the face's size) and the lines a typesetter of that language would set, worked
// out by hand from the face's advances (at 20 px every ideograph, kana and fullwidth mark
// is 20 px wide, a blank 5 px, "STL" 30 px).
// Every case is also held to the rules themselves (testkit/text_lines.h): no line wider
// than the width, none starting with a blank or closing punctuation, none ending with
// opening punctuation, and no word split unless it is wider than the line.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_utils.h"
#include "platform/text/font.h"
#include "platform/value.h"
#include "testkit/text_lines.h"

namespace qv {
namespace {

constexpr int kPixels = 20;

std::shared_ptr<FontFace> uiFace() {
    const std::string path = FileUtils::getInstance()->fullPathForFilename("fonts/Yuanti.ttf");
    return path.empty() ? nullptr : FontFace::load(path);
}

int widthOf(const std::shared_ptr<FontFace>& face, const std::string& text) {
    return layoutText(text, face, kPixels).width;
}

std::string utf8(const std::u32string& s) { return utf32ToUtf8(s); }

// Letters, digits and the punctuation between them; Hangul too (Korean words are kept whole).
bool isWordChar(char32_t c) { return (c > U' ' && c < 0x2E80) || (c >= 0xAC00 && c < 0xD7B0); }

// The rules, checked on any layout without knowing how it was made.
void expectTheRules(const std::string& text, const TextLayout& layout, int maxWidth, const std::string& what) {
    EXPECT_EQ(testkit::brokenLineRule(layout), "") << what;
    const std::vector<std::u32string> lines = testkit::layoutLines(layout);
    std::u32string joined;
    for (const auto& line : lines) joined += line;
    EXPECT_EQ(utf8(joined), text) << what << ": every character is laid out once, in order";
    std::size_t at = 0;  // where line i starts in joined
    for (std::size_t i = 0; i < lines.size(); at += lines[i].size(), ++i) {
        const std::u32string& line = lines[i];
        ASSERT_FALSE(line.empty()) << what << ": line " << i;
        if (line.size() > 1) {
            EXPECT_LE(layout.lineWidths[i], maxWidth) << what << ": line " << i << " " << utf8(line);
        }
        if (i == 0) continue;
        // A word is split only when it does not fit on a line with the punctuation that
        // clings to it.
        if (isWordChar(joined[at - 1]) && isWordChar(joined[at])) {
            std::size_t first = at, last = at;
            while (first > 0 && isWordChar(joined[first - 1])) --first;
            while (first > 0 && testkit::kNeverEndsLine.find(joined[first - 1]) != std::u32string::npos) --first;
            while (last < joined.size() && isWordChar(joined[last])) ++last;
            while (last < joined.size() && testkit::kNeverStartsLine.find(joined[last]) != std::u32string::npos) ++last;
            const std::string word = utf8(joined.substr(first, last - first));
            EXPECT_GT(widthOf(uiFace(), word), maxWidth) << what << ": " << word << " fits on a line but was split";
        }
    }
}

TEST(LineBreaking, ChineseJapaneseKoreanAndLatinAreSetByTheRules) {
    const auto face = uiFace();
    ASSERT_TRUE(face) << "fonts/Yuanti.ttf is not staged";
    struct Case {
        const char* what;
        std::string text;
        std::string widthOf;  // the line is as wide as this text
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // The STL refusal: "该 STL" fills its line with the words after it instead of
        // standing alone, and the line breaks between two ideographs.
        {"STL refusal", "该 STL 文件没有任何面：其中每个三角形都是扁平的。未导入任何内容。", "该 STL 文件没有任何面：其中",
         {"该 STL 文件没有任何面：其中", "每个三角形都是扁平的。未导", "入任何内容。"}},
        // "，" that would start the next line takes the ideograph before it along.
        {"fullwidth comma", "打印平台太小，请选择更大的打印机。", "打印平台太小", {"打印平台太", "小，请选择更", "大的打印机。"}},
        {"full stop", "模型已导入。请检查。", "模型已导入", {"模型已导", "入。请检", "查。"}},
        // The ASCII comma that some notices put after a Chinese word.
        {"ASCII comma after Chinese", "设计将超过 1,000,000 个面,未添加该模型。", "设计将超过 1,000,000 个面",
         {"设计将超过 1,000,000 个", "面,未添加该模型。"}},
        // An opening bracket goes down with what it opens.
        {"fullwidth opening bracket", "您的登录已失效（可能已重新启动）。", "您的登录已失效（",
         {"您的登录已失效", "（可能已重新启", "动）。"}},
        {"ASCII opening bracket", "您的登录已失效(可能已重新启动)。", "您的登录已失效(", {"您的登录已失效", "(可能已重新启", "动)。"}},
        {"closing bracket", "您的登录已失效（可能已重新启动）。", "您的登录已失效（可能已重新启动",
         {"您的登录已失效（可能已重新启", "动）。"}},
        // A Latin word inside Chinese stays whole; the line may break on either side of it.
        {"Latin word inside Chinese", "导出为STL文件", "导出为ST", {"导出为", "STL文件"}},
        {"version inside Chinese", "版本V1.4.0.1已发布", "版本V1.4.0", {"版本", "V1.4.0.1已", "发布"}},
        // A word wider than the line is still cut where it must be.
        {"long Latin word", "文件Abcdefghijklmnopqrstuvwxyz", "文件Abcdefgh", {"文件", "Abcdefghijkl", "mnopqrstuv", "wxyz"}},
        // A word that does not fit with its full stop gives up its last letter rather than
        // start a line with "。".
        {"word with its full stop wider than the line", "Abcdefghijkl。好", "Abcdefghijkl",
         {"Abcdefghijk", "l。好"}},
        // Japanese: no "。" and no "ー" at a line's start.
        {"Japanese full stop", "ファイルを読み込みました。次に進みます。", "ファイルを読み込みました",
         {"ファイルを読み込みまし", "た。次に進みます。"}},
        {"Japanese long vowel mark", "データをサーバーに送ります", "データをサーバ", {"データをサー", "バーに送ります"}},
        // Korean breaks between its words, at the blanks, which hang at the line's end.
        {"Korean", "이 STL 파일에는 면이 없습니다. 모든 삼각형이 평평합니다.", "이 STL 파일에는 면이",
         {"이 STL 파일에는 면이 ", "없습니다. 모든 ", "삼각형이 ", "평평합니다."}},
        {"Korean word wider than the line", "가나다라마바사아자차", "가나다라", {"가나다라", "마바사아", "자차"}},
        // English as before: breaks at blanks, the blank left at the end of its line.
        {"English", "Nothing to print: Model0 lies outside the bed.", "Nothing to print: Mod",
         {"Nothing to print: ", "Model0 lies outside ", "the bed."}},
    };
    for (const Case& c : cases) {
        const int width = widthOf(face, c.widthOf);
        const TextLayout layout = layoutText(c.text, face, kPixels, width);
        std::vector<std::string> lines;
        for (const auto& line : testkit::layoutLines(layout)) lines.push_back(utf8(line));
        EXPECT_EQ(lines, c.lines) << c.what;
        expectTheRules(c.text, layout, width, c.what);
    }
}

// Blanks where a line was wrapped hang past its end: a centred line is centred on its
// words, and the layout is no wider than the width it was wrapped to.
TEST(LineBreaking, BlanksAtAWrapTakeNoRoom) {
    const auto face = uiFace();
    ASSERT_TRUE(face) << "fonts/Yuanti.ttf is not staged";
    const int word = widthOf(face, "aaa");
    const TextLayout layout = layoutText("aaa   aaa", face, kPixels, word);
    ASSERT_EQ(layout.lineCount, 2);
    EXPECT_EQ(layout.lineWidths[0], word);
    EXPECT_EQ(layout.width, word);
    // Without wrapping, blanks at the end of a paragraph keep their room (a text field's
    // cursor stands after them).
    EXPECT_GT(layoutText("aaa ", face, kPixels).width, word);
}

// Every text of the four word tables at the widths of tips and notices (eight to thirty
// ideographs), held to the rules (QV_CJK_SWEEP=wide: at every width in between).
TEST(LineBreaking, EveryWordTableTextKeepsTheRules) {
    const auto face = uiFace();
    ASSERT_TRUE(face) << "fonts/Yuanti.ttf is not staged";
    const char* sweep = std::getenv("QV_CJK_SWEEP");
    const bool wide = sweep && std::string(sweep) == "wide";
    const int em = widthOf(face, "中");
    for (const char* file : {"fonts/ChineseWords.plist", "fonts/JapaneseWords.plist", "fonts/KoreaWords.plist",
                             "fonts/EnglishWords.plist"}) {
        const ValueVector tables = FileUtils::getInstance()->getValueVectorFromFile(file);
        ASSERT_FALSE(tables.empty()) << file;
        const ValueMap words = tables.front().asValueMap();
        EXPECT_GT(words.size(), 300u) << file;
        for (const auto& [key, value] : words) {
            const std::string text = value.asString();
            if (text.find('\n') != std::string::npos) continue;  // the rules are checked per paragraph
            for (int width = 8 * em; width <= 30 * em; width += wide ? 1 : em * 5 / 2)
                expectTheRules(text, layoutText(text, face, kPixels, width), width,
                               std::string(file) + " " + key + " at " + std::to_string(width));
        }
    }
}

}  // namespace
}  // namespace qv

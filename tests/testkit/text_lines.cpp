/*
 * Rebuilds each laid-out line's text from the placed glyphs and checks the break between every
 * pair of neighbouring lines against the two character sets.
 */
#include "testkit/text_lines.h"

namespace qv::testkit {

const std::u32string kNeverStartsLine =
    U"。，、：；！？）」』》〉】〕〗〙〛ー・～々ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ％．｝］,.:;!?)]}";
const std::u32string kNeverEndsLine = U"（「『《〈【〔〖〘〚［｛([{";

std::vector<std::u32string> layoutLines(const TextLayout& layout) {
    std::vector<std::u32string> lines(static_cast<std::size_t>(layout.lineCount));
    // Glyphs are appended in list order. at() throws when a glyph's line lies outside lineCount.
    for (const PlacedGlyph& g : layout.glyphs) lines.at(static_cast<std::size_t>(g.line)) += g.codePoint;
    return lines;
}

std::string brokenLineRule(const TextLayout& layout) {
    const std::vector<std::u32string> lines = layoutLines(layout);
    // Starting at 1 exempts the first line from the start rules, and checking the previous line's
    // end means the last line is never checked for its end.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string where = "line " + std::to_string(i + 1) + " \"" + utf32ToUtf8(lines[i]) + "\"";
        // The continue also skips the end check of the line before an empty one.
        if (lines[i].empty()) continue;  // an empty paragraph
        if (lines[i].front() == U' ') return where + " starts with a blank";
        if (kNeverStartsLine.find(lines[i].front()) != std::u32string::npos)
            return where + " starts with closing punctuation";
        if (!lines[i - 1].empty() && kNeverEndsLine.find(lines[i - 1].back()) != std::u32string::npos)
            return "line " + std::to_string(i) + " \"" + utf32ToUtf8(lines[i - 1]) + "\" ends with opening punctuation";
    }
    return "";
}

}  // namespace qv::testkit

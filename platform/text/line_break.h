#pragma once
// Where wrapped text may end a line.
//
// One rule for every language the program shows:
// - after a run of blanks (the blanks stay at the end of the line they follow and take no
//   room there);
// - between two ideographs, kana or fullwidth forms, and between one of them and a word of
//   other letters ("该STL文件" may break on either side of "STL", never inside it);
// - never before closing punctuation ("。", "，", "）", "」", "ー", small kana, and the ASCII
//   ",", ".", ":", "!", "?", ")" that follow Chinese words), never after opening
//   punctuation ("（", "「", "《", "(").
// Letters, digits and the punctuation between them form a word that stays whole
// ("1.4.0.1", "STL,"). Hangul counts as letters: Korean puts blanks between its words and
// is broken there, not between the syllables of a word. A word wider than the line is cut
// where it must be, before the character that does not fit, moved back a character or two
// so that the cut leaves no closing punctuation at a line's start and no opening one at a
// line's end where it can.

#include <cstddef>
#include <vector>

#include "platform/text/font.h"

namespace qv {

// One line of a paragraph: glyphs [begin, end), of which [begin, widthEnd) make its width.
// The blanks at the end of a wrapped line hang past that: they neither widen the text nor
// shift a centred line. (Unwrapped text keeps them: a text field's cursor stands after them.)
struct LineSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t widthEnd = 0;
};

// Appends the lines of the paragraph glyphs[begin, end) wrapped at maxWidth pixels, using
// the glyphs' code points and advances (maxWidth <= 0: one line).
void wrapParagraph(const std::vector<PlacedGlyph>& glyphs, std::size_t begin, std::size_t end, int maxWidth,
                   std::vector<LineSpan>& lines);

}  // namespace qv

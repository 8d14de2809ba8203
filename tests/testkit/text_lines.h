#pragma once
// The lines of a laid-out text, and the rules of line breaking they are held to, written
// as a typesetter states them (not as the layout implements them).

#include <string>
#include <vector>

#include "platform/text/font.h"

namespace qv::testkit {

// Characters that never start a line: closing punctuation, the marks that end a sentence or
// clause (fullwidth and the ASCII ones that follow Chinese words), the long vowel mark and
// small kana.
extern const std::u32string kNeverStartsLine;
// Characters that never end a line: opening brackets and quotes.
extern const std::u32string kNeverEndsLine;

// The text of each line, in order.
std::vector<std::u32string> layoutLines(const TextLayout& layout);

// "" when no line after the first starts with a blank or with kNeverStartsLine, and no line
// before the last ends with kNeverEndsLine; else the first line that does not, and why.
// (For texts whose paragraphs, after a '\n', start with neither.)
std::string brokenLineRule(const TextLayout& layout);

}  // namespace qv::testkit

#pragma once
// Text helpers shared by the whole program: conversions between UTF-8 (the program's
// text form), UTF-16 ("wide") and the narrow form used to open files, small string
// operations and the time stamp of names. Stateless; safe from any thread.
//
// On this platform the narrow ("ANSI") form of a path is UTF-8, and wide strings are
// UTF-16 (std::u16string), so counts of wide characters are counts of UTF-16 code units.

#include <string>
#include <vector>

namespace qv {

// UTF-8 to UTF-16. The text ends at its first zero byte; malformed sequences become
// U+FFFD. Never throws.
std::u16string utf8ToWide(const std::string& text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD. Never throws.
std::string wideToUtf8(const std::u16string& text);
// Strict pair: throw std::range_error on malformed input. For well-formed text they give
// the same result as the two above.
std::u16string decodeUtf8(const std::string& text);
std::string encodeUtf8(const std::u16string& text);
// The narrow form of a UTF-8 text, for functions that take narrow paths: the text up to
// its first zero byte, with malformed sequences replaced by U+FFFD.
std::string utf8ToAnsi(const std::string& text);

// Removes leading and trailing ' ' (only that character) in place; returns the string.
std::string& trim(std::string& s);
// Splits text at every character that occurs in delimiters and appends all pieces, empty
// ones included, to out: n delimiters give n + 1 pieces.
void splitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& out);
// Copies with ASCII letters changed; other bytes stay.
std::string toUpper(const std::string& s);
std::string toLower(const std::string& s);
// The text after the last '.', lower-cased; "" when there is no '.'.
std::string fileExtensionLower(const std::string& fileName);

// Local month, day, hour and minute of the program clock as "%02d%02d%02d%02d".
std::string makeTimeStamp();

}  // namespace qv

#pragma once
// printf-style formatting and UTF-8 / UTF-16 conversion under the names the program uses.

#include <cstdarg>
#include <string>

namespace qv {

namespace StringUtils {

// printf-style formatting into a string of any length. Numbers always use '.' as the
// decimal point because the process keeps LC_NUMERIC at "C" (see pinNumericLocale).
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Strict conversions: false (and out cleared) on malformed input such as overlong forms,
// surrogate code points in UTF-8, truncated sequences or unpaired UTF-16 surrogates.
bool UTF8ToUTF16(const std::string& utf8, std::u16string& out);
bool UTF16ToUTF8(const std::u16string& utf16, std::string& out);

}  // namespace StringUtils

}  // namespace qv

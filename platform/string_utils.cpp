/*
 * Formats printf-style text, trying a 512-byte stack buffer first and allocating only for longer
 * results, and converts between UTF-8 and UTF-16 through the strict utf routines, clearing the
 * output on failure.
 */
#include "platform/string_utils.h"

#include <cstdio>
#include <vector>

#include "platform/utf.h"

namespace qv::StringUtils {

std::string vformat(const char* fmt, va_list args) {
    if (!fmt) return {};
    char small[512];
    va_list copy;
    // The first pass consumes the list, so it reads a copy and the second pass can still use args.
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    // n excludes the terminator: a 600-character result fails the 512 test and gets a 601-byte
    // buffer.
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    return std::string(big.data(), static_cast<std::size_t>(n));
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string s = vformat(fmt, args);
    va_end(args);
    return s;
}

bool UTF8ToUTF16(const std::string& utf8, std::u16string& out) {
    out.clear();
    if (!utf::decodeUtf8Strict(utf8, out)) {
        out.clear();
        return false;
    }
    return true;
}

bool UTF16ToUTF8(const std::u16string& utf16, std::string& out) {
    out.clear();
    if (!utf::encodeUtf8Strict(utf16, out)) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace qv::StringUtils

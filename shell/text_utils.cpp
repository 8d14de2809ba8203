/*
 * Wraps the platform UTF helpers and the standard string API in independent, stateless functions.
 * The strict pair turns the helpers' false result into a std::range_error. The lenient pair passes
 * the helpers' result straight back.
 */
#include "shell/text_utils.h"

#include <stdexcept>

#include "platform/clock.h"
#include "platform/string_utils.h"
#include "platform/utf.h"

namespace qv {

std::u16string utf8ToWide(const std::string& text) {
    // This is npos when there is no zero byte, and substr(0, npos) then keeps the whole text. So
    // "ab\0cd" decodes as "ab".
    const std::size_t end = text.find('\0');
    return utf::decodeUtf8Lenient(std::string_view(text).substr(0, end));
}

std::string wideToUtf8(const std::u16string& text) { return utf::encodeUtf8Lenient(text); }

std::u16string decodeUtf8(const std::string& text) {
    std::u16string out;
    if (!utf::decodeUtf8Strict(text, out)) throw std::range_error("malformed UTF-8 text");
    return out;
}

std::string encodeUtf8(const std::u16string& text) {
    std::string out;
    if (!utf::encodeUtf8Strict(text, out)) throw std::range_error("malformed UTF-16 text");
    return out;
}

// Decoding cuts the text at the zero byte and replaces bad sequences, and encoding writes the
// result back as UTF-8. Well-formed text without a zero byte therefore comes back unchanged.
std::string utf8ToAnsi(const std::string& text) { return wideToUtf8(utf8ToWide(text)); }

std::string& trim(std::string& s) {
    // An empty or all-space string gives npos and is cleared. For " ab  ", first is 1 and last is
    // 2, so substr(1, 2) gives "ab".
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        s.clear();
        return s;
    }
    const std::size_t last = s.find_last_not_of(' ');
    s = s.substr(first, last - first + 1);
    return s;
}

void splitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& out) {
    std::size_t start = 0;
    for (;;) {
        // Each delimiter ends a piece: "a,,b" split at "," gives "a", "", "b", and an empty text
        // gives one empty piece. out is only appended to, never cleared.
        const std::size_t pos = text.find_first_of(delimiters, start);
        if (pos == std::string::npos) {
            out.push_back(text.substr(start));
            return;
        }
        out.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

std::string toUpper(const std::string& s) {
    std::string r = s;
    for (char& c : r) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return r;
}

std::string toLower(const std::string& s) {
    std::string r = s;
    for (char& c : r) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return r;
}

std::string fileExtensionLower(const std::string& fileName) {
    // The last dot wins: "a.tar.GZ" gives "gz", and "name." gives "".
    const std::size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos) return {};
    return toLower(fileName.substr(dot + 1));
}

std::string makeTimeStamp() { return Clock::localStamp(); }

}  // namespace qv

/*
 * Converts between UTF-8 and UTF-16 one code point at a time. decodeOne and readUtf16 each read
 * one code point and report its length in input units, or return -1 for a malformed one;
 * appendUtf16 and appendUtf8 write a code point out. The strict functions return false at the
 * first -1, appending to out without clearing it; the lenient ones write U+FFFD instead and step
 * past the reported length, so the input is always consumed to its end.
 */
#include "platform/utf.h"

namespace qv::utf {
namespace {

// Decodes one code point at in[i]. Returns the code point and sets len to the bytes
// used, or returns -1 with len set to the length of the maximal ill-formed subpart
// (at least 1), as the Unicode standard recommends for replacement.
long decodeOne(std::string_view in, std::size_t i, std::size_t& len) {
    // Only shortest forms decode: lead bytes 0xC0, 0xC1, 0xF5 and above, and bare continuation
    // bytes fail with len 1, and the narrower second-byte ranges below reject overlong forms and
    // surrogates. len grows with each accepted continuation byte, so on failure it counts the
    // valid prefix: E2 82 at the end of input gives -1 with len 2, one U+FFFD in lenient mode; E0
    // 80 80 fails at once with len 1, leaving each 80 to fail alone, three U+FFFD.
    const auto byte = [&](std::size_t k) -> unsigned { return static_cast<unsigned char>(in[k]); };
    const unsigned b0 = byte(i);
    len = 1;
    if (b0 < 0x80) return static_cast<long>(b0);
    unsigned need = 0;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    long cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogate code points
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return -1;
    }
    for (unsigned k = 1; k <= need; ++k) {
        if (i + k >= in.size()) return -1;
        const unsigned b = byte(i + k);
        const unsigned l = (k == 1) ? lo : 0x80u, h = (k == 1) ? hi : 0xBFu;
        if (b < l || b > h) return -1;
        // Six payload bits per continuation byte: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
        len = k + 1;
    }
    return cp;
}

// Callers pass code points up to 0x10FFFF. Example: 0x1F600 becomes 0xF600 after the subtraction,
// giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
void appendUtf16(std::u16string& out, long cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Picks 1 to 4 bytes by the value; e.g. 0xFFFD takes three bytes, EF BF BD.
void appendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Reads one code point from UTF-16 at in[i]; -1 for an unpaired surrogate (len 1).
long readUtf16(std::u16string_view in, std::size_t i, std::size_t& len) {
    const unsigned u = in[i];
    len = 1;
    if (u < 0xD800 || u > 0xDFFF) return static_cast<long>(u);
    // A low surrogate first, or a high surrogate at the end or before a unit that is not a low
    // surrogate, fails with len 1, so the unit after it is read again on its own.
    if (u >= 0xDC00) return -1;
    if (i + 1 >= in.size()) return -1;
    const unsigned v = in[i + 1];
    if (v < 0xDC00 || v > 0xDFFF) return -1;
    len = 2;
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((static_cast<long>(u) - 0xD800) << 10) + (static_cast<long>(v) - 0xDC00);
}

}  // namespace

bool decodeUtf8Strict(std::string_view in, std::u16string& out) {
    for (std::size_t i = 0; i < in.size();) {
        std::size_t len = 0;
        const long cp = decodeOne(in, i, len);
        if (cp < 0) return false;
        appendUtf16(out, cp);
        i += len;
    }
    return true;
}

bool encodeUtf8Strict(std::u16string_view in, std::string& out) {
    for (std::size_t i = 0; i < in.size();) {
        std::size_t len = 0;
        const long cp = readUtf16(in, i, len);
        if (cp < 0) return false;
        appendUtf8(out, static_cast<unsigned long>(cp));
        i += len;
    }
    return true;
}

std::u16string decodeUtf8Lenient(std::string_view in) {
    std::u16string out;
    // Each code point or malformed subpart takes at least as many bytes as it yields UTF-16 units,
    // so in.size() units always suffice.
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        std::size_t len = 0;
        const long cp = decodeOne(in, i, len);
        appendUtf16(out, cp < 0 ? 0xFFFD : cp);
        i += len;
    }
    return out;
}

std::string encodeUtf8Lenient(std::u16string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        std::size_t len = 0;
        const long cp = readUtf16(in, i, len);
        appendUtf8(out, cp < 0 ? 0xFFFDul : static_cast<unsigned long>(cp));
        i += len;
    }
    return out;
}

}  // namespace qv::utf

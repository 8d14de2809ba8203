#include "platform/text/line_break.h"

#include <cstdint>

namespace qv {

namespace {

// What a character does at a line break; flags combine ("。" is wide and never starts a line).
enum : std::uint8_t {
    kWord = 0,      // letters, digits, symbols: part of a word with its neighbours
    kBlank = 1,     // a line may break after it; it hangs at the end of its line
    kWide = 2,      // ideographs, kana, fullwidth forms: a line may break on either side
    kNoStart = 4,   // closing punctuation and the like: never starts a line
    kNoEnd = 8,     // opening brackets and quotes: never ends a line
};

std::uint8_t asciiClass(char32_t c) {
    switch (c) {
        case U' ':
        case U'\t':
            return kBlank;
        case U'!':
        case U'%':
        case U')':
        case U',':
        case U'.':
        case U':':
        case U';':
        case U'?':
        case U']':
        case U'}':
            return kNoStart;
        case U'(':
        case U'[':
        case U'{':
            return kNoEnd;
        default:
            return kWord;
    }
}

// CJK symbols and punctuation, kana and their extensions (U+3000 to U+31FF).
std::uint8_t cjkPunctuationAndKanaClass(char32_t c) {
    switch (c) {
        case 0x3000:  // ideographic space
            return kBlank;
        case 0x3001: case 0x3002: case 0x3003: case 0x3005:  // 、。〃々
        case 0x3009: case 0x300B: case 0x300D: case 0x300F:  // 〉》」』
        case 0x3011: case 0x3015: case 0x3017: case 0x3019:  // 】〕〗〙
        case 0x301B: case 0x301C: case 0x301E: case 0x301F:  // 〛〜〞〟
        case 0x303B:                                          // 〻
        case 0x3041: case 0x3043: case 0x3045: case 0x3047: case 0x3049:  // ぁぃぅぇぉ
        case 0x3063: case 0x3083: case 0x3085: case 0x3087: case 0x308E:  // っゃゅょゎ
        case 0x3095: case 0x3096:                                          // ゕゖ
        case 0x309B: case 0x309C: case 0x309D: case 0x309E: case 0x30A0:  // ゛゜ゝゞ゠
        case 0x30A1: case 0x30A3: case 0x30A5: case 0x30A7: case 0x30A9:  // ァィゥェォ
        case 0x30C3: case 0x30E3: case 0x30E5: case 0x30E7: case 0x30EE:  // ッャュョヮ
        case 0x30F5: case 0x30F6:                                          // ヵヶ
        case 0x30FB: case 0x30FC: case 0x30FD: case 0x30FE:                // ・ーヽヾ
            return kWide | kNoStart;
        case 0x3008: case 0x300A: case 0x300C: case 0x300E:  // 〈《「『
        case 0x3010: case 0x3014: case 0x3016: case 0x3018:  // 【〔〖〘
        case 0x301A: case 0x301D:                             // 〚〝
            return kWide | kNoEnd;
        default:
            if (c >= 0x3130 && c <= 0x318F) return kWord;  // Hangul compatibility jamo
            if (c >= 0x31F0) return kWide | kNoStart;     // small katakana for Ainu
            return kWide;
    }
}

// Fullwidth and halfwidth forms (U+FF00 to U+FFEF).
std::uint8_t fullwidthClass(char32_t c) {
    switch (c) {
        case 0xFF01: case 0xFF05: case 0xFF09: case 0xFF0C: case 0xFF0E:  // ！％），．
        case 0xFF1A: case 0xFF1B: case 0xFF1F: case 0xFF3D: case 0xFF5D:  // ：；？］｝
        case 0xFF5E: case 0xFF60: case 0xFF61: case 0xFF63: case 0xFF64:  // ～｠｡｣､
        case 0xFF65: case 0xFF9E: case 0xFF9F:                            // ･ﾞﾟ
            return kWide | kNoStart;
        case 0xFF04: case 0xFF08: case 0xFF3B: case 0xFF5B:  // ＄（［｛
        case 0xFF5F: case 0xFF62: case 0xFFE1: case 0xFFE5:  // ｟｢￡￥
            return kWide | kNoEnd;
        default:
            if (c >= 0xFF67 && c <= 0xFF70) return kWide | kNoStart;  // small halfwidth kana, ｰ
            if (c <= 0xFF9F || (c >= 0xFFE0 && c <= 0xFFE6)) return kWide;
            return kWord;  // halfwidth Hangul and forms
    }
}

std::uint8_t breakClass(char32_t c) {
    if (c < 0x80) return asciiClass(c);
    // Combining marks and variation selectors stay with the character they modify.
    if ((c >= 0x0300 && c < 0x0370) || (c >= 0xFE00 && c < 0xFE10) || c == 0x3099 || c == 0x309A) return kNoStart;
    if (c < 0x2000) return c == 0x00B0 || c == 0x00B7 ? kNoStart : kWord;  // ° ·
    if (c < 0x2E80) {
        switch (c) {
            case 0x200B:  // zero-width space
                return kBlank;
            case 0x2010: case 0x2013:                           // ‐ –
            case 0x2019: case 0x201D:                           // ’ ”
            case 0x2025: case 0x2026: case 0x2030:              // ‥ … ‰
            case 0x203C: case 0x2047: case 0x2048: case 0x2049:  // ‼ ⁇ ⁈ ⁉
            case 0x2103:                                        // ℃
                return kNoStart;
            case 0x2018: case 0x201C:  // ‘ “
                return kNoEnd;
            default:
                return kWord;
        }
    }
    if (c < 0x3000) return kWide;  // CJK radicals, Kangxi radicals, description characters
    if (c < 0x3200) return cjkPunctuationAndKanaClass(c);
    if (c < 0xA4D0) return kWide;  // enclosed and compatibility forms, ideographs, Yi
    if (c >= 0xAC00 && c < 0xD800) return kWord;  // Hangul syllables and jamo
    if (c >= 0xF900 && c < 0xFB00) return kWide;  // compatibility ideographs
    if ((c >= 0xFE10 && c < 0xFE20) || (c >= 0xFE30 && c < 0xFE70)) {  // vertical and small forms
        switch (c) {
            case 0xFE50: case 0xFE51: case 0xFE52: case 0xFE54: case 0xFE55:  // ﹐﹑﹒﹔﹕
            case 0xFE56: case 0xFE57: case 0xFE5A: case 0xFE5C: case 0xFE5E:  // ﹖﹗﹚﹜﹞
                return kWide | kNoStart;
            case 0xFE59: case 0xFE5B: case 0xFE5D:  // ﹙﹛﹝
                return kWide | kNoEnd;
            default:
                return kWide;
        }
    }
    if (c >= 0xFF00 && c < 0xFFF0) return fullwidthClass(c);
    if ((c >= 0x1B000 && c < 0x1B300) || (c >= 0x1F200 && c < 0x1F300) || (c >= 0x20000 && c < 0x40000))
        return kWide;  // kana supplements, enclosed ideographs, ideograph extensions
    return kWord;
}

// Whether a line may end between two characters of these classes.
bool mayBreakBetween(std::uint8_t before, std::uint8_t after) {
    if (after & (kBlank | kNoStart)) return false;
    if (before & kBlank) return true;
    if (before & kNoEnd) return false;
    return ((before | after) & kWide) != 0;
}

// Where a paragraph must be cut inside a word that is wider than the line: before the
// character at overflow, or a little earlier when that leaves no closing punctuation at the
// next line's start and no opening punctuation at this line's end.
std::size_t forcedCut(const std::vector<PlacedGlyph>& glyphs, std::size_t start, std::size_t overflow) {
    for (std::size_t k = overflow; k > start; --k) {
        const std::uint8_t here = breakClass(glyphs[k].codePoint);
        if (here & kBlank) break;
        if (!(here & kNoStart) && !(breakClass(glyphs[k - 1].codePoint) & kNoEnd)) return k;
    }
    return overflow;
}

std::size_t withoutTrailingBlanks(const std::vector<PlacedGlyph>& glyphs, std::size_t begin, std::size_t end) {
    while (end > begin && (breakClass(glyphs[end - 1].codePoint) & kBlank)) --end;
    return end;
}

}  // namespace

void wrapParagraph(const std::vector<PlacedGlyph>& glyphs, std::size_t begin, std::size_t end, int maxWidth,
                   std::vector<LineSpan>& lines) {
    std::size_t start = begin;  // the current line's first glyph
    if (maxWidth > 0) {
        std::size_t breakAt = start;  // the last place after start where the line may end (start: none)
        int width = 0;                // advances of [start, i)
        std::uint8_t previous = kWord;
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint8_t here = breakClass(glyphs[i].codePoint);
            if (i > start && mayBreakBetween(previous, here)) breakAt = i;
            previous = here;
            // Blanks never push a line over: they hang at its end.
            while (!(here & kBlank) && i > start && width + glyphs[i].advance > maxWidth) {
                const std::size_t cut = breakAt > start ? breakAt : forcedCut(glyphs, start, i);
                lines.push_back({start, cut, withoutTrailingBlanks(glyphs, start, cut)});
                start = breakAt = cut;
                width = 0;
                for (std::size_t k = start; k < i; ++k) width += glyphs[k].advance;
            }
            width += glyphs[i].advance;
        }
    }
    lines.push_back({start, end, maxWidth > 0 ? withoutTrailingBlanks(glyphs, start, end) : end});
}

}  // namespace qv

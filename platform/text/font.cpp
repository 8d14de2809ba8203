/*
 * Wraps FreeType and fontconfig behind lazily built process-wide objects: one FT library, one
 * fontconfig configuration, a face cache keyed by (file, index) and a fallback cache keyed by code
 * point, all guarded by one recursive mutex. layoutText decodes UTF-8, takes each character from
 * the given face or from a fallback face, asks each face for cached advances, hands each paragraph
 * to wrapParagraph for line spans and then assigns pen positions and baselines. renderText replays
 * the placed glyphs into one 8-bit coverage buffer and tints it into an RGBA Image.
 */
#include "platform/text/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "platform/text/line_break.h"

namespace qv {

namespace {

// FreeType objects are not thread-safe; every call into the library holds this lock.
std::recursive_mutex& ftMutex() {
    // Recursive because locked entry points call one another: fallbackFor calls load and hasGlyph,
    // and each of those locks again.
    static std::recursive_mutex m;
    return m;
}

FT_Library library() {
    // Built once on first use; a failed init stays null, and load then returns null for every
    // file.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

// Cached faces live until clearCache, so loading the same (path, index) again returns the same
// shared object.
std::map<std::pair<std::string, int>, std::shared_ptr<FontFace>>& faceCache() {
    static std::map<std::pair<std::string, int>, std::shared_ptr<FontFace>> cache;
    return cache;
}

// Misses are cached too: a code point no font has maps to null, so fontconfig is not asked again.
std::map<char32_t, std::shared_ptr<FontFace>>& fallbackCache() {
    static std::map<char32_t, std::shared_ptr<FontFace>> cache;
    return cache;
}

// Our own fontconfig configuration, destroyed at exit (the library's default one is not).
struct FontConfigHolder {
    // Null when loading fails; each caller here checks for that and returns an empty result.
    FcConfig* config = FcInitLoadConfigAndFonts();
    ~FontConfigHolder() {
        if (config) FcConfigDestroy(config);
    }
};

FcConfig* fontConfig() {
    static FontConfigHolder holder;
    return holder.config;
}

inline FT_Face ft(void* p) { return static_cast<FT_Face>(p); }

// Rounds 26.6 fixed point to the nearest pixel: 800 (12.5 px) becomes (800 + 32) >> 6 = 13.
int roundedPixels(FT_Pos v26_6) { return static_cast<int>((v26_6 + 32) >> 6); }

}  // namespace

std::vector<std::pair<std::string, std::string>> listSystemFonts(const std::string& language) {
    std::vector<std::pair<std::string, std::string>> fonts;
    FcConfig* config = fontConfig();
    if (!config) return fonts;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcLangSet* langs = nullptr;
    if (!language.empty()) {
        langs = FcLangSetCreate();
        FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(language.c_str()));
        FcPatternAddLangSet(pattern, FC_LANG, langs);
    }
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, static_cast<char*>(nullptr));
    if (FcFontSet* set = FcFontList(config, pattern, objects)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* family = nullptr;
            FcChar8* style = nullptr;
            FcChar8* file = nullptr;
            // Fonts without a family or file are skipped; the style is optional.
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch ||
                FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) {
                continue;
            }
            std::string name = reinterpret_cast<const char*>(family);
            if (FcPatternGetString(set->fonts[i], FC_STYLE, 0, &style) == FcResultMatch) {
                const std::string s = reinterpret_cast<const char*>(style);
                // Regular-like styles are left out of the display name: "Sans" with "Bold" gives
                // "Sans Bold", with "Book" just "Sans".
                if (s != "Regular" && s != "Book" && s != "Normal") name += " " + s;
            }
            fonts.emplace_back(std::move(name), reinterpret_cast<const char*>(file));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    if (langs) FcLangSetDestroy(langs);
    FcPatternDestroy(pattern);
    std::sort(fonts.begin(), fonts.end());
    return fonts;
}

std::string findSystemFontFile(const std::string& family, int* index) {
    std::lock_guard<std::recursive_mutex> lock(ftMutex());
    // Every widget label without a font file of its own asks for the same few families;
    // a fontconfig match costs milliseconds, so the answers are kept.
    static std::map<std::string, std::pair<std::string, int>> matches;
    // A failed match is cached as "" with index 0, but the early returns for a missing
    // configuration or an unparsable name are not cached.
    if (auto it = matches.find(family); it != matches.end()) {
        *index = it->second.second;
        return it->second.first;
    }
    std::string file;
    *index = 0;
    FcConfig* config = fontConfig();
    if (!config) return file;
    // An empty name is parsed as "sans"; the substitutions then fill in the defaults fontconfig
    // needs before matching.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.empty() ? "sans" : family.c_str()));
    if (!pattern) return file;
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) file = reinterpret_cast<char*>(path);
        FcPatternGetInteger(match, FC_INDEX, 0, index);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    matches[family] = {file, *index};
    return file;
}

std::string utf32ToUtf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        // Surrogates and values past U+10FFFF are replaced first, so the branches below see only
        // valid scalar values; U+00E9, for example, becomes C3 A9.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u32string utf8ToUtf32(const std::string& text) {
    std::u32string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        int extra = 0;
        char32_t cp = 0;
        // The lead byte gives the sequence length and its payload bits; a stray continuation byte
        // or F8-FF falls to the else branch.
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            out.push_back(0xfffd);
            ++i;
            continue;
        }
        // All extra bytes must lie inside the string before any is read, so a sequence cut off at
        // the end fails instead of reading past n.
        bool ok = i + static_cast<std::size_t>(extra) < n;
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char cc = s[i + static_cast<std::size_t>(k)];
            if ((cc & 0xc0) != 0x80) ok = false;
            else cp = (cp << 6) | (cc & 0x3f);
        }
        static const char32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values past U+10FFFF and surrogates. On any failure only the
        // lead byte is consumed, so C0 80 yields two U+FFFD: one for C0 (value 0 is below 0x80)
        // and one for the lone 80.
        if (!ok || cp < minimum[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
            out.push_back(0xfffd);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// A cached face is returned as is; a failed open is not cached and is tried again on the next
// call.
std::shared_ptr<FontFace> FontFace::load(const std::string& path, int index) {
    std::lock_guard<std::recursive_mutex> lock(ftMutex());
    auto key = std::make_pair(path, index);
    auto& cache = faceCache();
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    if (!library()) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(library(), path.c_str(), index, &face) != 0) return nullptr;
    // Faces without a selected charmap get the Unicode one so glyphIndex can look up code points.
    if (!face->charmap) FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    std::shared_ptr<FontFace> result(new FontFace());
    result->_path = path;
    result->_index = index;
    result->_face = face;
    cache.emplace(key, result);
    return result;
}

// Asks fontconfig for fonts sorted by closeness to a pattern requiring the character, then takes
// the first whose charset and loaded face both have it; the answer, null included, is cached per
// code point.
std::shared_ptr<FontFace> FontFace::fallbackFor(char32_t codePoint) {
    std::lock_guard<std::recursive_mutex> lock(ftMutex());
    auto& cache = fallbackCache();
    if (auto it = cache.find(codePoint); it != cache.end()) return it->second;
    std::shared_ptr<FontFace> found;
    if (FcConfig* config = fontConfig()) {
        FcPattern* pattern = FcPatternCreate();
        FcCharSet* chars = FcCharSetCreate();
        FcCharSetAddChar(chars, static_cast<FcChar32>(codePoint));
        FcPatternAddCharSet(pattern, FC_CHARSET, chars);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // With trim set, fonts that add no coverage beyond earlier entries of the sorted list are
        // left out.
        FcFontSet* set = FcFontSort(config, pattern, FcTrue, nullptr, &result);
        if (set) {
            for (int i = 0; i < set->nfont && !found; ++i) {
                FcCharSet* fontChars = nullptr;
                FcChar8* file = nullptr;
                int index = 0;
                if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &fontChars) != FcResultMatch ||
                    !FcCharSetHasChar(fontChars, static_cast<FcChar32>(codePoint)))
                    continue;
                if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
                FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
                auto face = load(reinterpret_cast<const char*>(file), index);
                // The face's own charmap is checked as well, not just fontconfig's charset.
                if (face && face->hasGlyph(codePoint)) found = face;
            }
            FcFontSetDestroy(set);
        }
        FcCharSetDestroy(chars);
        FcPatternDestroy(pattern);
    }
    cache.emplace(codePoint, found);
    return found;
}

// Faces still referenced elsewhere, for example by a layout, stay alive; only the caches'
// references are dropped.
void FontFace::clearCache() {
    std::lock_guard<std::recursive_mutex> lock(ftMutex());
    fallbackCache().clear();
    faceCache().clear();
}

FontFace::~FontFace() {
    std::lock_guard<std::recursive_mutex> lock(ftMutex());
    if (_face) FT_Done_Face(ft(_face));
}

std::string FontFace::getFamilyName() const {
    return ft(_face)->family_name ? ft(_face)->family_name : "";
}

// Index 0 means the face has no glyph for the character; hasGlyph and layoutText rely on that.
unsigned FontFace::glyphIndex(char32_t codePoint) const {
    std::lock_guard<std::recursive_mutex> lock(ftMutex());
    return FT_Get_Char_Index(ft(_face), static_cast<FT_ULong>(codePoint));
}

bool FontFace::hasGlyph(char32_t codePoint) const { return glyphIndex(codePoint) != 0; }

// Callers hold ftMutex. The last size is kept per face so repeated calls at one size skip
// FT_Set_Pixel_Sizes; a failure resets it to -1 so the next call tries again.
bool FontFace::setSize(int pixelSize) const {
    // Setting a size runs the font's hinting set-up program; only a change needs it.
    pixelSize = std::max(1, pixelSize);
    if (pixelSize == _currentSize) return true;
    if (FT_Set_Pixel_Sizes(ft(_face), 0, static_cast<FT_UInt>(pixelSize)) != 0) {
        _currentSize = -1;
        return false;
    }
    _currentSize = pixelSize;
    return true;
}

FontFace::Metrics FontFace::metrics(int pixelSize) const {
    std::lock_guard<std::recursive_mutex> lock(ftMutex());
    Metrics m;
    if (!setSize(pixelSize)) return m;
    const FT_Size_Metrics& sm = ft(_face)->size->metrics;
    m.ascent = roundedPixels(sm.ascender);
    m.descent = roundedPixels(-sm.descender);
    // Line spacing is never below ascent + descent: with ascent 12, descent 4 and a font height of
    // 15, lines are 16 px apart.
    m.lineHeight = std::max(roundedPixels(sm.height), m.ascent + m.descent);
    return m;
}

int FontFace::advance(unsigned glyph, int pixelSize) const {
    std::lock_guard<std::recursive_mutex> lock(ftMutex());
    // Text is laid out again on every change (each typed character); loading a hinted
    // glyph only to read its advance is the costly part, so advances are kept.
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pixelSize)) << 32) | glyph;
    if (auto it = _advances.find(key); it != _advances.end()) return it->second;
    if (!setSize(pixelSize)) return 0;
    if (FT_Load_Glyph(ft(_face), glyph, FT_LOAD_DEFAULT) != 0) return 0;
    const int value = roundedPixels(ft(_face)->glyph->advance.x);
    _advances.emplace(key, value);
    return value;
}

void FontFace::drawGlyph(unsigned glyph, int pixelSize, int penX, int baseline, std::uint8_t* coverage, int width,
                         int height) const {
    std::lock_guard<std::recursive_mutex> lock(ftMutex());
    if (!setSize(pixelSize)) return;
    if (FT_Load_Glyph(ft(_face), glyph, FT_LOAD_RENDER) != 0) return;
    const FT_GlyphSlot slot = ft(_face)->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    // Only 8-bit antialiased bitmaps are drawn; any other pixel mode draws nothing.
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return;
    // bitmap_left and bitmap_top place the bitmap relative to the pen and the baseline, with y
    // growing downward in the buffer.
    const int left = penX + slot->bitmap_left;
    const int top = baseline - slot->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row) {
        const int y = top + static_cast<int>(row);
        // Pixels outside the buffer are clipped one at a time, so a glyph may hang over any edge.
        if (y < 0 || y >= height) continue;
        const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch;
        for (unsigned col = 0; col < bm.width; ++col) {
            const int x = left + static_cast<int>(col);
            if (x < 0 || x >= width) continue;
            std::uint8_t& dst = coverage[static_cast<std::size_t>(y) * width + x];
            // Adds and saturates, so overlapping glyphs do not wrap around: 200 + 100 stays 255.
            dst = static_cast<std::uint8_t>(std::min(255, dst + src[col]));
        }
    }
}

TextLayout layoutText(const std::string& text, const std::shared_ptr<FontFace>& face, int pixelSize, int maxWidth) {
    TextLayout layout;
    if (!face || pixelSize <= 0) return layout;
    const FontFace::Metrics m = face->metrics(pixelSize);
    layout.ascent = m.ascent;
    layout.descent = m.descent;
    layout.lineHeight = m.lineHeight;

    // First the glyphs with their advances and the paragraphs' ends ('\n').
    std::vector<PlacedGlyph> glyphs;
    glyphs.reserve(text.size());
    std::vector<std::size_t> paragraphEnds;
    for (char32_t cp : utf8ToUtf32(text)) {
        // Carriage returns are dropped, so CRLF text breaks lines the same way as LF text.
        if (cp == U'\r') continue;
        if (cp == U'\n') {
            // A paragraph end is the index of the first glyph after it; the '\n' itself gets no
            // glyph.
            paragraphEnds.push_back(glyphs.size());
            continue;
        }
        std::shared_ptr<FontFace> use = face;
        unsigned index = face->glyphIndex(cp);
        // When no fallback exists the primary face and glyph 0 are kept.
        if (index == 0) {
            if (auto fb = FontFace::fallbackFor(cp)) {
                use = fb;
                index = fb->glyphIndex(cp);
            } else {
                ++layout.missingGlyphs;  // drawn as the face's missing-glyph box
            }
        }
        PlacedGlyph g;
        g.codePoint = cp;
        g.face = std::move(use);
        g.glyphIndex = index;
        // The advance comes from whichever face supplies the glyph, measured at the same pixel
        // size.
        g.advance = g.face->advance(index, pixelSize);
        glyphs.push_back(std::move(g));
    }
    // The text after the last '\n', even when empty, is passed on as a paragraph.
    paragraphEnds.push_back(glyphs.size());
    // Then the lines: each paragraph wrapped to the width where the line-breaking rules allow.
    std::vector<LineSpan> lines;
    std::size_t begin = 0;
    // Paragraphs are consecutive: "ab\ncd" gives ends 2 and 4, so the spans are [0, 2) and [2, 4).
    for (std::size_t end : paragraphEnds) {
        wrapParagraph(glyphs, begin, end, maxWidth, lines);
        begin = end;
    }
    for (std::size_t line = 0; line < lines.size(); ++line) {
        int pen = 0, width = 0;
        for (std::size_t k = lines[line].begin; k < lines[line].end; ++k) {
            PlacedGlyph& g = glyphs[k];
            g.penX = pen;
            // Baselines step by the line height from the ascent: with ascent 12 and line height
            // 16, the line with index 2 sits at 44.
            g.baseline = m.ascent + static_cast<int>(line) * m.lineHeight;
            g.line = static_cast<int>(line);
            pen += g.advance;
            // Glyphs at or past widthEnd are still positioned but do not count toward the line's
            // width.
            if (k < lines[line].widthEnd) width = pen;
        }
        layout.lineWidths.push_back(width);
    }
    layout.glyphs = std::move(glyphs);
    layout.lineCount = static_cast<int>(lines.size());
    // Height counts whole line heights; since a line height is at least ascent + descent, the last
    // line's descent fits inside it.
    layout.width = *std::max_element(layout.lineWidths.begin(), layout.lineWidths.end());
    layout.height = layout.lineCount * m.lineHeight;
    return layout;
}

Image renderText(const TextLayout& layout, int pixelSize, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                 std::uint8_t a, TextHAlignment alignment) {
    Image image;
    if (layout.width <= 0 || layout.height <= 0) return image;
    // The bitmap is capped at Image::kMaxSide on each side; drawGlyph's clipping cuts off whatever
    // lies beyond.
    const int w = std::min(layout.width, Image::kMaxSide);
    const int h = std::min(layout.height, Image::kMaxSide);
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(w) * h, 0);
    for (const PlacedGlyph& glyph : layout.glyphs) {
        // In a 100-pixel-wide layout a 60-pixel line moves 20 pixels when centred and 40 when
        // right-aligned.
        const int spare = layout.width - layout.lineWidths[static_cast<std::size_t>(glyph.line)];
        const int shift = alignment == TextHAlignment::CENTER ? spare / 2
                          : alignment == TextHAlignment::RIGHT ? spare
                                                               : 0;
        glyph.face->drawGlyph(glyph.glyphIndex, pixelSize, glyph.penX + shift, glyph.baseline, coverage.data(), w, h);
    }
    std::vector<std::uint8_t> rgba(coverage.size() * 4);
    for (std::size_t i = 0; i < coverage.size(); ++i) {
        rgba[i * 4 + 0] = r;
        rgba[i * 4 + 1] = g;
        rgba[i * 4 + 2] = b;
        // Coverage is scaled by a and rounded: coverage 128 at a = 255 stays 128, and full
        // coverage at a = 128 gives 128.
        rgba[i * 4 + 3] = static_cast<std::uint8_t>((coverage[i] * a + 127) / 255);
    }
    image.initWithRawData(rgba.data(), rgba.size(), w, h, Image::Format::RGBA8888);
    return image;
}

}  // namespace qv

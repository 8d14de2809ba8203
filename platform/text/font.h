#pragma once
// FreeType faces and text layout, without GL.
//
// A face is loaded once per (file, index) and shared. Text is laid out in whole pixels:
// each line's pen starts at x = 0, lines are one face line-height apart, and a character
// that the face lacks is taken from a fallback face that fontconfig finds for it (so CJK
// text renders with a Latin font chosen). Everything here is for the UI thread; the face
// cache is locked all the same.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/image/image.h"

namespace qv {

class FontFace;

// One placed glyph of a laid-out text.
struct PlacedGlyph {
    char32_t codePoint = 0;
    std::shared_ptr<FontFace> face;  // the face that has the glyph
    unsigned glyphIndex = 0;
    int penX = 0;      // pen position of the glyph (pixels from the left edge)
    int baseline = 0;  // baseline of its line (pixels from the top edge)
    int line = 0;
    int advance = 0;
};

struct TextLayout {
    int width = 0;    // widest line, pixels
    int height = 0;   // lines x line height, pixels
    int ascent = 0;   // first baseline from the top
    int descent = 0;  // below the last baseline (positive)
    int lineHeight = 0;
    int lineCount = 0;
    std::vector<int> lineWidths;
    std::vector<PlacedGlyph> glyphs;
    int missingGlyphs = 0;  // characters no face could draw
};

class FontFace {
public:
    // The shared face of a font file (index selects a face of a collection); null when the
    // file cannot be read as a font.
    static std::shared_ptr<FontFace> load(const std::string& path, int index = 0);
    // A face of an installed font that has the character, from fontconfig; null when none.
    static std::shared_ptr<FontFace> fallbackFor(char32_t codePoint);
    // Drops the cached faces (tests).
    static void clearCache();

    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    const std::string& getPath() const { return _path; }
    // The face's index in its file (0 unless the file is a collection).
    int getFaceIndex() const { return _index; }
    std::string getFamilyName() const;
    bool hasGlyph(char32_t codePoint) const;
    unsigned glyphIndex(char32_t codePoint) const;

    struct Metrics {
        int ascent = 0, descent = 0, lineHeight = 0;
    };
    // Line metrics at a pixel size (ascent above, descent below the baseline).
    Metrics metrics(int pixelSize) const;
    // Horizontal advance of a glyph at a pixel size, whole pixels.
    int advance(unsigned glyphIndex, int pixelSize) const;

    // Draws a glyph's coverage into an 8-bit buffer at (penX, baseline), adding to what is
    // there (saturating).
    void drawGlyph(unsigned glyphIndex, int pixelSize, int penX, int baseline, std::uint8_t* coverage, int width,
                   int height) const;

private:
    FontFace() = default;
    bool setSize(int pixelSize) const;

    std::string _path;
    int _index = 0;
    void* _face = nullptr;  // FT_Face
    mutable int _currentSize = -1;  // pixel size set on the face, -1 before the first
    mutable std::unordered_map<std::uint64_t, int> _advances;  // (pixel size, glyph) -> advance
};

// Every scalable font the system offers for a language ("en", "zh-cn", "ja", "ko"; empty for
// all), as pairs of display name (family, and style unless regular) and file path, ordered
// by display name.
std::vector<std::pair<std::string, std::string>> listSystemFonts(const std::string& language);

// The file (and face index) of the installed font that best matches a family name, or of
// the default sans font for an empty or unknown name; "" when fontconfig finds none.
std::string findSystemFontFile(const std::string& family, int* index);

// UTF-8 to code points; invalid bytes become U+FFFD.
std::u32string utf8ToUtf32(const std::string& text);
// Code points to UTF-8; surrogates and values past U+10FFFF become U+FFFD.
std::string utf32ToUtf8(const std::u32string& text);

// Lays out text (UTF-8, '\n' breaks lines) with a face at a pixel size. With maxWidth > 0
// a line that would grow wider breaks at its last break opportunity (after a blank, between
// ideographs, never before closing punctuation: see line_break.h), or inside a word that is
// wider than the line. A null face gives an empty layout.
TextLayout layoutText(const std::string& text, const std::shared_ptr<FontFace>& face, int pixelSize,
                      int maxWidth = 0);

enum class TextHAlignment { LEFT, CENTER, RIGHT };

// Renders a layout into an RGBA image of its size (each line placed by the alignment):
// colour (r, g, b) everywhere, alpha the glyph coverage times a. An empty layout gives an
// empty image.
Image renderText(const TextLayout& layout, int pixelSize, std::uint8_t r = 255, std::uint8_t g = 255,
                 std::uint8_t b = 255, std::uint8_t a = 255, TextHAlignment alignment = TextHAlignment::LEFT);

}  // namespace qv

#pragma once
// Decoder for TrueType fonts whose glyphs are stored in the compact component format:
// the 'head' table's glyph-data format is 0x4654 and the font carries an 'FTFH' table
// (header and grid-fitting tables) and an 'FTFG' table (glyph records, addressed through
// the ordinary 'loca' table). FreeType opens such a font and still supplies its character
// map, sizes, bounding box and advances, but it cannot read the glyphs; every glyph load
// of such a face goes through this decoder instead.
//
// The font is outside input: every offset, count and index is checked against the bytes
// that hold it, component nesting is limited, and a bad font or glyph fails with one of
// the error codes below (FreeType's values) instead of reading outside its tables.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "document/loaders/glyph_outline_view.h"

namespace qv {

// FreeType's error codes, under their FreeType names.
enum class CompactGlyphError : int {
    Ok = 0x00,
    InvalidVersion = 0x04,     // 'FTFH' version is not 1.0
    InvalidTable = 0x08,       // a table is shorter than its own fields and counts say
    ArrayTooLarge = 0x0A,      // a glyph load would read too many records or create too many points
    InvalidGlyphIndex = 0x10,  // glyph index at or above the glyph count
    InvalidOutline = 0x14,     // an outline point refers to a skeleton point that is not there
    InvalidComposite = 0x15,   // glyph data too short, or components nested too deeply
    TableMissing = 0x8E,       // 'head', 'FTFH', 'FTFG' or 'loca' is absent
    InvalidPPem = 0x97,        // design units per em is not 2^shift
};

// The glyph-data-format value that marks a compact-glyph font.
inline constexpr int kCompactGlyphDataFormat = 0x4654;

// Components may nest this deep (a glyph that refers to itself stops here).
inline constexpr int kCompactGlyphMaxDepth = 32;
// One glyph load reads at most this many records (nested references included) and creates
// at most this many outline pieces and outline points, so that references cannot multiply
// the work without bound. The points limit is FreeType's own limit for one outline.
inline constexpr std::size_t kCompactGlyphMaxRecords = 65536;
inline constexpr std::size_t kCompactGlyphMaxItems = 4096;
inline constexpr std::size_t kCompactGlyphMaxPoints = 32767;

// The font's raw tables; an absent table is std::nullopt.
struct CompactGlyphTables {
    std::optional<std::vector<std::uint8_t>> head;
    std::optional<std::vector<std::uint8_t>> ftfh;
    std::optional<std::vector<std::uint8_t>> ftfg;
    std::optional<std::vector<std::uint8_t>> loca;
};

// What a glyph load needs from the face besides the tables.
struct CompactGlyphLoadParams {
    // Unscaled load: results in font units, no grid fitting. Otherwise 26.6 pixels.
    bool noScale = true;
    // Scaled loads: the size's horizontal and vertical pixels per em.
    std::uint16_t xPpem = 0;
    std::uint16_t yPpem = 0;
    // Unscaled: the face's ascender (font units). Scaled: the size's ascender (26.6); it is
    // floored to a whole pixel here.
    std::int32_t ascender = 0;
    // The glyph's advance width from the horizontal metrics table (font units).
    std::uint16_t advanceWidth = 0;
};

// The parsed 'FTFH' header.
struct CompactGlyphHeader {
    std::uint32_t version = 0;
    std::uint32_t glyphCount = 0;
    std::uint16_t unitsPerEm = 0;  // of the design grid
    std::uint8_t shift = 0;
    std::uint8_t coordWidth = 2;   // W: 1 = signed byte, otherwise signed 16-bit
    std::uint8_t coeffWidth = 2;   // M: likewise, for 26.6 transform coefficients
    std::int16_t x0 = 0;
    std::int16_t y0 = 0;
    std::uint8_t firstPixelSize = 0;
    std::uint8_t lastPixelSize = 0;
    std::vector<std::uint8_t> sizeModes;  // one grid-fitting mode per pixel size
    std::uint32_t glyphTableStart = 0;
    std::vector<std::uint8_t> glyphFlags;  // one grid-fitting flag per glyph from the start
};

class CompactGlyphFont {
public:
    // True when the 'head' table's glyph-data format is kCompactGlyphDataFormat.
    static bool isCompactGlyphFormat(std::span<const std::uint8_t> head);

    // Parses and keeps the tables. On an error the font is unusable.
    CompactGlyphError open(CompactGlyphTables tables);

    // Decodes, places, grid-fits (scaled loads only) and emits one glyph into out. On an
    // error out is left empty.
    CompactGlyphError loadGlyph(std::uint32_t glyphIndex, const CompactGlyphLoadParams& params,
                                GlyphOutlineView& out) const;

    const CompactGlyphHeader& header() const { return header_; }
    std::uint16_t fontUnitsPerEm() const { return fontUnitsPerEm_; }

    // Where the glyph's data lies inside 'FTFG', as FreeType locates glyph data through
    // 'loca' (bounded by the 'FTFG' length). Size 0 means an empty glyph.
    void glyphLocation(std::uint32_t glyphIndex, std::size_t& offset, std::size_t& size) const;

private:
    bool opened_ = false;
    CompactGlyphHeader header_;
    std::uint16_t fontUnitsPerEm_ = 0;
    bool longLoca_ = false;
    std::vector<std::uint8_t> glyphData_;  // 'FTFG'
    std::vector<std::uint8_t> loca_;
};

}  // namespace qv

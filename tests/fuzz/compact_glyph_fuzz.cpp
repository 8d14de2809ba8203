// libFuzzer target for the compact-glyph decoder. The input is a small container of the
// tables the decoder reads:
//   byte 0: bit 0 long 'loca', bit 1 scaled load, bit 2 font units per em 1000 (else 1024)
//   byte 1: pixels per em for scaled loads
//   u16 length + 'FTFH', u16 length + 'loca', the rest is 'FTFG' (lengths big-endian).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "document/loaders/compact_glyph.h"
#include "document/loaders/text_outliner.h"
#include "geometry/spline.h"

namespace {

bool take(const std::uint8_t*& p, std::size_t& left, std::vector<std::uint8_t>& out) {
    if (left < 2) return false;
    const std::size_t n = (std::size_t(p[0]) << 8) | p[1];
    p += 2;
    left -= 2;
    if (left < n) return false;
    out.assign(p, p + n);
    p += n;
    left -= n;
    return true;
}

std::vector<std::uint8_t> headTable(int unitsPerEm, bool longLoca) {
    std::vector<std::uint8_t> h(54, 0);
    h[18] = static_cast<std::uint8_t>(unitsPerEm >> 8);
    h[19] = static_cast<std::uint8_t>(unitsPerEm & 0xFF);
    h[51] = longLoca ? 1 : 0;
    h[52] = 0x46;
    h[53] = 0x54;
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t mode = data[0];
    const std::uint8_t ppem = data[1];
    const std::uint8_t* p = data + 2;
    std::size_t left = size - 2;
    qv::CompactGlyphTables tables;
    std::vector<std::uint8_t> ftfh, loca;
    if (!take(p, left, ftfh) || !take(p, left, loca)) return 0;
    const int unitsPerEm = (mode & 4) ? 1000 : 1024;
    tables.head = headTable(unitsPerEm, mode & 1);
    tables.ftfh = std::move(ftfh);
    tables.loca = std::move(loca);
    tables.ftfg = std::vector<std::uint8_t>(p, p + left);

    qv::CompactGlyphFont font;
    if (font.open(std::move(tables)) != qv::CompactGlyphError::Ok) return 0;
    qv::CompactGlyphLoadParams params;
    params.noScale = !(mode & 2);
    params.xPpem = params.yPpem = ppem;
    params.ascender = params.noScale ? 800 : ppem * 48;
    params.advanceWidth = 600;
    const std::uint32_t count = font.header().glyphCount;
    qv::GlyphOutlineView view;
    for (std::uint32_t g = 0; g < count && g < 16; ++g) {
        if (font.loadGlyph(g, params, view) != qv::CompactGlyphError::Ok) continue;
        // What the text outliner then does with the glyph.
        std::vector<qv::Vec2> polyline;
        for (const auto& list : qv::outlineToSegments(view, 0.01f)) qv::flattenSplines(list, polyline, 1.0f, 0.05f);
    }
    font.loadGlyph(count, params, view);
    return 0;
}

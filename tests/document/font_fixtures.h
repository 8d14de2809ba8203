/*
 * Builds TrueType font files in memory for tests. ByteWriter appends big-endian integers, and the
 * table builders turn plain values into the 'head', 'hhea', 'maxp', 'hmtx' and 'cmap' tables.
 * commonTables makes these from a FontDesc. trueTypeFont adds 'glyf' data and compactFont adds
 * 'FTFH' and 'FTFG', each with a long 'loca'. buildSfnt then joins the tag-to-bytes map into one
 * file. outlineRecord, componentRecord and concat build the raw record bytes that fill
 * CompactDesc::glyphs.
 */
#pragma once
// Small TrueType fonts written in the test: an sfnt writer with the tables FreeType needs,
// ordinary 'glyf' outlines, and the compact-glyph tables ('FTFH', 'FTFG').

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qv::testfonts {

using Bytes = std::vector<std::uint8_t>;

// Every multi-byte value is written high byte first, and each method returns *this so that writes
// chain.
struct ByteWriter {
    Bytes b;
    ByteWriter& u8(int v) {
        b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    ByteWriter& u16(int v) {
        // Masking keeps the low 16 bits of the two's complement, so -200 becomes 0xFF 0x38.
        u8((v >> 8) & 0xFF);
        return u8(v & 0xFF);
    }
    ByteWriter& u32(std::uint32_t v) {
        u16(int(v >> 16));
        return u16(int(v & 0xFFFF));
    }
    ByteWriter& bytes(const Bytes& x) {
        b.insert(b.end(), x.begin(), x.end());
        return *this;
    }
    // A signed value of width w: 1 = byte, otherwise 16-bit.
    ByteWriter& value(int w, int v) { return w == 1 ? u8(v & 0xFF) : u16(v & 0xFFFF); }
};

// Whole font file from its tables (tag -> bytes), tables sorted by tag.
inline Bytes buildSfnt(const std::map<std::string, Bytes>& tables) {
    const int n = static_cast<int>(tables.size());
    int pow2 = 1, log2 = 0;
    // Finds the largest power of two not above n. For n = 6, pow2 = 4 and log2 = 2, so searchRange
    // is 64 and rangeShift is 96 - 64 = 32.
    while (pow2 * 2 <= n) {
        pow2 *= 2;
        ++log2;
    }
    ByteWriter w;
    w.u32(0x00010000).u16(n).u16(pow2 * 16).u16(log2).u16(n * 16 - pow2 * 16);
    // Table data starts after the 12-byte header and one 16-byte directory record per table.
    std::uint32_t offset = 12 + 16 * n;
    Bytes body;
    // std::map walks the tags in ascending byte order, which is the order the sfnt directory
    // needs.
    for (const auto& [tag, data] : tables) {
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < data.size(); i += 4) {
            std::uint32_t word = 0;
            // The checksum is the sum of big-endian 32-bit words, wrapping mod 2^32. A short last
            // word is filled with zeros, which matches summing the padded table.
            for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < data.size() ? data[i + k] : 0);
            sum += word;
        }
        for (char c : tag) w.u8(c);
        // The length is the unpadded size. The offset then advances by the padded size, so every
        // table starts on a 4-byte boundary.
        w.u32(sum).u32(offset).u32(static_cast<std::uint32_t>(data.size()));
        Bytes padded = data;
        while (padded.size() % 4) padded.push_back(0);
        body.insert(body.end(), padded.begin(), padded.end());
        offset += static_cast<std::uint32_t>(padded.size());
    }
    w.bytes(body);
    return w.b;
}

struct Box {
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

inline Bytes headTable(int unitsPerEm, bool longLoca, int glyphDataFormat, Box box) {
    ByteWriter w;
    // The fields are version, fontRevision, checkSumAdjustment (0), the fixed magic number, flags
    // and unitsPerEm.
    w.u32(0x00010000).u32(0x00010000).u32(0).u32(0x5F0F3CF5).u16(0).u16(unitsPerEm);
    w.u32(0).u32(0).u32(0).u32(0);  // created, modified
    w.u16(box.xMin).u16(box.yMin).u16(box.xMax).u16(box.yMax);
    // The fields are macStyle, lowestRecPPEM, fontDirectionHint, indexToLocFormat (1 selects
    // 32-bit 'loca' offsets) and glyphDataFormat.
    w.u16(0).u16(8).u16(2).u16(longLoca ? 1 : 0).u16(glyphDataFormat);
    return w.b;
}

inline Bytes hheaTable(int ascender, int descender, int numberOfHMetrics) {
    ByteWriter w;
    w.u32(0x00010000).u16(ascender).u16(descender).u16(0);
    // The fields are advanceWidthMax, minLeftSideBearing, minRightSideBearing, xMaxExtent,
    // caretSlopeRise and caretSlopeRun, then caretOffset. Four reserved words and metricDataFormat
    // follow.
    w.u16(2000).u16(0).u16(0).u16(2000).u16(1).u16(0).u16(0);
    for (int i = 0; i < 4; ++i) w.u16(0);
    w.u16(0).u16(numberOfHMetrics);
    return w.b;
}

inline Bytes maxpTable(int numGlyphs) {
    ByteWriter w;
    // A version 1.0 'maxp' needs the 13 uint16 limits after numGlyphs; they are fixed values here.
    w.u32(0x00010000).u16(numGlyphs);
    w.u16(256).u16(64).u16(256).u16(64).u16(2).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16(2).u16(1);
    return w.b;
}

struct Metric {
    int advance = 0, lsb = 0;
};

inline Bytes hmtxTable(const std::vector<Metric>& metrics) {
    ByteWriter w;
    // There is one full advance/lsb pair per glyph, because commonTables sets numberOfHMetrics to
    // the glyph count.
    for (const Metric& m : metrics) w.u16(m.advance).u16(m.lsb);
    return w.b;
}

// cmap with a Unicode (3,1) format 4 subtable for the given code -> glyph pairs, or (with
// unicode = false) only an Apple Roman (1,0) format 0 subtable.
inline Bytes cmapTable(const std::map<int, int>& map, bool unicode = true) {
    ByteWriter w;
    // The table has version 0 and exactly one encoding record, so the subtable sits at offset 12
    // (4-byte header plus one 8-byte record).
    w.u16(0).u16(1);
    if (!unicode) {
        w.u16(1).u16(0).u32(12);
        // Format 0 has length 262: 6 header bytes and 256 one-byte glyph ids. Codes above 255 are
        // left out, and glyph ids above 255 are cut to their low byte.
        w.u16(0).u16(262).u16(0);
        for (int c = 0; c < 256; ++c) {
            auto it = map.find(c);
            w.u8(it == map.end() ? 0 : it->second);
        }
        return w.b;
    }
    w.u16(3).u16(1).u32(12);
    // One segment per code plus the closing 0xFFFF segment.
    std::vector<std::pair<int, int>> segs(map.begin(), map.end());
    // Each code is its own one-code segment, so {65->3, 66->4} gives segCount 3.
    const int segCount = static_cast<int>(segs.size()) + 1;
    ByteWriter s;
    int pow2 = 1, log2 = 0;
    while (pow2 * 2 <= segCount) {
        pow2 *= 2;
        ++log2;
    }
    // The length 16 + 8 * segCount covers the 14-byte header, reservedPad and four 2-byte arrays.
    // For segCount 3, the fields are length 40, segCountX2 6, searchRange 4, entrySelector 1 and
    // rangeShift 2.
    s.u16(4).u16(16 + segCount * 8).u16(0).u16(segCount * 2).u16(pow2 * 2).u16(log2).u16(segCount * 2 - pow2 * 2);
    for (auto& [c, g] : segs) s.u16(c);
    // The closing 0xFFFF ends the endCode array, followed by reservedPad 0.
    s.u16(0xFFFF).u16(0);
    for (auto& [c, g] : segs) s.u16(c);
    s.u16(0xFFFF);
    // The idDelta is glyph minus code mod 65536, so code + delta lands on the glyph. For code 65
    // and glyph 3 it is 0xFFC2.
    for (auto& [c, g] : segs) s.u16((g - c) & 0xFFFF);
    // The closing segment's delta of 1 maps 0xFFFF to glyph 0 mod 65536.
    s.u16(1);
    // All idRangeOffset values are zero, so lookups use idDelta directly.
    for (std::size_t i = 0; i < segs.size() + 1; ++i) s.u16(0);
    return w.bytes(s.b).b;
}

// A point of an ordinary TrueType outline.
struct TtPoint {
    int x = 0, y = 0;
    bool on = true;
};
using TtContour = std::vector<TtPoint>;
using TtGlyph = std::vector<TtContour>;

inline Box glyphBox(const TtGlyph& g) {
    // The ±2^30 start values let the first point set every bound; a glyph with no points gets an
    // all-zero box.
    Box b{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    bool any = false;
    for (const TtContour& c : g)
        for (const TtPoint& p : c) {
            b.xMin = std::min(b.xMin, p.x);
            b.yMin = std::min(b.yMin, p.y);
            b.xMax = std::max(b.xMax, p.x);
            b.yMax = std::max(b.yMax, p.y);
            any = true;
        }
    return any ? b : Box{};
}

// 'glyf' and long 'loca' for simple glyphs (no instructions, plain 16-bit deltas).
inline void glyfTables(const std::vector<TtGlyph>& glyphs, Bytes& glyf, Bytes& loca) {
    ByteWriter g, l;
    for (const TtGlyph& glyph : glyphs) {
        // Each 'loca' entry is the glyph's start offset. An empty glyph writes no bytes, so its
        // entry equals the next and its length is zero.
        l.u32(static_cast<std::uint32_t>(g.b.size()));
        if (glyph.empty()) continue;
        const Box b = glyphBox(glyph);
        g.u16(static_cast<int>(glyph.size())).u16(b.xMin).u16(b.yMin).u16(b.xMax).u16(b.yMax);
        int end = -1;
        // Each endPtsOfContours entry is the running index of a contour's last point: contours of
        // 4 and 3 points give 3 and 6.
        for (const TtContour& c : glyph) g.u16(end += static_cast<int>(c.size()));
        // instructionLength is 0.
        g.u16(0);
        for (const TtContour& c : glyph)
            for (const TtPoint& p : c) g.u8(p.on ? 1 : 0);
        int last = 0;
        for (const TtContour& c : glyph)
            for (const TtPoint& p : c) {
                // Deltas run from the previous point across all contours, starting from 0. The y
                // pass starts again from 0.
                g.u16(p.x - last);
                last = p.x;
            }
        last = 0;
        for (const TtContour& c : glyph)
            for (const TtPoint& p : c) {
                g.u16(p.y - last);
                last = p.y;
            }
        while (g.b.size() % 4) g.u8(0);
    }
    // The closing entry marks the end of the data, so n glyphs give n + 1 entries.
    l.u32(static_cast<std::uint32_t>(g.b.size()));
    glyf = g.b;
    loca = l.b;
}

// The compact-glyph header and glyph data.
struct CompactDesc {
    std::uint32_t version = 0x00010000;
    std::uint32_t glyphCount = 0;  // 0: the number of glyphs given
    int units = 1024;
    int shift = 10;
    int coordWidth = 2;  // W
    int coeffWidth = 2;  // M
    int x0 = 0, y0 = 0;
    int firstSize = 8, lastSize = 8;
    Bytes sizeModes{0};
    std::uint32_t glyphTableStart = 0;
    Bytes glyphFlags;
    std::vector<Bytes> glyphs;  // record bytes of each glyph
};

inline Bytes ftfhTable(const CompactDesc& s) {
    ByteWriter w;
    // A glyphCount of zero writes the number of glyph records instead.
    w.u32(s.version).u32(s.glyphCount ? s.glyphCount : static_cast<std::uint32_t>(s.glyphs.size()));
    // One byte packs coeffWidth in the high nibble and coordWidth in the low, so 2 and 2 give
    // 0x22.
    w.u16(s.units).u8(s.shift).u8((s.coeffWidth << 4) | s.coordWidth).u16(s.x0).u16(s.y0);
    w.u8(s.firstSize).u8(s.lastSize).bytes(s.sizeModes);
    w.u32(static_cast<std::uint32_t>(s.glyphFlags.size()));
    // glyphTableStart and the flag bytes are written only when there are flags.
    if (!s.glyphFlags.empty()) w.u32(s.glyphTableStart).bytes(s.glyphFlags);
    return w.b;
}

// 'FTFG' and long 'loca' for the glyph records.
inline void ftfgTables(const CompactDesc& s, Bytes& ftfg, Bytes& loca) {
    ByteWriter g, l;
    for (const Bytes& glyph : s.glyphs) {
        // Records lie back to back with no padding, indexed the same way as in glyfTables.
        l.u32(static_cast<std::uint32_t>(g.b.size()));
        g.bytes(glyph);
    }
    l.u32(static_cast<std::uint32_t>(g.b.size()));
    ftfg = g.b;
    loca = l.b;
}

// Glyph record builders (coordinate width w, coefficient width m).
struct CompactPoint {
    int x = 0, y = 0;
    int flag = 1;
};

inline Bytes outlineRecord(bool more, const std::vector<CompactPoint>& skeleton,
                           const std::vector<CompactPoint>& outline, const Bytes& skeletonOf = {}, int w = 2) {
    ByteWriter b;
    // The top bit is always set, and 0x40 marks that another record follows. The skeleton count
    // takes one byte (its low 8 bits) and the outline count 16 bits.
    b.u8(0x80 | (more ? 0x40 : 0)).u8(static_cast<int>(skeleton.size())).u16(static_cast<int>(outline.size()));
    for (const auto* list : {&skeleton, &outline})
        for (const CompactPoint& p : *list) b.value(w, p.x).value(w, p.y);
    for (const auto* list : {&skeleton, &outline})
        for (const CompactPoint& p : *list) b.u8(p.flag);
    // skeletonOf is written only when both point lists are non-empty.
    if (!skeleton.empty() && !outline.empty()) b.bytes(skeletonOf);
    return b.b;
}

// Component record header: head byte and glyph index of indexBytes bytes; the transform
// record and edits follow as raw bytes.
inline Bytes componentRecord(bool more, std::uint64_t glyph, int indexBytes, const Bytes& transformAndEdits) {
    ByteWriter b;
    // The top bit stays clear here, unlike outline records. The low three bits give the index byte
    // count.
    b.u8((more ? 0x40 : 0) | (indexBytes & 7));
    // The index is written high byte first in indexBytes bytes, and higher bytes are dropped:
    // glyph 0x1234 with 2 bytes gives 0x12 0x34.
    for (int k = indexBytes - 1; k >= 0; --k) b.u8(static_cast<int>((glyph >> (8 * k)) & 0xFF));
    return b.bytes(transformAndEdits).b;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A whole font: the shared tables plus either 'glyf' outlines or the compact tables.
struct FontDesc {
    int unitsPerEm = 1024;
    int ascender = 800;
    int descender = -200;
    Box box{0, -200, 1000, 800};
    std::vector<Metric> metrics;   // one per glyph
    std::map<int, int> charToGlyph;  // Unicode code -> glyph
    bool unicodeCmap = true;
};

inline std::map<std::string, Bytes> commonTables(const FontDesc& f, int glyphCount, int glyphDataFormat) {
    std::map<std::string, Bytes> t;
    t["head"] = headTable(f.unitsPerEm, true, glyphDataFormat, f.box);
    t["hhea"] = hheaTable(f.ascender, f.descender, glyphCount);
    t["maxp"] = maxpTable(glyphCount);
    std::vector<Metric> m = f.metrics;
    // Resizing gives glyphs without a metric a zero one and drops metrics beyond the glyph count.
    m.resize(static_cast<std::size_t>(glyphCount));
    t["hmtx"] = hmtxTable(m);
    t["cmap"] = cmapTable(f.charToGlyph, f.unicodeCmap);
    return t;
}

inline Bytes trueTypeFont(const FontDesc& f, const std::vector<TtGlyph>& glyphs) {
    auto t = commonTables(f, static_cast<int>(glyphs.size()), 0);
    // operator[] creates the 'glyf' and 'loca' entries, which glyfTables then fills in place.
    glyfTables(glyphs, t["glyf"], t["loca"]);
    return buildSfnt(t);
}

inline Bytes compactFont(const FontDesc& f, const CompactDesc& c) {
    // Compact fonts put a nonzero glyphDataFormat in 'head' and have no 'glyf'; their 'loca'
    // indexes 'FTFG'.
    auto t = commonTables(f, static_cast<int>(c.glyphs.size()), 0x4654);
    t["FTFH"] = ftfhTable(c);
    ftfgTables(c, t["FTFG"], t["loca"]);
    return buildSfnt(t);
}

}  // namespace qv::testfonts

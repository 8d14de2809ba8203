/*
 * Decodes glyphs of a compact font whose header, glyph data and offset table come as separate
 * tables, and yields a FreeType-like outline view. open checks the header and keeps the tables;
 * loadGlyph then runs one GlyphLoad. An outline record becomes an Item, and a component record
 * recursively decodes another glyph under a composed Transform and then applies edits to that
 * glyph's items. Points are then placed in font units or 26.6 pixels, items built on skeleton
 * points are grid-fitted by pixel size, and the outline points are emitted with tags and contour
 * ends. Caps on depth, records, items and points bound the work any input can cause.
 */
#include "document/loaders/compact_glyph.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace qv {

namespace {

// The format's arithmetic is 32-bit with wrap-around and arithmetic right shifts. Outside
// input can overflow it, so products and sums wrap explicitly instead of being undefined.
std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    // The sum is taken in unsigned arithmetic, so INT32_MAX + 1 comes back as INT32_MIN with no
    // undefined behaviour.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrapMul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
std::int32_t wrapNeg(std::int32_t a) { return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a)); }
// 26.6 product: multiply, then shift right by 6 (arithmetic).
std::int32_t mul26(std::int32_t a, std::int32_t b) { return wrapMul(a, b) >> 6; }

// Affine transform in 26.6: (x, y) -> (xx·x + yx·y + dx, xy·x + yy·y + dy); s scales offsets
// from skeleton points.
struct Transform {
    // The defaults form the identity: 64 is 1.0 in 26.6, there is no offset, and the skeleton
    // offset scale is 1.0.
    std::int32_t xx = 64, xy = 0, yx = 0, yy = 64, dx = 0, dy = 0, s = 64;
};

// A ∘ B: B applied first, then A.
Transform compose(const Transform& a, const Transform& b) {
    Transform r;
    r.xx = wrapAdd(mul26(a.xx, b.xx), mul26(a.yx, b.xy));
    r.yx = wrapAdd(mul26(a.xx, b.yx), mul26(a.yx, b.yy));
    r.xy = wrapAdd(mul26(a.xy, b.xx), mul26(a.yy, b.xy));
    r.yy = wrapAdd(mul26(a.xy, b.yx), mul26(a.yy, b.yy));
    // B's offset goes through A's matrix before A's offset is added. Example: a.xx = 128 (2.0) and
    // b.dx = 64 give mul26(128, 64) = 128, so the offset is doubled.
    r.dx = wrapAdd(wrapAdd(mul26(a.xx, b.dx), mul26(a.yx, b.dy)), a.dx);
    r.dy = wrapAdd(wrapAdd(mul26(a.xy, b.dx), mul26(a.yy, b.dy)), a.dy);
    // Offset scales multiply, so nested components scale skeleton offsets cumulatively.
    r.s = mul26(a.s, b.s);
    return r;
}

// One outline record of a glyph as decoded: skeleton points first, then outline points.
struct Item {
    Transform t;
    bool reverse = false;
    std::size_t skeletonCount = 0;         // S
    std::vector<std::int32_t> x, y;        // S + P
    std::vector<std::uint8_t> flags;       // S + P
    // skeletonOf[j] names the skeleton point that outline point j is measured from; readOutline
    // rejects indices of S or more.
    std::vector<std::uint8_t> skeletonOf;  // P, only when S > 0

    std::size_t outlineCount() const { return x.size() - skeletonCount; }
};

// op's high nibble selects the operation and its low nibble the point index; a and b are deltas or
// new coordinates, depending on the operation.
struct PointOp {
    std::uint8_t op = 0;
    std::uint32_t index = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;
};

// item indexes the referenced glyph's items; kind says which transform value was read, and kinds
// of 2 and up compose t into the item.
struct Edit {
    std::uint32_t item = 0;
    bool reverse = false;
    int kind = 0;
    Transform t;
    std::vector<PointOp> ops;
};

// Big-endian reads confined to one byte range.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : p_(data), left_(size) {}

    std::size_t left() const { return left_; }

    bool u8(std::uint8_t& v) {
        if (left_ < 1) return false;
        v = p_[0];
        advance(1);
        return true;
    }
    bool u16(std::uint16_t& v) {
        if (left_ < 2) return false;
        // Example: the bytes 0x01 0x02 give 258.
        v = static_cast<std::uint16_t>((p_[0] << 8) | p_[1]);
        advance(2);
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (left_ < 4) return false;
        v = (std::uint32_t(p_[0]) << 24) | (std::uint32_t(p_[1]) << 16) | (std::uint32_t(p_[2]) << 8) | p_[3];
        advance(4);
        return true;
    }
    bool s16(std::int16_t& v) {
        std::uint16_t u = 0;
        if (!u16(u)) return false;
        v = static_cast<std::int16_t>(u);
        return true;
    }
    // A signed value of the header's width: 1 = one byte, anything else two bytes.
    bool value(int width, std::int32_t& v) {
        if (width == 1) {
            std::uint8_t u = 0;
            if (!u8(u)) return false;
            // The value is sign-extended, so byte 0xFF reads as -1.
            v = static_cast<std::int8_t>(u);
            return true;
        }
        std::int16_t s = 0;
        if (!s16(s)) return false;
        v = s;
        return true;
    }
    // Only a pointer into the range is returned; it stays valid only as long as the bytes it
    // points into.
    bool bytes(std::size_t n, const std::uint8_t*& out) {
        if (left_ < n) return false;
        out = p_;
        advance(n);
        return true;
    }

private:
    void advance(std::size_t n) {
        p_ += n;
        left_ -= n;
    }
    const std::uint8_t* p_;
    std::size_t left_;
};

// Matches Reader::value, so a record's size can be checked before any of it is read.
std::size_t valueBytes(int width) { return width == 1 ? 1 : 2; }

// One glyph load: decoding with its limits, then placement, grid fitting and emission.
class GlyphLoad {
public:
    explicit GlyphLoad(const CompactGlyphFont& font) : font_(font), h_(font.header()) {}

    // The index is 64-bit because a component may name it with up to seven bytes; it is
    // range-checked before the narrowing cast. Records are read while bit 0x40 of the head byte is
    // set, and bit 0x80 selects an outline record over a component.
    CompactGlyphError decode(std::uint64_t glyph, const Transform& t, std::vector<Item>& list, int depth) {
        if (glyph >= h_.glyphCount) return CompactGlyphError::InvalidGlyphIndex;
        std::size_t offset = 0, size = 0;
        font_.glyphLocation(static_cast<std::uint32_t>(glyph), offset, size);
        // An empty glyph adds no items and still succeeds.
        if (size == 0) return CompactGlyphError::Ok;
        Reader r(glyphData_ + offset, size);
        for (;;) {
            std::uint8_t head = 0;
            if (!r.u8(head)) return CompactGlyphError::InvalidComposite;
            // records_ counts across nested components too, so the cap covers the whole load.
            if (++records_ > kCompactGlyphMaxRecords) return CompactGlyphError::ArrayTooLarge;
            CompactGlyphError err = (head & 0x80) ? readOutline(r, t, list) : readComponent(r, head, t, list, depth);
            if (err != CompactGlyphError::Ok) return err;
            if (!(head & 0x40)) break;
        }
        return CompactGlyphError::Ok;
    }

    void setGlyphData(const std::uint8_t* data) { glyphData_ = data; }

private:
    int coordWidth() const { return h_.coordWidth; }
    int coeffWidth() const { return h_.coeffWidth; }

    CompactGlyphError readOutline(Reader& r, const Transform& t, std::vector<Item>& list) {
        std::uint8_t s = 0;
        std::uint16_t p = 0;
        if (!r.u8(s) || !r.u16(p)) return CompactGlyphError::InvalidComposite;
        const std::size_t n = std::size_t(s) + p;
        // Coordinates, then one flag byte per point, then one skeleton index per outline point.
        // Example: s = 2, p = 3 and two-byte values give 5·2·2 + 5 + 3 = 28 bytes. Because of this
        // check, the unchecked reads below cannot run short.
        const std::size_t need = n * 2 * valueBytes(coordWidth()) + n + ((s > 0 && p > 0) ? p : 0);
        if (r.left() < need) return CompactGlyphError::InvalidComposite;
        // Only outline points count toward the point cap; skeleton points do not.
        if (!reserve(1, p)) return CompactGlyphError::ArrayTooLarge;

        Item item;
        item.t = t;
        item.skeletonCount = s;
        item.x.resize(n);
        item.y.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            r.value(coordWidth(), item.x[i]);
            r.value(coordWidth(), item.y[i]);
        }
        const std::uint8_t* bytes = nullptr;
        r.bytes(n, bytes);
        item.flags.assign(bytes, bytes + n);
        if (s > 0 && p > 0) {
            r.bytes(p, bytes);
            item.skeletonOf.assign(bytes, bytes + p);
            for (std::uint8_t k : item.skeletonOf)
                if (k >= s) return CompactGlyphError::InvalidOutline;
        }
        list.push_back(std::move(item));
        return CompactGlyphError::Ok;
    }

    // Transform record: flag byte, then the values announced by bits 0-6.
    bool readTransform(Reader& r, Transform& t, std::uint8_t& flag) {
        if (!r.u8(flag)) return false;
        // Bits 0 to 6 map in order to these members; bit 7 is left to the caller, where it
        // announces edits.
        std::int32_t* coeffs[7] = {&t.xx, &t.xy, &t.yx, &t.yy, &t.dx, &t.dy, &t.s};
        for (int bit = 0; bit < 7; ++bit) {
            if (!(flag & (1u << bit))) continue;
            std::int32_t v = 0;
            // Offsets use the coordinate width and are scaled to 26.6, so a stored 3 becomes 192.
            // The other values are read as 26.6 already.
            const bool offsetValue = bit == 4 || bit == 5;
            if (!r.value(offsetValue ? coordWidth() : coeffWidth(), v)) return false;
            *coeffs[bit] = offsetValue ? wrapMul(v, 64) : v;
        }
        return true;
    }

    bool readEdits(Reader& r, std::vector<Edit>& edits) {
        for (;;) {
            Edit e;
            std::uint8_t e0 = 0, e1 = 0;
            if (!r.u8(e0)) return false;
            // The low six bits give the item, bit 0x40 adds a high byte times 256, and bit 0x80
            // means another edit follows.
            e.item = e0 & 0x3F;
            if (e0 & 0x40) {
                std::uint8_t hi = 0;
                if (!r.u8(hi)) return false;
                e.item += std::uint32_t(hi) * 256;
            }
            if (!r.u8(e1)) return false;
            e.reverse = (e1 & 0x10) != 0;
            // The top three bits of e1 give kind, and kinds 0 and 1 read no transform.
            // Single-value kinds start from the identity, so only the value read differs: kind 2
            // with xx = 128 doubles x.
            e.kind = e1 >> 5;
            std::int32_t v = 0;
            switch (e.kind) {
                case 2:
                    if (!r.value(coeffWidth(), e.t.xx)) return false;
                    break;
                case 3:
                    if (!r.value(coeffWidth(), e.t.yy)) return false;
                    break;
                case 4:
                    if (!r.value(coordWidth(), v)) return false;
                    e.t.dx = wrapMul(v, 64);
                    break;
                case 5:
                    if (!r.value(coordWidth(), v)) return false;
                    e.t.dy = wrapMul(v, 64);
                    break;
                case 6:
                    if (!r.value(coeffWidth(), e.t.s)) return false;
                    break;
                case 7: {
                    std::uint8_t ignored = 0;
                    if (!readTransform(r, e.t, ignored)) return false;
                    break;
                }
                default:
                    break;
            }
            // The low three bits give 0 to 7 point operations, and bit 0x08 adds a high index byte
            // to each.
            const int count = e1 & 0x07;
            const bool wideIndex = (e1 & 0x08) != 0;
            for (int k = 0; k < count; ++k) {
                PointOp op;
                if (!r.u8(op.op)) return false;
                op.index = op.op & 0x0F;
                if (wideIndex) {
                    std::uint8_t hi = 0;
                    if (!r.u8(hi)) return false;
                    op.index += std::uint32_t(hi) * 256;
                }
                const int w = coordWidth();
                // From 0xC0 up and 0x80-0x8F, both a and b are read; 0x90-0x9F reads a, 0xA0-0xAF
                // reads b, and 0xB0-0xBF reads one value for both. Below 0x80 there is no operand.
                if (op.op >= 0xC0 || (op.op >= 0x80 && op.op <= 0x8F)) {
                    if (!r.value(w, op.a) || !r.value(w, op.b)) return false;
                } else if (op.op >= 0x90 && op.op <= 0x9F) {
                    if (!r.value(w, op.a)) return false;
                } else if (op.op >= 0xA0 && op.op <= 0xAF) {
                    if (!r.value(w, op.b)) return false;
                } else if (op.op >= 0xB0 && op.op <= 0xBF) {
                    if (!r.value(w, op.a)) return false;
                    op.b = op.a;
                }
                e.ops.push_back(op);
            }
            edits.push_back(std::move(e));
            if (!(e0 & 0x80)) return true;
        }
    }

    CompactGlyphError readComponent(Reader& r, std::uint8_t head, const Transform& t, std::vector<Item>& list,
                                    int depth) {
        std::uint64_t glyph = 0;
        // The low three bits of head give the byte count of a big-endian glyph index; zero bytes
        // name glyph 0.
        for (int k = 0; k < (head & 0x07); ++k) {
            std::uint8_t b = 0;
            if (!r.u8(b)) return CompactGlyphError::InvalidComposite;
            glyph = (glyph << 8) | b;
        }
        Transform k;
        std::uint8_t flag = 0;
        if (!readTransform(r, k, flag)) return CompactGlyphError::InvalidComposite;
        std::vector<Edit> edits;
        if ((flag & 0x80) && !readEdits(r, edits)) return CompactGlyphError::InvalidComposite;

        // A glyph that refers to itself, directly or through others, would never end.
        if (depth + 1 > kCompactGlyphMaxDepth) return CompactGlyphError::InvalidComposite;
        std::vector<Item> sub;
        // The component is decoded into its own list so that edit item numbers count within the
        // referenced glyph. Its items are appended only after all edits succeed.
        CompactGlyphError err = decode(glyph, compose(t, k), sub, depth + 1);
        if (err != CompactGlyphError::Ok) return err;
        for (const Edit& e : edits) {
            err = applyEdit(e, sub);
            if (err != CompactGlyphError::Ok) return err;
        }
        for (Item& it : sub) list.push_back(std::move(it));
        return CompactGlyphError::Ok;
    }

    CompactGlyphError applyEdit(const Edit& e, std::vector<Item>& items) {
        // An edit naming an item the referenced glyph lacks is ignored, not treated as an error.
        if (e.item >= items.size()) return CompactGlyphError::Ok;
        Item& it = items[e.item];
        if (e.reverse) it.reverse = !it.reverse;
        // The edit's transform is applied first, inside the item's own transform.
        if (e.kind >= 2) it.t = compose(it.t, e.t);
        for (const PointOp& op : e.ops) {
            CompactGlyphError err = applyPointOp(op, it);
            if (err != CompactGlyphError::Ok) return err;
        }
        return CompactGlyphError::Ok;
    }

    // Operations on a point that the item does not have are skipped, like edits of an item
    // that the referenced glyph does not have.
    CompactGlyphError applyPointOp(const PointOp& op, Item& it) {
        const std::size_t s = it.skeletonCount;
        const std::size_t total = it.x.size();
        const std::size_t p = total - s;
        const std::size_t i = op.index;
        // Bit 4 of op supplies the value for flag sets and the flag of an inserted point.
        const std::uint8_t flagFromOp = (op.op >> 4) & 1;
        if (op.op < 0x40) {
            // Collapse onto the neighbouring outline point.
            if (i < s || i >= total || p < 2) return CompactGlyphError::Ok;
            const std::size_t j = i - s;
            // The first outline point copies the second; any other copies the one before it. p < 2
            // is skipped because there would be no neighbour.
            const std::size_t nb = j == 0 ? 1 : j - 1;
            if (s > 0) it.skeletonOf[j] = it.skeletonOf[nb];
            it.flags[s + j] = it.flags[s + nb];
            it.x[s + j] = it.x[s + nb];
            it.y[s + j] = it.y[s + nb];
        } else if (op.op < 0x80) {
            // Ops 0x40-0x7F set the whole flag byte to 0 or 1, on skeleton points as well as
            // outline points.
            if (i < total) it.flags[i] = flagFromOp;
        } else if (op.op < 0xC0) {
            // Ops 0x80-0xBF add deltas to any point, skeleton points included.
            if (i < total) {
                it.x[i] = wrapAdd(it.x[i], op.a);
                it.y[i] = wrapAdd(it.y[i], op.b);
            }
        } else {
            // Insert a new outline point after the indexed one.
            if (i < s || i >= total) return CompactGlyphError::Ok;
            if (!reserve(0, 1)) return CompactGlyphError::ArrayTooLarge;
            const std::size_t j = i - s;
            const auto at = static_cast<std::ptrdiff_t>(s + j + 1);
            if (s > 0) {
                // With bit 0x20 the new point shares the indexed point's skeleton point; otherwise
                // it takes the next point's, wrapping to the first after the last.
                const std::uint8_t skel = (op.op & 0x20) ? it.skeletonOf[j] : it.skeletonOf[j + 1 < p ? j + 1 : 0];
                it.skeletonOf.insert(it.skeletonOf.begin() + static_cast<std::ptrdiff_t>(j + 1), skel);
            }
            it.x.insert(it.x.begin() + at, op.a);
            it.y.insert(it.y.begin() + at, op.b);
            it.flags.insert(it.flags.begin() + at, flagFromOp);
        }
        return CompactGlyphError::Ok;
    }

    // Counts what one load creates, so that nested references cannot multiply without bound.
    bool reserve(std::size_t items, std::size_t points) {
        // The counters are never reset, and loadGlyph uses a fresh GlyphLoad for each glyph.
        items_ += items;
        points_ += points;
        return items_ <= kCompactGlyphMaxItems && points_ <= kCompactGlyphMaxPoints;
    }

    const CompactGlyphFont& font_;
    const CompactGlyphHeader& h_;
    const std::uint8_t* glyphData_ = nullptr;
    std::size_t items_ = 0;
    std::size_t points_ = 0;
    std::size_t records_ = 0;
};

// In 26.6: snapToCentre(100) = 64 + 32 = 96, the centre of the pixel; roundToPixel(100) = 132 &
// ~63 = 128, the nearest pixel edge.
std::int32_t snapToCentre(std::int32_t v) { return wrapAdd(v & ~63, 32); }
std::int32_t roundToPixel(std::int32_t v) { return wrapAdd(v, 32) & ~63; }

// Methods 0 and 3 leave the coordinate unchanged.
std::int32_t fitMethod(int method, std::int32_t v) {
    if (method == 1) return snapToCentre(v);
    if (method == 2) return roundToPixel(v);
    return v;
}

// One coordinate of a point under grid-fitting mode m. snapKinds: the mode kinds that snap
// every point to the pixel centre. fitBit: the point's flag allows fitting on this axis;
// axisBit, methodShift: where the mode keeps this axis's switch and method.
std::int32_t fitCoordinate(std::int32_t v, std::uint8_t mode, bool snapAll, bool flagged, std::uint8_t axisBit,
                           int methodShift) {
    // A mode that snaps all points overrides the point's flag and the axis switch.
    if (snapAll) return snapToCentre(v);
    if (flagged && (mode & axisBit)) return fitMethod((mode >> methodShift) & 3, v);
    return v;
}

// Callers keep at + bytes within t: open checks the head size first, and glyphLocation checks the
// entry count.
std::uint32_t readBE(const std::vector<std::uint8_t>& t, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int k = 0; k < bytes; ++k) v = (v << 8) | t[at + k];
    return v;
}

}  // namespace

bool CompactGlyphFont::isCompactGlyphFormat(std::span<const std::uint8_t> head) {
    if (head.size() < 54) return false;
    return ((head[52] << 8) | head[53]) == kCompactGlyphDataFormat;
}

CompactGlyphError CompactGlyphFont::open(CompactGlyphTables tables) {
    // Cleared first, so a failed open leaves the font unusable rather than half set up.
    opened_ = false;
    if (!tables.head || !tables.ftfh) return CompactGlyphError::TableMissing;
    const std::vector<std::uint8_t>& head = *tables.head;
    if (head.size() < 54) return CompactGlyphError::InvalidTable;
    fontUnitsPerEm_ = static_cast<std::uint16_t>(readBE(head, 18, 2));
    longLoca_ = readBE(head, 50, 2) != 0;

    const std::vector<std::uint8_t>& ftfh = *tables.ftfh;
    Reader r(ftfh.data(), ftfh.size());
    CompactGlyphHeader h;
    std::uint8_t widths = 0;
    if (!r.u32(h.version) || !r.u32(h.glyphCount) || !r.u16(h.unitsPerEm) || !r.u8(h.shift) || !r.u8(widths) ||
        !r.s16(h.x0) || !r.s16(h.y0) || !r.u8(h.firstPixelSize) || !r.u8(h.lastPixelSize))
        return CompactGlyphError::InvalidTable;
    // The high nibble gives the coefficient width and the low nibble the coordinate width; 1 means
    // one byte, any other value means two.
    h.coeffWidth = widths >> 4;
    h.coordWidth = widths & 0x0F;
    // The size table needs at least one entry: grid fitting clamps into it.
    if (h.lastPixelSize < h.firstPixelSize) return CompactGlyphError::InvalidTable;
    const std::uint8_t* bytes = nullptr;
    // Example: sizes 8 through 20 give 13 mode bytes.
    const std::size_t sizes = std::size_t(h.lastPixelSize) - h.firstPixelSize + 1;
    if (!r.bytes(sizes, bytes)) return CompactGlyphError::InvalidTable;
    h.sizeModes.assign(bytes, bytes + sizes);
    std::uint32_t n = 0;
    if (!r.u32(n)) return CompactGlyphError::InvalidTable;
    if (n > 0) {
        if (!r.u32(h.glyphTableStart) || !r.bytes(n, bytes)) return CompactGlyphError::InvalidTable;
        h.glyphFlags.assign(bytes, bytes + n);
    }
    // unitsPerEm must be exactly 2^shift, so shift 11 needs 2048.
    if (h.shift >= 16 || h.unitsPerEm != (1u << h.shift)) return CompactGlyphError::InvalidPPem;
    if (h.version != 0x00010000u) return CompactGlyphError::InvalidVersion;
    // The glyph data and offset tables are checked only after the header is valid, and their
    // contents are moved into the font.
    if (!tables.ftfg || !tables.loca) return CompactGlyphError::TableMissing;

    header_ = std::move(h);
    glyphData_ = std::move(*tables.ftfg);
    loca_ = std::move(*tables.loca);
    opened_ = true;
    return CompactGlyphError::Ok;
}

void CompactGlyphFont::glyphLocation(std::uint32_t glyphIndex, std::size_t& offset, std::size_t& size) const {
    offset = 0;
    size = 0;
    const std::size_t entry = longLoca_ ? 4 : 2;
    const std::size_t count = loca_.size() / entry;
    std::uint64_t pos1 = 0, pos2 = 0;
    if (glyphIndex < count) {
        const std::uint64_t unit = longLoca_ ? 1 : 2;
        // Short entries are two bytes counted in units of two, so 0x0010 means offset 32; long
        // entries are four-byte byte offsets.
        pos1 = readBE(loca_, glyphIndex * entry, int(entry)) * unit;
        pos2 = pos1;
        // The last index has no next entry, so pos2 stays at pos1 and its size is zero.
        if (std::size_t(glyphIndex) + 1 < count) pos2 = readBE(loca_, (glyphIndex + 1) * entry, int(entry)) * unit;
    }
    const std::uint64_t len = glyphData_.size();
    if (pos1 > len) return;
    if (pos2 > len) {
        // A last entry that runs past the table is cut to it; any other bad entry is empty.
        if (count >= 2 && glyphIndex == count - 2)
            pos2 = len;
        else
            return;
    }
    offset = static_cast<std::size_t>(pos1);
    // A start past the end runs to the end of the table. Example: pos1 = 40, pos2 = 30, len = 100
    // gives size 60.
    size = static_cast<std::size_t>(pos2 >= pos1 ? pos2 - pos1 : len - pos1);
}

CompactGlyphError CompactGlyphFont::loadGlyph(std::uint32_t glyphIndex, const CompactGlyphLoadParams& params,
                                              GlyphOutlineView& out) const {
    // Cleared first, so every failure leaves an empty view.
    out.clear();
    if (!opened_) return CompactGlyphError::TableMissing;

    std::vector<Item> items;
    GlyphLoad load(*this);
    load.setGlyphData(glyphData_.data());
    const CompactGlyphError err = load.decode(glyphIndex, Transform(), items, 0);
    if (err != CompactGlyphError::Ok) return err;

    const CompactGlyphHeader& h = header_;
    const int shift = h.shift;

    // Placement: from design units (y down, 2^shift per em) to font units or 26.6 pixels.
    std::int32_t px, py, a;
    // Without scaling, px = unitsPerEm / 64 makes place.xx equal unitsPerEm. When that equals
    // 2^shift, coordinates come out in design units with y flipped. With scaling, 16 ppem at shift
    // 11 takes x = 1024 to 1024·1024 >> 11 = 512, which is 8 pixels in 26.6.
    if (params.noScale) {
        px = py = fontUnitsPerEm_ / 64;
        a = params.ascender;
    } else {
        px = params.xPpem;
        py = params.yPpem;
        a = params.ascender & ~63;
    }
    Transform place;
    place.xx = wrapMul(64, px);
    // Design y runs downward, so the y scale is negated.
    place.yy = wrapNeg(wrapMul(64, py));
    place.dx = wrapMul(wrapMul(64, h.x0), px);
    // The ascender is floored to a whole pixel in pixel mode. It is lifted by 2^shift so that the
    // final shift leaves it unscaled, which puts the glyph's design origin at the ascender.
    place.dy = wrapAdd(wrapMul(a, std::int32_t(1) << shift), wrapNeg(wrapMul(wrapMul(64, h.y0), py)));

    for (Item& it : items) {
        it.t = compose(place, it.t);
        const Transform& t = it.t;
        const std::size_t s = it.skeletonCount;
        for (std::size_t i = 0; i < it.x.size(); ++i) {
            const std::int32_t x = it.x[i], y = it.y[i];
            // Skeleton points, and all points of items without a skeleton, get the full transform.
            // Outline points of skeleton items are offsets: they are scaled only by ppem and t.s,
            // never rotated or moved.
            if (s == 0 || i < s) {
                it.x[i] = wrapAdd(wrapAdd(wrapMul(t.xx, x), wrapMul(t.yx, y)), t.dx) >> shift;
                it.y[i] = wrapAdd(wrapAdd(wrapMul(t.xy, x), wrapMul(t.yy, y)), t.dy) >> shift;
            } else {
                it.x[i] = wrapMul(wrapMul(px, x), t.s) >> shift;
                it.y[i] = wrapNeg(wrapMul(wrapMul(py, t.s), y)) >> shift;
            }
        }
    }

    if (!params.noScale && !h.sizeModes.empty()) {
        auto modeFor = [&](std::int32_t ppem) {
            // ppem is clamped into the mode table, which open guarantees has at least one entry.
            const std::int32_t k = std::clamp<std::int32_t>(ppem, h.firstPixelSize, h.lastPixelSize);
            return h.sizeModes[static_cast<std::size_t>(k - h.firstPixelSize)];
        };
        std::uint8_t mx = modeFor(params.xPpem);
        std::uint8_t my = modeFor(params.yPpem);
        // A glyph flag byte replaces both modes when the ppem on its axis is at most its low six
        // bits. Bit 0x80 tests the y size, and bit 0x40 tests the x size.
        if (glyphIndex >= h.glyphTableStart && glyphIndex - h.glyphTableStart < h.glyphFlags.size()) {
            const std::uint8_t f = h.glyphFlags[glyphIndex - h.glyphTableStart];
            if ((f & 0x80) && params.yPpem <= (f & 0x3F)) {
                mx = 0;
                my = 5;
            } else if ((f & 0x40) && params.xPpem <= (f & 0x3F)) {
                mx = 0x28;
                my = 0;
            }
        }
        // The top two bits give the kind. Kinds 1 and 2 snap skeleton points; only kind 2 snaps
        // outline offsets.
        const int kindX = mx >> 6, kindY = my >> 6;
        for (Item& it : items) {
            const std::size_t s = it.skeletonCount;
            // Items without skeleton points are not grid-fitted.
            if (s == 0) continue;
            for (std::size_t i = 0; i < it.x.size(); ++i) {
                const bool skeleton = i < s;
                // An outline point is fitted by its skeleton point's flag, not its own.
                const std::uint8_t f = skeleton ? it.flags[i] : it.flags[it.skeletonOf[i - s]];
                const bool snapX = skeleton ? (kindX == 1 || kindX == 2) : kindX == 2;
                const bool snapY = skeleton ? (kindY == 1 || kindY == 2) : kindY == 2;
                it.x[i] = fitCoordinate(it.x[i], mx, snapX, (f & 1) != 0, 0x20, 3);
                it.y[i] = fitCoordinate(it.y[i], my, snapY, (f & 2) != 0, 0x04, 0);
            }
        }
    }

    // Emission.
    for (const Item& it : items) {
        // An item whose offset scale is zero emits nothing.
        if (it.t.s == 0) continue;
        const std::size_t s = it.skeletonCount;
        const std::size_t p = it.outlineCount();
        for (std::size_t k = 0; k < p; ++k) {
            const std::size_t j = it.reverse ? p - 1 - k : k;
            std::int64_t x = it.x[s + j], y = it.y[s + j];
            if (s > 0) {
                // With a skeleton, each emitted point is its skeleton point plus its fitted
                // offset.
                x = wrapAdd(it.x[s + j], it.x[it.skeletonOf[j]]);
                y = wrapAdd(it.y[s + j], it.y[it.skeletonOf[j]]);
            }
            const std::uint8_t flag = it.flags[s + j];
            out.points.push_back({x, y});
            out.tags.push_back(flag & 3);
            // A contour closes at a point with flag bit 0x80 and always at an item's last point,
            // so no contour spans two items.
            if ((flag & 0x80) || k + 1 == p) out.contourEnds.push_back(static_cast<int>(out.points.size() - 1));
        }
    }

    // Metrics as FreeType derives them for a loaded glyph: the advance phantom point, and
    // the outline's control box.
    if (fontUnitsPerEm_ > 0)
        out.advanceX = std::int64_t(64) * px * params.advanceWidth / fontUnitsPerEm_;
    // Only xMin, yMin and yMax are needed: height, bearingX and bearingY come from the control
    // box, and no width is set.
    if (!out.points.empty()) {
        std::int64_t xMin = std::numeric_limits<std::int64_t>::max(), yMin = xMin;
        std::int64_t yMax = std::numeric_limits<std::int64_t>::min();
        for (const GlyphOutlineView::Point& q : out.points) {
            xMin = std::min(xMin, q.x);
            yMin = std::min(yMin, q.y);
            yMax = std::max(yMax, q.y);
        }
        out.height = yMax - yMin;
        out.bearingX = xMin;
        out.bearingY = yMax;
    }
    return CompactGlyphError::Ok;
}

}  // namespace qv

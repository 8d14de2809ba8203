// The compact-glyph decoder on synthetic fonts: every record kind, transform value, edit
// and point operation, placement, grid fitting, and every error it reports.

#include "document/loaders/compact_glyph.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "document/font_fixtures.h"

namespace qv {
namespace {

using namespace testfonts;

// A point with its tag; the defaulted == lets expected lists check coordinates and tags together.
struct Pt {
    std::int64_t x, y;
    int tag;
    bool operator==(const Pt&) const = default;
};

// The view is kept alongside the flattened points so the placement tests can read advance and
// bearing fields.
struct Loaded {
    CompactGlyphError err = CompactGlyphError::Ok;
    std::vector<Pt> points;
    std::vector<int> ends;
    GlyphOutlineView view;
};

// Builds the four tables from a description through the font fixtures. headTable is given the
// value that isCompactGlyphFormat accepts, as the last test shows.
CompactGlyphTables tablesFor(const CompactDesc& desc, int fontUnitsPerEm = 1024) {
    CompactGlyphTables t;
    t.head = headTable(fontUnitsPerEm, true, 0x4654, {});
    t.ftfh = ftfhTable(desc);
    Bytes ftfg, loca;
    ftfgTables(desc, ftfg, loca);
    t.ftfg = ftfg;
    t.loca = loca;
    return t;
}

// Default parameters. scaled() switches noScale off, so loads made with these stay in design
// units.
CompactGlyphLoadParams unscaled() { return CompactGlyphLoadParams{}; }

// Uses the same pixels per em on both axes; the ascender defaults to 0.
CompactGlyphLoadParams scaled(int ppem, int ascender = 0) {
    CompactGlyphLoadParams p;
    p.noScale = false;
    p.xPpem = p.yPpem = ppem;
    p.ascender = ascender;
    return p;
}

// Opens a fresh font on each call, so no state carries over between cases.
Loaded load(const CompactDesc& desc, std::uint32_t glyph, const CompactGlyphLoadParams& params = unscaled(),
            int fontUnitsPerEm = 1024) {
    CompactGlyphFont font;
    Loaded r;
    const CompactGlyphError openErr = font.open(tablesFor(desc, fontUnitsPerEm));
    // Only an expectation, so a failed open is recorded but loadGlyph still runs and its error is
    // returned.
    EXPECT_EQ(openErr, CompactGlyphError::Ok);
    r.err = font.loadGlyph(glyph, params, r.view);
    // Each point is paired with its tag from the same index of view.tags.
    for (std::size_t i = 0; i < r.view.points.size(); ++i)
        r.points.push_back({r.view.points[i].x, r.view.points[i].y, r.view.tags[i]});
    r.ends = r.view.contourEnds;
    return r;
}

// Glyph 0 of most cases: a triangle of three on-curve points, in design units (y down).
Bytes triangle(bool more = false, int lastFlag = 0x81) {
    // more marks that another record follows, as in TwoOutlineRecords. lastFlag replaces the last
    // point's flags; triOpen passes 1 to drop the contour-end bit.
    return outlineRecord(more, {}, {{0, 0, 1}, {100, 0, 1}, {100, -50, lastFlag}});
}
// The triangle as emitted unscaled with font units per em 1024 and shift 10: (x, -y).
const std::vector<Pt> kTriangle{{0, 0, 1}, {100, 0, 1}, {100, 50, 1}};

// A glyph with two skeleton points and three outline points given as offsets.
Bytes skeletonGlyph(int skeletonFlag = 0) {
    // Two skeleton points, three outline offsets, and the skeleton index of each offset (0, 1, 1).
    return outlineRecord(false, {{10, -20, skeletonFlag}, {50, -60, skeletonFlag}},
                         {{1, -1, 1}, {2, -2, 1}, {3, -3, 0x81}}, {0, 1, 1});
}
// Each outline point is its skeleton point plus its offset, with y negated: (10+1, 20+1) = (11,
// 21), (50+2, 60+2) = (52, 62), (50+3, 60+3) = (53, 63).
const std::vector<Pt> kSkeletonGlyph{{11, 21, 1}, {52, 62, 1}, {53, 63, 1}};

// Keeps only the low byte of each int, so -1 would become 0xFF.
Bytes raw(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
    return b;
}

// The two widths are in bytes, as ByteCoordinates shows by setting coordWidth to 1 for values from
// -128 to 127.
struct RecordCase {
    std::string name;
    std::vector<Bytes> glyphs;  // the last glyph is loaded
    std::vector<Pt> points;
    std::vector<int> ends;
    int coordWidth = 2;
    int coeffWidth = 2;
};

TEST(CompactGlyph, RecordsTransformsEditsAndPointOperations) {
    const Bytes tri = triangle();
    const Bytes triOpen = triangle(false, 1);  // no contour-end bit on the last point
    // Builds a component record that refers to glyph, writing its index in indexBytes bytes and
    // appending the transform and edit bytes unchanged.
    auto comp = [](const Bytes& transformAndEdits, int glyph = 0, int indexBytes = 1) {
        return componentRecord(false, static_cast<std::uint64_t>(glyph), indexBytes, transformAndEdits);
    };
    // The expected lists also show rules not spelled out elsewhere. The last point of an item
    // closes a contour even without the end bit: ContourEndInsideRecord ends at 3 although its
    // last flag is 2, and EditReverse on triOpen ends at 2. This is why EditReverseKeepsEndBits
    // expects ends {0, 2}. An edit that names a missing item, or an item index beyond the items,
    // changes nothing. A zero scale drops the item's points and ends altogether.
    const std::vector<RecordCase> cases = {
        {"OneOutlineRecord", {tri}, kTriangle, {2}},
        {"TwoOutlineRecords",
         {concat({triangle(true), outlineRecord(false, {}, {{200, 0, 1}, {300, 0, 0}, {300, -100, 1}})})},
         {{0, 0, 1}, {100, 0, 1}, {100, 50, 1}, {200, 0, 1}, {300, 0, 0}, {300, 100, 1}},
         {2, 5}},
        {"ContourEndInsideRecord",
         {outlineRecord(false, {}, {{0, 0, 1}, {10, 0, 0x81}, {20, 0, 1}, {30, 0, 2}})},
         {{0, 0, 1}, {10, 0, 1}, {20, 0, 1}, {30, 0, 2}},
         {1, 3}},
        {"ByteCoordinates",
         {outlineRecord(false, {}, {{-5, 7, 1}, {100, -128, 1}, {127, 0, 1}}, {}, 1)},
         {{-5, -7, 1}, {100, 128, 1}, {127, 0, 1}},
         {2},
         1},
        {"SkeletonPointsAndOffsets", {skeletonGlyph()}, kSkeletonGlyph, {2}},
        {"ComponentWithoutTransformCopies", {tri, comp(raw({0}))}, kTriangle, {2}},
        {"ComponentWithoutIndexBytesIsGlyphZero", {tri, comp(raw({0}), 0, 0)}, kTriangle, {2}},
        {"ComponentWithTwoIndexBytes", {tri, comp(raw({0}), 0, 2)}, kTriangle, {2}},
        {"TransformDx", {tri, comp(raw({0x10, 0, 10}))}, {{10, 0, 1}, {110, 0, 1}, {110, 50, 1}}, {2}},
        {"TransformDy", {tri, comp(raw({0x20, 0, 20}))}, {{0, -20, 1}, {100, -20, 1}, {100, 30, 1}}, {2}},
        {"TransformXx", {tri, comp(raw({0x01, 0, 128}))}, {{0, 0, 1}, {200, 0, 1}, {200, 50, 1}}, {2}},
        // y' = xy·x + yy·y: the design y of (100, 0) becomes 100.
        {"TransformXy", {tri, comp(raw({0x02, 0, 64}))}, {{0, 0, 1}, {100, -100, 1}, {100, -50, 1}}, {2}},
        // x' = xx·x + yx·y: (100, -50) moves to x = 50.
        {"TransformYx", {tri, comp(raw({0x04, 0, 64}))}, {{0, 0, 1}, {100, 0, 1}, {50, 50, 1}}, {2}},
        {"TransformYy", {tri, comp(raw({0x08, 0xFF, 0xC0}))}, {{0, 0, 1}, {100, 0, 1}, {100, -50, 1}}, {2}},
        {"TransformScalesSkeletonOffsets",
         {skeletonGlyph(), comp(raw({0x40, 0, 128}))},
         {{12, 22, 1}, {54, 64, 1}, {56, 66, 1}},
         {2}},
        {"TransformAllValuesWithByteCoefficients",
         // xx = -1, xy = 0, yx = 0, yy = 1, dx = 3, dy = 4, s = 1 (M = 1, W = 2)
         {tri, comp(raw({0x7F, 0xC0, 0, 0, 64, 0, 3, 0, 4, 64}))},
         {{3, -4, 1}, {-97, -4, 1}, {-97, 46, 1}},
         {2},
         2,
         1},
        {"NestedComponentsComposeInOrder",
         // glyph 2 shifts glyph 1, which doubles glyph 0: x -> 2x + 10, not 2(x + 10).
         {tri, comp(raw({0x01, 0, 128})), comp(raw({0x10, 0, 10}), 1)},
         {{10, 0, 1}, {210, 0, 1}, {210, 50, 1}},
         {2}},
        {"EditReverse", {triOpen, comp(raw({0x80, 0x00, 0x10}))}, {{100, 50, 1}, {100, 0, 1}, {0, 0, 1}}, {2}},
        // The contour-end bit travels with its point: reversed, it ends a contour first.
        {"EditReverseKeepsEndBits", {tri, comp(raw({0x80, 0x00, 0x10}))}, {{100, 50, 1}, {100, 0, 1}, {0, 0, 1}}, {0, 2}},
        {"EditKindNone", {tri, comp(raw({0x80, 0x00, 0x20}))}, kTriangle, {2}},
        {"EditKindXx", {tri, comp(raw({0x80, 0x00, 0x40, 0, 128}))}, {{0, 0, 1}, {200, 0, 1}, {200, 50, 1}}, {2}},
        {"EditKindYy", {tri, comp(raw({0x80, 0x00, 0x60, 0, 128}))}, {{0, 0, 1}, {100, 0, 1}, {100, 100, 1}}, {2}},
        {"EditKindDx", {tri, comp(raw({0x80, 0x00, 0x80, 0, 7}))}, {{7, 0, 1}, {107, 0, 1}, {107, 50, 1}}, {2}},
        {"EditKindDy", {tri, comp(raw({0x80, 0x00, 0xA0, 0, 7}))}, {{0, -7, 1}, {100, -7, 1}, {100, 43, 1}}, {2}},
        {"EditKindScaleZeroDropsItem", {tri, comp(raw({0x80, 0x00, 0xC0, 0, 0}))}, {}, {}},
        {"EditKindScaleScalesOffsets",
         {skeletonGlyph(), comp(raw({0x80, 0x00, 0xC0, 0, 128}))},
         {{12, 22, 1}, {54, 64, 1}, {56, 66, 1}},
         {2}},
        // A whole transform record; its bit 7 announces nothing inside an edit.
        {"EditKindWholeTransform",
         {tri, comp(raw({0x80, 0x00, 0xE0, 0x91, 0, 128, 0, 5}))},
         {{5, 0, 1}, {205, 0, 1}, {205, 50, 1}},
         {2}},
        {"EditComposesAfterComponentTransform",
         // component shifts by 10, the edit doubles first: x -> 2x + 10.
         {tri, comp(raw({0x90, 0, 10, 0x00, 0x40, 0, 128}))},
         {{10, 0, 1}, {210, 0, 1}, {210, 50, 1}},
         {2}},
        {"EditOfMissingItemIsSkipped", {tri, comp(raw({0x80, 0x05, 0x10}))}, kTriangle, {2}},
        {"EditItemIndexWithHighByte",
         {concat({triangle(true), triOpen}), comp(raw({0x80, 0x41, 0x00, 0x10}))},
         {{0, 0, 1}, {100, 0, 1}, {100, 50, 1}, {100, 50, 1}, {100, 0, 1}, {0, 0, 1}},
         {2, 5}},
        {"EditItemIndexBeyondItemsIsSkipped",  // item 1 + 256
         {concat({triangle(true), triOpen}), comp(raw({0x80, 0x41, 0x01, 0x10}))},
         {{0, 0, 1}, {100, 0, 1}, {100, 50, 1}, {0, 0, 1}, {100, 0, 1}, {100, 50, 1}},
         {2, 5}},
        {"SecondEditAppliesToSecondItem",
         {concat({triangle(true), triOpen}), comp(raw({0x80, 0x80, 0x80, 0, 1, 0x01, 0x80, 0, 2}))},
         {{1, 0, 1}, {101, 0, 1}, {101, 50, 1}, {2, 0, 1}, {102, 0, 1}, {102, 50, 1}},
         {2, 5}},
        {"OpMoveXY", {tri, comp(raw({0x80, 0x00, 0x01, 0x81, 0, 5, 0xFF, 0xFB}))},
         {{0, 0, 1}, {105, 5, 1}, {100, 50, 1}}, {2}},
        {"OpMoveX", {tri, comp(raw({0x80, 0x00, 0x01, 0x91, 0, 5}))}, {{0, 0, 1}, {105, 0, 1}, {100, 50, 1}}, {2}},
        {"OpMoveY", {tri, comp(raw({0x80, 0x00, 0x01, 0xA1, 0, 5}))}, {{0, 0, 1}, {100, -5, 1}, {100, 50, 1}}, {2}},
        {"OpMoveBoth", {tri, comp(raw({0x80, 0x00, 0x01, 0xB1, 0, 5}))}, {{0, 0, 1}, {105, -5, 1}, {100, 50, 1}}, {2}},
        {"OpSetFlagOff", {tri, comp(raw({0x80, 0x00, 0x01, 0x41}))}, {{0, 0, 1}, {100, 0, 0}, {100, 50, 1}}, {2}},
        // Setting a flag clears the contour-end bit of the middle point of two contours.
        {"OpSetFlagOnClearsEndBit",
         {outlineRecord(false, {}, {{0, 0, 1}, {10, 0, 0x80}, {20, 0, 1}}), comp(raw({0x80, 0x00, 0x01, 0x51}))},
         {{0, 0, 1}, {10, 0, 1}, {20, 0, 1}},
         {2}},
        {"OpCollapseTakesPrevious", {tri, comp(raw({0x80, 0x00, 0x01, 0x02}))},
         {{0, 0, 1}, {100, 0, 1}, {100, 0, 1}}, {2}},
        {"OpCollapseFirstTakesNext", {tri, comp(raw({0x80, 0x00, 0x01, 0x00}))},
         {{100, 0, 1}, {100, 0, 1}, {100, 50, 1}}, {2}},
        {"OpInsert", {tri, comp(raw({0x80, 0x00, 0x01, 0xD0, 0, 50, 0xFF, 0xF6}))},
         {{0, 0, 1}, {50, 10, 1}, {100, 0, 1}, {100, 50, 1}}, {3}},
        {"OpInsertOffCurve", {tri, comp(raw({0x80, 0x00, 0x01, 0xC2, 0, 50, 0, 0}))},
         {{0, 0, 1}, {100, 0, 1}, {100, 50, 1}, {50, 0, 0}}, {2, 3}},
        {"OpWideIndex", {tri, comp(raw({0x80, 0x00, 0x09, 0x81, 0x00, 0, 5, 0, 0}))},
         {{0, 0, 1}, {105, 0, 1}, {100, 50, 1}}, {2}},
        {"OpWideIndexBeyondItemIsSkipped", {tri, comp(raw({0x80, 0x00, 0x09, 0x81, 0x01, 0, 5, 0, 0}))},
         kTriangle, {2}},
        {"OpSeveralInOrder",
         {tri, comp(raw({0x80, 0x00, 0x02, 0x90, 0, 1, 0x90, 0, 2}))},
         {{3, 0, 1}, {100, 0, 1}, {100, 50, 1}},
         {2}},
        // Skeleton glyph: point index 0 and 1 are skeleton points, 2..4 outline points.
        {"OpMoveSkeletonPoint", {skeletonGlyph(), comp(raw({0x80, 0x00, 0x01, 0x90, 0, 100}))},
         {{111, 21, 1}, {52, 62, 1}, {53, 63, 1}}, {2}},
        {"OpCollapseIgnoresSkeletonPoint", {skeletonGlyph(), comp(raw({0x80, 0x00, 0x01, 0x01}))}, kSkeletonGlyph, {2}},
        {"OpCollapseOutlinePointTakesSkeleton", {skeletonGlyph(), comp(raw({0x80, 0x00, 0x01, 0x03}))},
         {{11, 21, 1}, {11, 21, 1}, {53, 63, 1}}, {2}},
        // Inserted after outline point 0 (index 2): bit 5 set keeps its skeleton point 0 ...
        {"OpInsertOwnSkeleton", {skeletonGlyph(), comp(raw({0x80, 0x00, 0x01, 0xF2, 0, 4, 0, 0}))},
         {{11, 21, 1}, {14, 20, 1}, {52, 62, 1}, {53, 63, 1}}, {3}},
        // ... clear takes the following point's (skeleton point 1) ...
        {"OpInsertFollowingSkeleton", {skeletonGlyph(), comp(raw({0x80, 0x00, 0x01, 0xD2, 0, 4, 0, 0}))},
         {{11, 21, 1}, {54, 60, 1}, {52, 62, 1}, {53, 63, 1}}, {3}},
        // ... and after the last point, the first point's (skeleton point 0).
        {"OpInsertAfterLastTakesFirstSkeleton", {skeletonGlyph(), comp(raw({0x80, 0x00, 0x01, 0xD4, 0, 4, 0, 0}))},
         {{11, 21, 1}, {52, 62, 1}, {53, 63, 1}, {14, 20, 1}}, {2, 3}},
    };
    // Every case loads the last glyph, so the earlier glyphs act only as components.
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        CompactDesc desc;
        desc.glyphs = c.glyphs;
        desc.coordWidth = c.coordWidth;
        desc.coeffWidth = c.coeffWidth;
        const Loaded r = load(desc, static_cast<std::uint32_t>(c.glyphs.size() - 1));
        // Asserted, so a failed decode stops the case before the point lists are compared.
        ASSERT_EQ(r.err, CompactGlyphError::Ok);
        EXPECT_EQ(r.points, c.points);
        EXPECT_EQ(r.ends, c.ends);
    }
}

TEST(CompactGlyph, EmptyGlyphsAndBadLocations) {
    CompactDesc desc;
    desc.glyphs = {{}, triangle()};
    // Glyph 0's location range is empty, which is a valid empty glyph and not an error.
    Loaded r = load(desc, 0);  // loca size 0
    EXPECT_EQ(r.err, CompactGlyphError::Ok);
    EXPECT_TRUE(r.points.empty());
    EXPECT_TRUE(r.ends.empty());

    // A location past the end of 'FTFG' gives an empty glyph, never a read outside it.
    CompactGlyphTables t = tablesFor(desc);
    // Glyph 0 runs from 0 to 4000 and glyph 1 starts at 4000, both past the table; both must load
    // as empty with Ok.
    t.loca = ByteWriter().u32(0).u32(4000).u32(4000).b;
    CompactGlyphFont font;
    ASSERT_EQ(font.open(t), CompactGlyphError::Ok);
    GlyphOutlineView v;
    EXPECT_EQ(font.loadGlyph(0, unscaled(), v), CompactGlyphError::Ok);
    EXPECT_TRUE(v.points.empty());
    EXPECT_EQ(font.loadGlyph(1, unscaled(), v), CompactGlyphError::Ok);
    EXPECT_TRUE(v.points.empty());
    // Only the last glyph's end running past the table is cut to it.
    t = tablesFor(desc);
    // Glyph 1 is the last glyph and runs from 0 to 4000. Its end is cut to the table, so the
    // table's three triangle points load.
    t.loca = ByteWriter().u32(0).u32(0).u32(4000).b;
    // The same font object is opened again, replacing its tables.
    ASSERT_EQ(font.open(t), CompactGlyphError::Ok);
    EXPECT_EQ(font.loadGlyph(1, unscaled(), v), CompactGlyphError::Ok);
    EXPECT_EQ(v.points.size(), 3u);
    // A short 'loca' table: glyphs beyond it are empty.
    t = tablesFor(desc);
    // Two bytes hold no entry for glyph 1, so it loads as empty.
    t.loca = Bytes{0, 0};
    ASSERT_EQ(font.open(t), CompactGlyphError::Ok);
    EXPECT_EQ(font.loadGlyph(1, unscaled(), v), CompactGlyphError::Ok);
    EXPECT_TRUE(v.points.empty());
}

TEST(CompactGlyph, HeaderErrors) {
    struct Case {
        std::string name;
        CompactDesc desc;
        std::function<void(CompactGlyphTables&)> edit;
        CompactGlyphError err;
    };
    // Starts from a one-triangle font and applies each case's change to the description.
    auto desc = [](auto change) {
        CompactDesc s;
        s.glyphs = {triangle()};
        change(s);
        return s;
    };
    auto none = [](CompactGlyphTables&) {};
    // UnitsCheckedBeforeVersion pairs a bad version with units of 1000 and expects InvalidPPem, so
    // the units are checked first. GlyphTableCountHuge writes 0xFF over four header bytes so that
    // the count claims more than the table holds.
    const std::vector<Case> cases = {
        {"Valid", desc([](CompactDesc&) {}), none, CompactGlyphError::Ok},
        {"Units1024Shift10", desc([](CompactDesc& s) { s.units = 1024, s.shift = 10; }), none, CompactGlyphError::Ok},
        {"Units1000", desc([](CompactDesc& s) { s.units = 1000; }), none, CompactGlyphError::InvalidPPem},
        {"ShiftBeyond16Bits", desc([](CompactDesc& s) { s.units = 0, s.shift = 40; }), none, CompactGlyphError::InvalidPPem},
        {"BadVersion", desc([](CompactDesc& s) { s.version = 0x00020000; }), none, CompactGlyphError::InvalidVersion},
        {"UnitsCheckedBeforeVersion", desc([](CompactDesc& s) { s.version = 2, s.units = 1000; }), none,
         CompactGlyphError::InvalidPPem},
        {"WithGlyphTable", desc([](CompactDesc& s) { s.glyphFlags = {1, 2, 3}; }), none, CompactGlyphError::Ok},
        {"HeaderTruncated", desc([](CompactDesc&) {}), [](CompactGlyphTables& t) { t.ftfh->resize(17); },
         CompactGlyphError::InvalidTable},
        {"SizeTableTruncated", desc([](CompactDesc& s) { s.lastSize = 40; }), none, CompactGlyphError::InvalidTable},
        {"SizeRangeReversed", desc([](CompactDesc& s) { s.firstSize = 9, s.lastSize = 8; }), none,
         CompactGlyphError::InvalidTable},
        {"GlyphTableTruncated", desc([](CompactDesc& s) { s.glyphFlags = {1, 2, 3}; }),
         [](CompactGlyphTables& t) { t.ftfh->resize(t.ftfh->size() - 1); }, CompactGlyphError::InvalidTable},
        {"GlyphTableCountHuge", desc([](CompactDesc&) {}),
         [](CompactGlyphTables& t) {
             (*t.ftfh)[19] = 0xFF, (*t.ftfh)[20] = 0xFF, (*t.ftfh)[21] = 0xFF, (*t.ftfh)[22] = 0xFF;
         },
         CompactGlyphError::InvalidTable},
        {"HeadTooShort", desc([](CompactDesc&) {}), [](CompactGlyphTables& t) { t.head->resize(40); },
         CompactGlyphError::InvalidTable},
        {"NoHead", desc([](CompactDesc&) {}), [](CompactGlyphTables& t) { t.head.reset(); },
         CompactGlyphError::TableMissing},
        {"NoFtfh", desc([](CompactDesc&) {}), [](CompactGlyphTables& t) { t.ftfh.reset(); },
         CompactGlyphError::TableMissing},
        {"NoFtfg", desc([](CompactDesc&) {}), [](CompactGlyphTables& t) { t.ftfg.reset(); },
         CompactGlyphError::TableMissing},
        {"NoLoca", desc([](CompactDesc&) {}), [](CompactGlyphTables& t) { t.loca.reset(); },
         CompactGlyphError::TableMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompactGlyphTables t = tablesFor(c.desc);
        // The edit runs after the tables are built, so truncating a table or removing it hits the
        // bytes open actually reads.
        c.edit(t);
        CompactGlyphFont font;
        EXPECT_EQ(font.open(t), c.err);
        GlyphOutlineView v;
        const CompactGlyphError loadErr = font.loadGlyph(0, unscaled(), v);
        // After a failed open, loadGlyph must fail too, with whatever error it chooses.
        if (c.err == CompactGlyphError::Ok)
            EXPECT_EQ(loadErr, CompactGlyphError::Ok);
        else
            EXPECT_NE(loadErr, CompactGlyphError::Ok);  // a font that failed to open loads nothing
    }
}

// Every failing load must leave the view with no points and no ends, never a partial outline. The
// glyph loaded is 1 unless a case says otherwise.
TEST(CompactGlyph, GlyphErrorsLeaveNoOutline) {
    const Bytes tri = triangle();
    auto comp = [](std::initializer_list<int> tail, int glyph = 0) {
        return componentRecord(false, static_cast<std::uint64_t>(glyph), 1, raw(tail));
    };
    struct Case {
        std::string name;
        std::vector<Bytes> glyphs;
        CompactGlyphError err;
        std::uint32_t glyph = 1;
    };
    // The triangle cut to 8 bytes runs out of coordinates in the middle of the record.
    Bytes tooFewCoords = triangle();
    tooFewCoords.resize(8);
    // Removing the last byte drops one of the three skeleton indices.
    Bytes noSkeletonIndices = skeletonGlyph();
    noSkeletonIndices.pop_back();
    Bytes badSkeletonIndex = skeletonGlyph();
    badSkeletonIndex.back() = 2;  // only skeleton points 0 and 1 exist
    // ErrorInReferencedGlyph shows that a component's own error is passed up. SelfReference and
    // ReferenceLoop must end in InvalidComposite. ComponentSevenByteIndex refers to glyph 2^40
    // through seven index bytes.
    const std::vector<Case> cases = {
        {"GlyphIndexAtCount", {tri, tri}, CompactGlyphError::InvalidGlyphIndex, 2},
        {"ComponentGlyphIndexAtCount", {tri, comp({0}, 2)}, CompactGlyphError::InvalidGlyphIndex},
        {"ComponentSevenByteIndex", {tri, componentRecord(false, 1ull << 40, 7, raw({0}))},
         CompactGlyphError::InvalidGlyphIndex},
        {"OutlineHeaderShort", {tri, raw({0x80, 0, 0})}, CompactGlyphError::InvalidComposite},
        {"OutlineCoordinatesShort", {tri, tooFewCoords}, CompactGlyphError::InvalidComposite},
        {"SkeletonIndicesShort", {tri, noSkeletonIndices}, CompactGlyphError::InvalidComposite},
        {"SkeletonIndexOutOfRange", {tri, badSkeletonIndex}, CompactGlyphError::InvalidOutline},
        {"ComponentIndexShort", {tri, raw({0x02, 0})}, CompactGlyphError::InvalidComposite},
        {"TransformFlagMissing", {tri, raw({0x01, 0})}, CompactGlyphError::InvalidComposite},
        {"TransformValueShort", {tri, comp({0x10, 0})}, CompactGlyphError::InvalidComposite},
        {"EditMissing", {tri, comp({0x80})}, CompactGlyphError::InvalidComposite},
        {"EditSecondByteMissing", {tri, comp({0x80, 0x00})}, CompactGlyphError::InvalidComposite},
        {"EditHighIndexByteMissing", {tri, comp({0x80, 0x40})}, CompactGlyphError::InvalidComposite},
        {"EditTransformShort", {tri, comp({0x80, 0x00, 0x80, 0})}, CompactGlyphError::InvalidComposite},
        {"EditWholeTransformShort", {tri, comp({0x80, 0x00, 0xE0, 0x01, 0})}, CompactGlyphError::InvalidComposite},
        {"NextEditMissing", {tri, comp({0x80, 0x80, 0x10})}, CompactGlyphError::InvalidComposite},
        {"PointOperationMissing", {tri, comp({0x80, 0x00, 0x02, 0x41})}, CompactGlyphError::InvalidComposite},
        {"PointOperationValueShort", {tri, comp({0x80, 0x00, 0x01, 0x81, 0, 1, 0})},
         CompactGlyphError::InvalidComposite},
        {"WideIndexByteMissing", {tri, comp({0x80, 0x00, 0x09, 0x41})}, CompactGlyphError::InvalidComposite},
        {"NextRecordMissing", {tri, triangle(true)}, CompactGlyphError::InvalidComposite},
        {"NextRecordShortAfterGoodOne", {tri, concat({triangle(true), raw({0x80, 0})})},
         CompactGlyphError::InvalidComposite},
        {"ErrorInReferencedGlyph", {raw({0x80, 0}), comp({0})}, CompactGlyphError::InvalidComposite},
        {"SelfReference", {tri, comp({0}, 1)}, CompactGlyphError::InvalidComposite},
        {"ReferenceLoop", {comp({0}, 1), comp({0}, 0)}, CompactGlyphError::InvalidComposite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompactDesc desc;
        desc.glyphs = c.glyphs;
        const Loaded r = load(desc, c.glyph);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(r.points.empty());
        EXPECT_TRUE(r.ends.empty());
    }
}

TEST(CompactGlyph, NestingAndWorkAreLimited) {
    // A chain: glyph k refers to glyph k - 1, glyph 0 is the triangle.
    CompactDesc chain;
    chain.glyphs.push_back(triangle());
    for (int k = 1; k <= kCompactGlyphMaxDepth + 1; ++k)
        chain.glyphs.push_back(componentRecord(false, static_cast<std::uint64_t>(k - 1), 1, raw({0x10, 0, 1})));
    // Loading glyph kCompactGlyphMaxDepth passes through that many component levels and still
    // succeeds; one level more fails.
    Loaded r = load(chain, kCompactGlyphMaxDepth);
    ASSERT_EQ(r.err, CompactGlyphError::Ok);
    ASSERT_EQ(r.points.size(), 3u);
    EXPECT_EQ(r.points[0].x, kCompactGlyphMaxDepth);  // every level shifted by 1
    EXPECT_EQ(load(chain, kCompactGlyphMaxDepth + 1).err, CompactGlyphError::InvalidComposite);

    // Fan-out: glyph k refers to glyph k - 1 twice, so references double per level.
    auto fanOut = [](Bytes leaf, int levels) {
        CompactDesc s;
        s.glyphs.push_back(std::move(leaf));
        for (int k = 1; k <= levels; ++k) {
            const auto g = static_cast<std::uint64_t>(k - 1);
            s.glyphs.push_back(concat({componentRecord(true, g, 1, raw({0})), componentRecord(false, g, 1, raw({0}))}));
        }
        return s;
    };
    // Empty leaves: nothing but references (2^20 of them).
    EXPECT_EQ(load(fanOut({}, 20), 20).err, CompactGlyphError::ArrayTooLarge);
    // One-point leaves: more items than one load may hold.
    const Bytes dot = outlineRecord(false, {}, {{0, 0, 1}});
    // 2^12 items load and 2^13 = 8192 are refused, so the item limit lies between the two.
    EXPECT_EQ(load(fanOut(dot, 12), 12).err, CompactGlyphError::Ok);  // 4096 items
    EXPECT_EQ(load(fanOut(dot, 13), 13).err, CompactGlyphError::ArrayTooLarge);
    // Points: two copies of a 20000-point outline exceed one outline's limit.
    std::vector<CompactPoint> many(20000, {1, 1, 1});
    // Glyph 0 is one 20000-point copy and loads; glyph 1 is two copies, 40000 points, and is
    // refused.
    EXPECT_EQ(load(fanOut(outlineRecord(false, {}, many), 1), 0).err, CompactGlyphError::Ok);
    EXPECT_EQ(load(fanOut(outlineRecord(false, {}, many), 1), 1).err, CompactGlyphError::ArrayTooLarge);
}

TEST(CompactGlyph, PlacementUnscaledAndScaled) {
    CompactDesc desc;
    desc.glyphs = {outlineRecord(false, {}, {{0, 0, 1}, {1024, 0, 1}, {512, -512, 1}})};

    // Font units per em 1000: p = 1000 / 64 = 15, so one em becomes 960 units.
    CompactGlyphLoadParams p = unscaled();
    p.advanceWidth = 1000;
    Loaded r = load(desc, 0, p, 1000);
    ASSERT_EQ(r.err, CompactGlyphError::Ok);
    EXPECT_EQ(r.points, (std::vector<Pt>{{0, 0, 1}, {960, 0, 1}, {480, 480, 1}}));
    EXPECT_EQ(r.view.advanceX, 960);
    EXPECT_EQ(r.view.height, 480);
    EXPECT_EQ(r.view.bearingX, 0);
    EXPECT_EQ(r.view.bearingY, 480);

    // Origin offsets and the face's ascender (font units).
    desc.x0 = 5;
    // Traced: x = design x + x0, y = ascender - y0 - design y; (512, -512) gives (517, 800 - 3 +
    // 512) = (517, 1309).
    desc.y0 = 3;
    p.ascender = 800;
    p.advanceWidth = 600;
    r = load(desc, 0, p, 1024);
    EXPECT_EQ(r.points, (std::vector<Pt>{{5, 797, 1}, {1029, 797, 1}, {517, 1309, 1}}));
    EXPECT_EQ(r.view.advanceX, 600);

    // Scaled: 20 pixels per em, ascender 1000 (26.6) floored to 960.
    desc.x0 = desc.y0 = 0;
    // One design unit is 20 · 64 / 1024 = 1.25 in 26.6, so 1024 becomes 1280 and the advance 512
    // becomes 640. The point (512, -512) lands at y = 960 + 640 = 1600.
    CompactGlyphLoadParams s = scaled(20, 1000);
    s.advanceWidth = 512;
    r = load(desc, 0, s, 1024);
    EXPECT_EQ(r.points, (std::vector<Pt>{{0, 960, 1}, {1280, 960, 1}, {640, 1600, 1}}));
    EXPECT_EQ(r.view.advanceX, 640);
}

TEST(CompactGlyph, GridFittingOfScaledLoads) {
    // At 10 pixels per em one design unit (shift 10) is 0.625 in 26.6: skeleton point
    // (100, -100) places at (62, 62); the offset (10, -10) at (6, 6). Pixel centre: 32;
    // rounding: 64 and 0.
    struct Case {
        std::string name;
        Bytes modes;
        int skeletonFlag;
        Bytes glyphFlags;
        Pt expected;
        int firstSize = 10;
    };
    // SizeAboveTableUsesLast covers sizes 4 to 6, so 10 pixels per em takes the last mode, 0x80.
    // SizeBelowTableUsesFirst covers 12 to 13 and takes the first mode, 0x80. Both therefore give
    // the fully rounded (64, 64).
    const std::vector<Case> cases = {
        {"NoFitting", {0x00}, 3, {}, {68, 68, 1}},
        {"KindOneSnapsSkeletonOnly", {0x40}, 0, {}, {38, 38, 1}},
        {"KindTwoSnapsEverything", {0x80}, 0, {}, {64, 64, 1}},
        {"KindThreeSnapsNothing", {0xC0}, 3, {}, {68, 68, 1}},
        {"XCentreOnFlaggedPoints", {0x28}, 1, {}, {64, 68, 1}},
        {"XRoundOnFlaggedPoints", {0x30}, 1, {}, {64, 68, 1}},
        {"XMethodThreeLeavesAlone", {0x38}, 1, {}, {68, 68, 1}},
        {"XFittingNeedsFlag", {0x28}, 2, {}, {68, 68, 1}},
        {"YCentreOnFlaggedPoints", {0x05}, 2, {}, {68, 64, 1}},
        {"YRoundOnFlaggedPoints", {0x06}, 2, {}, {68, 64, 1}},
        {"YFittingNeedsFlag", {0x05}, 1, {}, {68, 68, 1}},
        {"GlyphFlagYLimit", {0x80}, 3, {0x80 | 12}, {68, 64, 1}},
        {"GlyphFlagYLimitBelowSize", {0x80}, 3, {0x80 | 9}, {64, 64, 1}},
        {"GlyphFlagXLimit", {0x80}, 3, {0x40 | 10}, {64, 68, 1}},
        {"GlyphFlagYWinsOverX", {0x00}, 3, {0xC0 | 10}, {68, 64, 1}},
        {"SizeAboveTableUsesLast", {0x00, 0x00, 0x80}, 0, {}, {64, 64, 1}, 4},
        {"SizeBelowTableUsesFirst", {0x80, 0x00}, 0, {}, {64, 64, 1}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompactDesc desc;
        desc.firstSize = c.firstSize;
        // One mode per size, from firstSize through lastSize.
        desc.lastSize = c.firstSize + static_cast<int>(c.modes.size()) - 1;
        desc.sizeModes = c.modes;
        desc.glyphFlags = c.glyphFlags;
        // One skeleton point carrying the case's flag, and one outline offset (10, -10) tied to
        // skeleton index 0.
        desc.glyphs = {outlineRecord(false, {{100, -100, c.skeletonFlag}}, {{10, -10, 1}}, {0})};
        const Loaded r = load(desc, 0, scaled(10));
        ASSERT_EQ(r.err, CompactGlyphError::Ok);
        ASSERT_EQ(r.points.size(), 1u);
        EXPECT_EQ(r.points[0], c.expected);
    }
    // Items without skeleton points are never fitted; unscaled loads never are.
    CompactDesc plain;
    plain.sizeModes = {0x80};
    plain.firstSize = plain.lastSize = 10;
    plain.glyphs = {outlineRecord(false, {}, {{100, -100, 1}})};
    // Mode 0x80 rounds everything in KindTwoSnapsEverything, yet without a skeleton point the
    // outline point stays at the unfitted 62.
    EXPECT_EQ(load(plain, 0, scaled(10)).points, (std::vector<Pt>{{62, 62, 1}}));
    plain.glyphs = {outlineRecord(false, {{100, -100, 3}}, {{10, -10, 1}}, {0})};
    // In design units the point is skeleton 100 plus offset 10 = 110 on each axis, whatever the
    // size modes say.
    EXPECT_EQ(load(plain, 0, unscaled()).points, (std::vector<Pt>{{110, 110, 1}}));
}

TEST(CompactGlyph, RecognisesTheGlyphDataFormat) {
    // The same head with 0 in place of the format value is not recognised, and neither is a buffer
    // of 53 zero bytes.
    EXPECT_TRUE(CompactGlyphFont::isCompactGlyphFormat(headTable(1024, true, 0x4654, {})));
    EXPECT_FALSE(CompactGlyphFont::isCompactGlyphFormat(headTable(1024, true, 0, {})));
    EXPECT_FALSE(CompactGlyphFont::isCompactGlyphFormat(Bytes(53, 0)));
}

}  // namespace
}  // namespace qv

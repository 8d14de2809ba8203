/*
 * Tests body sections: initialising, copying and checking one section; moving, reversing and
 * clearing a whole set; and cutting the set's bands at a height with sectionOutlineAt and
 * bandOutlineAt. Outlines are millimetre squares turned into integer path units at 1000 per
 * millimetre. Results are judged by their area in mm^2, read back with Clipper's own Area, and not
 * by exact vertices. Most tests start from baseSet, a 10 x 10 mm leading outline, push bands built
 * by makeBand and compare the returned sections with areas worked out by hand.
 */
#include "geometry/body_section.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/clipper.h"
#include "testkit/section_bands.h"

namespace qv {
namespace {

using testkit::makeBand;

// Used for the pi d^2 term of rounded offset corners and for the quarter turn in the transform
// test.
constexpr double kPi = 3.14159265358979;

// Counter-clockwise square in path units.
IntPath square(double x0, double y0, double sizeMm) {
    // Rounds to the nearest unit, so 3.5 mm becomes 3500 even when the float product lands a hair
    // below it.
    const auto u = [](double mm) { return static_cast<ClipperLibX::cInt>(std::llround(mm * 1000.0)); };
    // The corners run (x0, y0), (x0 + size, y0), (x0 + size, y0 + size), (x0, y0 + size), which is
    // counter-clockwise with y up, so Area is positive; a reversed copy is clockwise and counts
    // negative.
    return {{u(x0), u(y0)}, {u(x0 + sizeMm), u(y0)}, {u(x0 + sizeMm), u(y0 + sizeMm)}, {u(x0), u(y0 + sizeMm)}};
}

// Signed area in mm^2 (Clipper's own shoelace, independent of the code under test).
double areaMm2(const IntPaths& paths) {
    double sum = 0.0;
    // Clipper's Area is signed and in units squared, so clockwise holes subtract; square(0, 0, 10)
    // gives 10000 * 10000 = 1e8 units^2, which the division below turns into 100 mm^2.
    for (const IntPath& p : paths) sum += ClipperLibX::Area(p);
    return sum / 1.0e6;
}

// Adds up the paths of every returned section, so a case's section count and its area are checked
// separately.
double areaMm2(const std::vector<BodySection>& sections) {
    double sum = 0.0;
    for (const BodySection& s : sections) sum += areaMm2(s.paths);
    return sum;
}

// A 10 x 10 mm base outline at the origin.
BodySectionSet baseSet() {
    BodySectionSet set;
    // Only the path list matters here; heights, offsets and width are all zero, so the leading
    // outline is the plain 10 x 10 square.
    set.leading.initBodySection(0.0f, 0.0f, {square(0, 0, 10)}, 0.0f, 0.0f, 0.0f);
    return set;
}

// initBodySection must reset the fields it is not given: width0, extraOffset and pathPieces are
// dirtied first, so a stale value would show.
TEST(BodySection, InitAssignAndPathCheck) {
    BodySection s;
    s.width0 = 7.0f;
    s.extraOffset = 3.0f;
    s.pathPieces = {4};
    s.initBodySection(2.0f, 0.5f, {square(0, 0, 1), square(5, 5, 1)}, 1.0f, -0.5f, 0.25f);
    // kind returns to 0 and pathCount is taken from the two given paths; the fourth and sixth
    // arguments land in z1 and width1.
    EXPECT_EQ(s.kind, 0);
    EXPECT_EQ(s.pathCount, 2);
    EXPECT_EQ(s.width0, 0.0f);
    EXPECT_EQ(s.extraOffset, 0.0f);
    EXPECT_FALSE(s.bandFlag);
    EXPECT_TRUE(s.pathPieces.empty());
    EXPECT_EQ(s.z1, 1.0f);
    EXPECT_EQ(s.width1, 0.25f);

    BodySection copy;
    // bandFlag and pathPieces are set after init, so the copy is shown to take them from the
    // source and not from defaults.
    s.bandFlag = true;
    s.pathPieces = {0, 1};
    copy.assignBodySection(s);
    EXPECT_EQ(copy.paths, s.paths);
    EXPECT_EQ(copy.pathPieces, s.pathPieces);
    EXPECT_TRUE(copy.bandFlag);
    EXPECT_EQ(copy.offset1, -0.5f);

    // Among these inputs checkSectionPaths answers true only for the clockwise square: two
    // counter-clockwise squares, a two-point path and an empty list all give false.
    EXPECT_FALSE(s.checkSectionPaths());
    IntPath cw = square(0, 0, 1);
    // Reversing the vertex order turns the counter-clockwise square clockwise.
    std::reverse(cw.begin(), cw.end());
    s.paths = {cw};
    EXPECT_TRUE(s.checkSectionPaths());
    s.paths = {{{0, 0}, {1000, 0}}};
    EXPECT_FALSE(s.checkSectionPaths());
    s.paths.clear();
    EXPECT_FALSE(s.checkSectionPaths());
}

TEST(BodySectionSet, TransformsReverseAndDestroy) {
    BodySectionSet set = baseSet();
    set.leading.z0 = 1.0f;
    set.bands.push_back(makeBand(0, 4.0f, 0, 0, 1.0f, 0, 0, {square(1, 1, 2)}));
    // The translation moves every path by (5, 0) mm and adds 2 to band heights. The band corner
    // (1000, 1000) goes to (6000, 1000), its top 4 to 6 and its bottom 1 to 3. The leading corner
    // (10000, 10000) goes to (15000, 10000), but its z0 stays 1.
    set.transformSections(Mat4::createTranslation(5.0f, 0.0f, 2.0f));
    EXPECT_EQ(set.bands[0].paths[0][0], IntPoint(6000, 1000));
    EXPECT_EQ(set.bands[0].z0, 6.0f);
    EXPECT_EQ(set.bands[0].z1, 3.0f);
    EXPECT_EQ(set.leading.paths[0][2], IntPoint(15000, 10000));
    EXPECT_EQ(set.leading.z0, 1.0f);

    // A quarter turn about (5, 0, 0): (6, 1) -> (4, 1); heights stay.
    set.transformSectionsAbout(Vec3(5.0f, 0.0f, 0.0f), Mat4::createRotationZ(static_cast<float>(kPi / 2)));
    const IntPoint p = set.bands[0].paths[0][0];
    // The float quarter turn leaves cos not exactly zero, so the rounded point may land a unit
    // off; the tolerance allows that.
    EXPECT_NEAR(static_cast<double>(p.X), 4000.0, 1.0);
    EXPECT_NEAR(static_cast<double>(p.Y), 1000.0, 1.0);
    // A rotation about the z axis leaves band heights alone.
    EXPECT_EQ(set.bands[0].z0, 6.0f);

    const IntPath bandBefore = set.bands[0].paths[0];
    const IntPath leadingBefore = set.leading.paths[0];
    // Reversal touches band paths only: the band's first point becomes its old last one, and the
    // leading path is unchanged.
    set.reverseSectionPaths();
    EXPECT_EQ(set.bands[0].paths[0].front(), bandBefore.back());
    EXPECT_EQ(set.leading.paths[0], leadingBefore);

    // Destroy empties both the band list and the leading paths.
    set.destroySectionSet();
    EXPECT_TRUE(set.bands.empty());
    EXPECT_TRUE(set.leading.paths.empty());
}

// One sectionOutlineAt case: the band is added alone over baseSet and cut at z, then both the
// number of returned sections and their total area are compared.
struct SectionCase {
    const char* name;
    BodySection band;
    float z;
    std::size_t sections;
    double area;  // mm^2 of everything returned
};

TEST(SectionOutlineAt, SingleBandCases) {
    // Round joins of an outward offset d add the perimeter times d plus pi d^2.
    const double grownBy1 = 100.0 + 40.0 + kPi;
    // Worked cases on the 10 x 10 base. Halfway between top offset 0 and bottom offset -1 gives
    // -0.5, so 9 x 9 = 81. With the bottom at 5 and z = 0 the same line runs on to -2, so 6 x 6 =
    // 36. Offsets of -6 from each side leave nothing, so that section is dropped. A ring between
    // offsets 1 and 1 - 2 = -1 is grownBy1 minus 8 x 8 = 64.
    const SectionCase cases[] = {
        {"filled, halfway down: base offset by -0.5", makeBand(0, 10, 0, 0, 0, -1, 0, {square(3, 3, 4)}), 5.0f, 1,
         81.0},
        {"filled, at its top: own paths", makeBand(0, 10, 0, 0, 0, -1, 0, {square(3, 3, 4)}), 10.0f, 1, 16.0},
        {"filled, above its top: nothing", makeBand(0, 10, 0, 0, 0, -1, 0, {square(3, 3, 4)}), 11.0f, 0, 0.0},
        {"filled, below its bottom the offset runs on", makeBand(0, 10, 0, 0, 5, -1, 0, {square(3, 3, 4)}), 0.0f, 1,
         36.0},
        {"filled, offsets that eat the outline: dropped", makeBand(0, 10, -6, 0, 0, -6, 0, {square(3, 3, 4)}), 5.0f, 0,
         0.0},
        {"ring of own paths and base offset by -2", makeBand(1, 10, 0, -2, 0, 0, -2, {square(0, 0, 10)}), 4.0f, 1,
         100.0 - 36.0},
        {"ring between base offsets 1 and -1", makeBand(1, 10, 1, -2, 0, 1, -2, {square(0, 0, 10)}), 4.0f, 1,
         grownBy1 - 64.0},
        {"ring at its top", makeBand(1, 10, 1, -2, 0, 1, -2, {square(0, 0, 10)}), 10.0f, 1, grownBy1 - 64.0},
        {"ring, width gone: base offset by g", makeBand(1, 10, -1, 0, 0, -1, 0, {square(0, 0, 10)}), 4.0f, 1, 64.0},
        {"other kinds keep their paths", makeBand(2, 10, -1, 0, 0, -3, 0, {square(3, 3, 4)}), 4.0f, 1, 16.0},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh base set for each case, so no band from an earlier case stays in the set.
        BodySectionSet set = baseSet();
        set.bands.push_back(c.band);
        std::vector<BodySection> out;
        sectionOutlineAt(set, c.z, out);
        ASSERT_EQ(out.size(), c.sections);
        // Rounded corners of outward offsets are polygons: a little area is cut off.
        EXPECT_NEAR(areaMm2(out), c.area, 0.2);
        for (const BodySection& s : out) {
            // Every returned section is placed at the query height, and its pathCount matches its
            // path list.
            EXPECT_EQ(s.z0, c.z);
            EXPECT_EQ(s.pathCount, static_cast<std::int32_t>(s.paths.size()));
        }
    }
}

TEST(SectionOutlineAt, PicksTheLowestBandAtOrAboveTheHeight) {
    BodySectionSet set = baseSet();
    // Tops 2, 6, 6 and 9 with no offsets, so each returned section is just the band's own square.
    set.bands.push_back(makeBand(0, 2, 0, 0, 0, 0, 0, {square(0, 0, 1)}));
    set.bands.push_back(makeBand(0, 6, 0, 0, 2, 0, 0, {square(0, 0, 2)}));
    set.bands.push_back(makeBand(0, 6, 0, 0, 2, 0, 0, {square(0, 0, 3)}));
    set.bands.push_back(makeBand(0, 9, 0, 0, 6, 0, 0, {square(0, 0, 4)}));
    std::vector<BodySection> out;
    // Just below 6 the lowest top at or above the height is 6, held by two bands, so both come
    // back: 2 x 2 plus 3 x 3 = 13 mm^2.
    sectionOutlineAt(set, 5.999f, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(areaMm2(out), 4.0 + 9.0, 1e-6);
    out.clear();
    // A top equal to the height still counts.
    sectionOutlineAt(set, 6.0f, out);
    EXPECT_EQ(out.size(), 2u);
    out.clear();
    // At 7 only the band with top 9 qualifies: 4 x 4 = 16.
    sectionOutlineAt(set, 7.0f, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(areaMm2(out), 16.0, 1e-6);
    // Appends to what the list already holds.
    sectionOutlineAt(set, 1.0f, out);
    // The section left from height 7 plus the band with top 2.
    EXPECT_EQ(out.size(), 2u);
}

TEST(SectionOutlineAt, BandsBelowTheBedStopTheWalkToo) {
    // Heights below zero are no "not found" marker: only the lowest band at or above z.
    BodySectionSet set = baseSet();
    // Tops -3, -2 and 5. At -3.5 the lowest top at or above is -3, so only the 1 mm square comes
    // back and the higher bands do not.
    set.bands.push_back(makeBand(0, -3, 0, 0, -4, 0, 0, {square(0, 0, 1)}));
    set.bands.push_back(makeBand(0, -2, 0, 0, -3, 0, 0, {square(0, 0, 2)}));
    set.bands.push_back(makeBand(0, 5, 0, 0, -2, 0, 0, {square(0, 0, 3)}));
    std::vector<BodySection> out;
    sectionOutlineAt(set, -3.5f, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(areaMm2(out), 1.0, 1e-6);
    out.clear();
    // At exactly -3 the same band is still the one chosen.
    sectionOutlineAt(set, -3.0f, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(areaMm2(out), 1.0, 1e-6);
}

TEST(SectionOutlineAt, CopiesKeepTheirPathPiecesAndEmptyExactBands) {
    BodySectionSet set = baseSet();
    // Own paths: two squares tied to pieces 0 and 1; the offset gives one path.
    BodySection b = makeBand(0, 10, 0, 0, 0, -1, 0, {square(0, 0, 4), square(6, 6, 4)});
    // The pieces list is carried to the output even though the offset outline no longer has one
    // path per piece.
    b.pathPieces = {0, 1};
    set.bands.push_back(b);
    // Same top as b, but offsets of -6 eat the whole base, so at height 5 it gives no section.
    BodySection vanishing = makeBand(0, 10, -6, 0, 0, -6, 0, {square(0, 0, 1)});
    set.bands.push_back(vanishing);
    std::vector<BodySection> out;
    sectionOutlineAt(set, 5.0f, out);
    ASSERT_EQ(out.size(), 1u);
    // Offsetting the base by -0.5 yields a single 9 x 9 path, so pathCount is 1.
    EXPECT_EQ(out[0].pathCount, 1);
    EXPECT_EQ(out[0].pathPieces, (std::vector<std::int32_t>{0, 1}));
    // At the exact top an empty band is kept.
    out.clear();
    sectionOutlineAt(set, 10.0f, out);
    // At 10 both bands share the top; the second result is the vanishing band with no paths.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].pathCount, 0);
}

TEST(BandOutlineAt, OffsetsAtTheTop) {
    BodySectionSet set = baseSet();
    struct Case {
        const char* name;
        BodySection band;
        double area;
    };
    // bandOutlineAt works at the band's top: the bottom offset -3 shows no effect in any case.
    // Offset -1 shrinks the base to 8 x 8 = 64, whatever the band's own 2 x 2 square is. A ring
    // with offset 0 and width -2 is the own 10 x 10 minus the base shrunk by 2: 100 - 36 = 64.
    // Kind 3 is offset too.
    const Case cases[] = {
        {"filled, no offset: own paths", makeBand(0, 5, 0, 0, 0, -3, 0, {square(0, 0, 2)}), 4.0},
        {"filled, offset -1", makeBand(0, 5, -1, 0, 0, -3, 0, {square(0, 0, 2)}), 64.0},
        {"other kinds offset too", makeBand(3, 5, -1, 0, 0, -3, 0, {square(0, 0, 2)}), 64.0},
        {"ring, own paths and base offset by -2", makeBand(1, 5, 0, -2, 0, 0, 0, {square(0, 0, 10)}), 64.0},
        {"ring without width keeps its paths", makeBand(1, 5, -1, 0, 0, 0, 0, {square(0, 0, 2)}), 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // out starts as a copy of the band, so any field the call does not set keeps the band's
        // value.
        BodySection out(c.band);
        bandOutlineAt(set, c.band, out);
        EXPECT_NEAR(areaMm2(out.paths), c.area, 0.05);
        EXPECT_EQ(out.pathCount, static_cast<std::int32_t>(out.paths.size()));
    }
}

TEST(BodySectionSet, SectionsOfPiece) {
    BodySectionSet set;
    set.leading.initBodySection(0, 0, {square(0, 0, 4), square(10, 0, 4)}, 0, 0, 0);
    set.leading.pathPieces = {0, 1};
    BodySection a = makeBand(1, 3, 0, -1, 0, 0, -1, {square(0, 0, 4), square(10, 0, 4)});
    a.pathPieces = {0, 1};
    a.bandFlag = true;
    BodySection b = makeBand(0, 5, 0, 0, 3, 0, 0, {square(10, 0, 4)});
    b.pathPieces = {1};
    // Band a carries the squares of both pieces 0 and 1; band b carries only the square of piece
    // 1.
    set.bands = {a, b};

    std::vector<BodySection> out;
    BodySection leading;
    // For piece 0 only band a has a matching path. Its copy keeps kind, width1 and bandFlag, but
    // holds just that one path and piece.
    set.sectionsOfPiece(0, out, leading);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(leading.paths, IntPaths{square(0, 0, 4)});
    EXPECT_EQ(leading.pathPieces, std::vector<std::int32_t>{0});
    EXPECT_EQ(out[0].paths, IntPaths{square(0, 0, 4)});
    EXPECT_EQ(out[0].pathPieces, std::vector<std::int32_t>{0});
    EXPECT_EQ(out[0].pathCount, 1);
    EXPECT_EQ(out[0].kind, 1);
    EXPECT_EQ(out[0].width1, -1.0f);
    EXPECT_TRUE(out[0].bandFlag);

    set.sectionsOfPiece(1, out, leading);
    // Two, not three, so out is replaced on each call rather than appended to; piece 1 is found in
    // both bands.
    EXPECT_EQ(out.size(), 2u);

    // A piece without leading paths: nothing.
    set.sectionsOfPiece(2, out, leading);
    // No path carries piece 2, so both outputs come back empty.
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(leading.paths.empty());
}

TEST(SectionOutlineAt, ConcurrentCallsGiveTheSerialResults) {
    BodySectionSet set = baseSet();
    set.bands.push_back(makeBand(0, 3, 0, 0, 0, -2, 0, {square(0, 0, 10)}));
    // A ring band sits above a filled one, so the 40 heights from 0 to 7.8 cross both bands and
    // their offsets.
    set.bands.push_back(makeBand(1, 8, 0.5f, -1.5f, 3, -0.5f, -2, {square(0, 0, 10)}));
    const auto run = [&set]() {
        std::vector<std::vector<BodySection>> layers;
        for (int layer = 0; layer < 40; ++layer) {
            std::vector<BodySection> out;
            sectionOutlineAt(set, 0.2f * static_cast<float>(layer), out);
            layers.push_back(std::move(out));
        }
        return layers;
    };
    const auto serial = run();
    std::vector<std::vector<std::vector<BodySection>>> results(4);
    std::vector<std::thread> threads;
    // Each thread writes only its own result slot; the only thing the threads share is the set.
    for (auto& r : results) threads.emplace_back([&r, &run]() { r = run(); });
    for (std::thread& t : threads) t.join();
    for (const auto& r : results) {
        ASSERT_EQ(r.size(), serial.size());
        for (std::size_t k = 0; k < r.size(); ++k) {
            ASSERT_EQ(r[k].size(), serial[k].size());
            // Only the paths are compared, height by height and section by section.
            for (std::size_t s = 0; s < r[k].size(); ++s) EXPECT_EQ(r[k][s].paths, serial[k][s].paths);
        }
    }
}

}  // namespace
}  // namespace qv

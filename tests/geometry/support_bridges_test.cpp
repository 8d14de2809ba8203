// Support bridges between the separate parts of a letter: ray cuts, the neighbour search
// with its duplicate and distance rules, the piece guard, and the closed strip body.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "geometry/support_bridges.h"
#include "testkit/mesh_audit.h"
#include "testkit/slice_audit.h"

using namespace qv;
using qv::testkit::sameCycle;

namespace {

IntPath square(double x0, double y0, double x1, double y1) {
    auto u = [](double v) { return static_cast<ClipperLibX::cInt>(std::llround(v * 1000.0)); };
    return {{u(x0), u(y0)}, {u(x1), u(y0)}, {u(x1), u(y1)}, {u(x0), u(y1)}};
}

double areaMm2(const IntPath& p) { return ClipperLibX::Area(p) / 1.0e6; }

}  // namespace

TEST(SupportBridges, RayCutsFollowTheEdgeSlope) {
    // A ray along +X from (0, 0) against one edge crossing y = 0 at x = 5 mm.
    struct Case {
        const char* what;
        IntPath path;
        std::int64_t shift;  // expected shift of the cut along the ray
    } cases[] = {
        {"perpendicular", {{5000, -3000}, {5000, 3000}, {9000, 3000}, {9000, -3000}}, 0},
        {"45 degrees", {{2000, -3000}, {8000, 3000}, {12000, 3000}, {12000, -3000}}, 800},
        {"-45 degrees", {{8000, -3000}, {2000, 3000}, {-4000, 3000}, {-4000, -9000}}, -800},
        {"nearly parallel", {{-50000, -4000}, {160000, 6000}, {170000, 9000}, {180000, -9000}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IntPoint first, second;
        ASSERT_TRUE(rayHit(RayAxis::X, true, IntPoint(0, 0), c.path, first, second));
        // The crossing of the first edge lies where the edge meets y = 0.
        const IntPoint& a = c.path[0];
        const IntPoint& b = c.path[1];
        const auto x = static_cast<std::int64_t>(a.X + (0.0 - a.Y) / (b.Y - a.Y) * (b.X - a.X));
        EXPECT_EQ(first, IntPoint(x - c.shift, -600));
        EXPECT_EQ(second, IntPoint(x + c.shift, 600));
        // The vertical ray is the same with the axes exchanged.
        IntPath swapped;
        for (const IntPoint& p : c.path) swapped.emplace_back(p.Y, p.X);
        ASSERT_TRUE(rayHit(RayAxis::Y, true, IntPoint(0, 0), swapped, first, second));
        EXPECT_EQ(first, IntPoint(-600, x - c.shift));
        EXPECT_EQ(second, IntPoint(600, x + c.shift));
    }
    // Nearest crossing in the ray's direction only; nothing behind the origin.
    const IntPath box = square(2, -1, 4, 1);
    IntPoint first, second;
    ASSERT_TRUE(rayHit(RayAxis::X, true, IntPoint(0, 0), box, first, second));
    EXPECT_EQ(first.X, 2000);
    ASSERT_TRUE(rayHit(RayAxis::X, false, IntPoint(3000, 0), box, first, second));
    EXPECT_EQ(first.X, 2000);
    EXPECT_FALSE(rayHit(RayAxis::X, false, IntPoint(1000, 0), box, first, second));
    EXPECT_FALSE(rayHit(RayAxis::X, true, IntPoint(0, 5000), box, first, second));
    EXPECT_FALSE(rayHit(RayAxis::Y, true, IntPoint(9000, 0), box, first, second));
    EXPECT_FALSE(rayHit(RayAxis::X, true, IntPoint(0, 0), IntPath{}, first, second));
}

TEST(SupportBridges, NeighbourSearchTable) {
    const IntPath a = square(0, 0, 10, 10);
    struct Case {
        const char* what;
        IntPaths paths;
        std::vector<std::int32_t> pieces;
        IntPaths bridges;  // expected, as closed cycles
    } cases[] = {
        // One bridge across the 5.4 mm between the shrunk outlines, 1.2 mm wide about the
        // facing points' height; the second square's search back is a duplicate.
        {"side by side", {a, square(15, 0, 25, 10)}, {0, 1},
         {{{15200, 4400}, {15200, 5600}, {9800, 5600}, {9800, 4400}}}},
        {"given the other way round", {square(15, 0, 25, 10), a}, {1, 0},
         {{{15200, 4400}, {15200, 5600}, {9800, 5600}, {9800, 4400}}}},
        {"stacked", {a, square(0, 15, 10, 25)}, {0, 1},
         {{{4400, 9800}, {5600, 9800}, {5600, 15200}, {4400, 15200}}}},
        {"same piece", {a, square(15, 0, 25, 10)}, {3, 3}, {}},
        {"no pieces", {a, square(15, 0, 25, 10)}, {}, {}},
        // 70.4 mm between the shrunk outlines: more than 60 mm and more than half the
        // neighbour's shrunk width (4.8 mm).
        {"70 mm gap", {a, square(80, 0, 90, 10)}, {0, 1}, {}},
        // Half of a 150 mm wide neighbour's shrunk width is 74.8 mm: the same gap is taken.
        // The wide part's search back passes the small one over (70.4 mm is more than half
        // of its 9.6 mm), so the bridge comes from the small part.
        {"70 mm gap to a wide part", {a, square(80, -70, 230, 80)}, {0, 1},
         {{{80200, 4400}, {80200, 5600}, {9800, 5600}, {9800, 4400}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IntPaths bridges;
        EXPECT_TRUE(sortAndNestContours(1.0f, c.paths, c.pieces, bridges));
        ASSERT_EQ(bridges.size(), c.bridges.size());
        for (std::size_t k = 0; k < bridges.size(); ++k) {
            EXPECT_TRUE(sameCycle(bridges[k], c.bridges[k]));
            EXPECT_GT(areaMm2(bridges[k]), 0.0) << "clockwise bridge";
        }
    }
}

TEST(SupportBridges, EveryBridgeRunsCounterClockwise) {
    // A centre square with a neighbour on each side, on four pieces, and a slanted part: the
    // cut points come out in every order.
    const IntPaths paths{square(20, 20, 30, 30), square(5, 22, 15, 28), square(35, 21, 45, 29),
                         square(21, 35, 29, 45), square(22, 5, 28, 15)};
    IntPaths bridges;
    sortAndNestContours(1.0f, paths, {0, 1, 2, 3, 4}, bridges);
    EXPECT_EQ(bridges.size(), 4u);
    IntPath slanted{{40000, 0}, {50000, 0}, {60000, 20000}, {50000, 20000}};
    IntPaths withSlant{square(20, 2, 30, 12), slanted};
    sortAndNestContours(1.0f, withSlant, {0, 1}, bridges);
    EXPECT_EQ(bridges.size(), 5u);
    for (const IntPath& b : bridges) {
        EXPECT_EQ(b.size(), 4u);
        EXPECT_GT(areaMm2(b), 0.0);
    }
}

TEST(SupportBridges, PiecesFollowTheBasePathsNotTheShrunkPositions) {
    // The tiny square vanishes when shrunk, so the shrunk list is one shorter and its
    // positions no longer match the caller's list.
    const IntPath tiny = square(40, 40, 40.3, 40.3);
    const IntPath left = square(0, 0, 10, 10), right = square(15, 0, 25, 10);
    struct Case {
        const char* what;
        IntPaths paths;
        std::vector<std::int32_t> pieces;
        std::size_t bridges;
    } cases[] = {
        {"left and right on one piece", {tiny, left, right}, {7, 0, 0}, 0},
        {"left and right on two pieces", {tiny, left, right}, {0, 0, 1}, 1},
        // A list shorter than the paths: entries it lacks mean no bridge, never a throw.
        {"short list", {left, right}, {0}, 0},
        {"short list, other order", {right, left, tiny}, {0, 1}, 1},
        // Shrinking cuts the 0.3 mm neck of the dumbbell: three shrunk paths against two
        // entries. The halves share a piece; the square above the left half gets its bridge.
        {"split by shrinking",
         {IntPath{{0, 0}, {10000, 0}, {10000, 4850}, {15000, 4850}, {15000, 0}, {25000, 0}, {25000, 10000},
                  {15000, 10000}, {15000, 5150}, {10000, 5150}, {10000, 10000}, {0, 10000}},
          square(0, 15, 10, 25)},
         {0, 1}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IntPaths bridges;
        EXPECT_NO_THROW(sortAndNestContours(1.0f, c.paths, c.pieces, bridges));
        EXPECT_EQ(bridges.size(), c.bridges);
    }
    // The mapping itself: each shrunk path takes the entry of the outline it came from; a
    // hole keeps its own entry even where it lies close to an outer outline.
    const IntPaths base{square(0, 0, 20, 20), square(5, 5, 15, 15), square(30, 0, 40, 10)};
    IntPaths withHole = base;
    std::reverse(withHole[1].begin(), withHole[1].end());
    const IntPaths shrunk = offsetPaths(withHole, -200.0f, 0.05f);
    ASSERT_EQ(shrunk.size(), 3u);
    const auto pieces = shrunkPathPieces(withHole, shrunk, {4, 5, 6});
    ASSERT_EQ(pieces.size(), 3u);
    for (std::size_t s = 0; s < shrunk.size(); ++s) {
        const double area = areaMm2(shrunk[s]);
        const std::int32_t expect = area < 0 ? 5 : (shrunk[s][0].X > 25000 ? 6 : 4);
        EXPECT_EQ(pieces[s], expect) << s;
    }
    EXPECT_TRUE(shrunkPathPieces(withHole, shrunk, {}).empty());
    EXPECT_EQ(shrunkPathPieces(withHole, shrunk, {4}).size(), 3u);
}

TEST(SupportBridges, SolidIsAClosedStripBodyOnTheBed) {
    BodyMesh mesh;
    BodySection section;
    section.pathPieces = {9};
    const IntPaths paths{square(0, 0, 10, 10), square(15, 0, 25, 10), square(0, 15, 10, 25)};
    ASSERT_TRUE(contoursToSolid(1.0f, paths, {0, 1, 2}, mesh, section));
    ASSERT_EQ(section.paths.size(), 2u);
    EXPECT_EQ(section.pathCount, 2);
    EXPECT_EQ(section.kind, 0);
    EXPECT_EQ(section.z0, 0.0f);
    EXPECT_EQ(section.z1, 0.0f);
    EXPECT_EQ(section.pathPieces, std::vector<std::int32_t>{9});  // left as it was

    auto body = testkit::auditClosedBody(mesh, 2, 0.0f, kSupportHeight);
    EXPECT_TRUE(body.ok) << body.message;
    auto topo = testkit::auditTopology(mesh);
    EXPECT_TRUE(topo.ok) << topo.message;
    // Each strip is 1.2 x 5.4 mm and 0.2 mm high.
    EXPECT_NEAR(body.volume, 2 * 1.2 * 5.4 * 0.2, 1e-3);
    ClipperLib::Paths region;
    ASSERT_TRUE(testkit::sliceRegion(testkit::soupOf(mesh), 0.1f, region));
    EXPECT_LT(testkit::xorArea(region, testkit::ringRegion(section.paths, {})), 1e-3);
}

TEST(SupportBridges, CrossingBridgesMakeOneBody) {
    // Four parts around an empty middle: the bridges left-right and top-bottom cross.
    const IntPaths paths{square(0, 8, 6, 12), square(14, 8, 20, 12), square(8, 14, 12, 20), square(8, 0, 12, 6)};
    BodyMesh mesh;
    BodySection section;
    ASSERT_TRUE(contoursToSolid(1.0f, paths, {0, 1, 2, 3}, mesh, section));
    ASSERT_EQ(section.paths.size(), 2u);
    auto body = testkit::auditClosedBody(mesh, 1, 0.0f, kSupportHeight);
    EXPECT_TRUE(body.ok) << body.message;
    // Two strips of 8.4 x 1.2 mm sharing a 1.2 mm square.
    EXPECT_NEAR(body.volume, (2 * 8.4 * 1.2 - 1.2 * 1.2) * 0.2, 1e-3);
}

TEST(SupportBridges, FewerThanTwoPathsOrNoBridge) {
    BodyMesh mesh;
    mesh.vertices.resize(3);
    mesh.faces.resize(1);
    mesh.faces[0].vertices[0] = 0;
    mesh.faces[0].vertices[1] = 1;
    mesh.faces[0].vertices[2] = 2;
    BodySection section;
    section.kind = 1;
    section.paths = {square(0, 0, 1, 1)};
    EXPECT_FALSE(contoursToSolid(1.0f, {square(0, 0, 10, 10)}, {0}, mesh, section));
    EXPECT_EQ(mesh.faces.size(), 1u);  // untouched
    EXPECT_EQ(section.kind, 1);
    EXPECT_EQ(section.paths.size(), 1u);

    // Two paths without a bridge: true, an empty section and a mesh without faces.
    EXPECT_TRUE(contoursToSolid(1.0f, {square(0, 0, 10, 10), square(15, 0, 25, 10)}, {0, 0}, mesh, section));
    EXPECT_TRUE(mesh.faces.empty());
    EXPECT_EQ(section.kind, 0);
    EXPECT_TRUE(section.paths.empty());
    EXPECT_EQ(section.pathCount, 0);
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/polygon_ops.h"
#include "geometry/triangulate.h"
#include "geometry/units.h"

using namespace qv;

namespace {

// Counter-clockwise rectangle in path units.
IntPath rect(ClipperLib::cInt x0, ClipperLib::cInt y0, ClipperLib::cInt x1, ClipperLib::cInt y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

IntPath reversed(IntPath p) {
    std::reverse(p.begin(), p.end());
    return p;
}

double totalArea(const IntPaths& paths) {
    double a = 0;
    for (const IntPath& p : paths) a += ClipperLib::Area(p);
    return a;
}

struct Box {
    ClipperLib::cInt minX, minY, maxX, maxY;
    bool operator==(const Box&) const = default;
};

Box boundsOf(const IntPaths& paths) {
    Box b{std::numeric_limits<ClipperLib::cInt>::max(), std::numeric_limits<ClipperLib::cInt>::max(),
          std::numeric_limits<ClipperLib::cInt>::min(), std::numeric_limits<ClipperLib::cInt>::min()};
    for (const IntPath& p : paths) {
        for (const IntPoint& q : p) {
            b.minX = std::min(b.minX, q.X);
            b.minY = std::min(b.minY, q.Y);
            b.maxX = std::max(b.maxX, q.X);
            b.maxY = std::max(b.maxY, q.Y);
        }
    }
    return b;
}

// A circle as a polygon of n points (counter-clockwise).
IntPath circle(double cx, double cy, double r, int n) {
    IntPath p;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        p.emplace_back(std::llround(cx + r * std::cos(a)), std::llround(cy + r * std::sin(a)));
    }
    return p;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Union and offset

TEST(PolygonUnion, EvenOddRuleAndOrientationOfResults) {
    // Outer given clockwise, holes counter-clockwise: the result must still come back with
    // outer paths counter-clockwise and holes clockwise.
    const IntPaths letterB = {reversed(rect(0, 0, 10000, 20000)), rect(2000, 2000, 8000, 8000),
                              rect(2000, 12000, 8000, 18000)};
    IntPaths out;
    ASSERT_TRUE(unionOffsetPaths(letterB, out, 0.0f));
    ASSERT_EQ(out.size(), 3u);
    int outers = 0, holes = 0;
    const std::vector<Contour> contours = contoursFromPaths(out);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double a = ClipperLib::Area(out[i]);
        if (a > 0) {
            ++outers;
            EXPECT_DOUBLE_EQ(a, 10000.0 * 20000.0);
        } else {
            ++holes;
            EXPECT_DOUBLE_EQ(a, -6000.0 * 6000.0);
        }
        EXPECT_EQ(isHoleContour(contours[i]), a < 0);
    }
    EXPECT_EQ(outers, 1);
    EXPECT_EQ(holes, 2);

    // Two overlapping squares: the overlap is covered twice and drops out.
    ASSERT_TRUE(unionOffsetPaths({rect(0, 0, 10000, 10000), rect(5000, 5000, 15000, 15000)}, out, -0.0f));
    EXPECT_DOUBLE_EQ(totalArea(out), 2 * 100e6 - 2 * 25e6);

    // Collinear points vanish in the union (and the cleaning).
    const IntPath withMidpoints = {{0, 0}, {5000, 0}, {10000, 0}, {10000, 5000}, {10000, 10000}, {0, 10000}};
    ASSERT_TRUE(unionOffsetPaths({withMidpoints}, out, 0.0f));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 4u);
}

TEST(PolygonUnion, DeltaThresholdAndOffsets) {
    const IntPaths square = {rect(0, 0, 10000, 10000)};
    struct Case {
        float deltaMm;
        Box bounds;
    } cases[] = {
        {0.0001f, {0, 0, 10000, 10000}},     // single-precision 0.0001 lies below the double: pure union
        {0.0002f, {0, 0, 10000, 10000}},     // offset by trunc(0.2) = 0 units
        {0.001f, {-1, -1, 10001, 10001}},     // one unit
        {-0.0019f, {1, 1, 9999, 9999}},       // truncated toward zero: -1 unit
        {1.0f, {-1000, -1000, 11000, 11000}},
        {-1.0f, {1000, 1000, 9000, 9000}},
    };
    for (const Case& c : cases) {
        IntPaths out;
        ASSERT_TRUE(unionOffsetPaths(square, out, c.deltaMm)) << c.deltaMm;
        EXPECT_EQ(boundsOf(out), c.bounds) << c.deltaMm;
    }

    // Growing by 1 mm with round joins: 100 + 4 * 10 + pi mm^2, a little less because the
    // arcs are polygons and the cleaning (0.05 mm) thins them out further.
    IntPaths out;
    ASSERT_TRUE(unionOffsetPaths(square, out, 1.0f));
    EXPECT_LT(totalArea(out) / 1e6, 140.0 + M_PI);
    EXPECT_NEAR(totalArea(out) / 1e6, 140.0 + M_PI, 0.1);
    EXPECT_GT(out[0].size(), 8u);

    // An inset that consumes everything, and empty input, give nothing.
    EXPECT_FALSE(unionOffsetPaths(square, out, -6.0f));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(unionOffsetPaths({}, out, 0.0f));
    EXPECT_TRUE(out.empty());
}

TEST(PolygonUnion, NonFiniteDeltaGivesEmptyResult) {
    // These would otherwise reach Clipper's integer rounding (NaN) or a near-endless round
    // join (infinity).
    for (float d : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
        IntPaths out = {rect(0, 0, 1, 1)};
        EXPECT_FALSE(unionOffsetPaths({rect(0, 0, 10000, 10000)}, out, d));
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(offsetPaths({rect(0, 0, 10000, 10000)}, d, 0.05f).empty());
        EXPECT_TRUE(offsetPathsMm({rect(0, 0, 10000, 10000)}, d).empty());
    }
}

TEST(PolygonUnion, CoordinatesClipperRefusesGiveEmptyResult) {
    const ClipperLib::cInt huge = std::numeric_limits<ClipperLib::cInt>::max() - 10;
    IntPaths out;
    EXPECT_FALSE(unionOffsetPaths({rect(0, 0, huge, huge)}, out, 0.0f));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(unitePaths({rect(0, 0, huge, huge)}, {}).empty());
    EXPECT_TRUE(unionToContours({rect(0, 0, huge, huge)}, {}).empty());
    EXPECT_TRUE(uniteKeepingPoints({rect(0, 0, huge, huge)}).empty());
    EXPECT_TRUE(intersectPaths({rect(0, 0, huge, huge)}, {rect(0, 0, 10, 10)}).empty());
    EXPECT_TRUE(outlinePieces({rect(0, 0, huge, huge)}).empty());
}

namespace {

// Distance from q to the nearest edge of the closed paths (path units).
double distanceToPaths(double qx, double qy, const IntPaths& paths) {
    double best = std::numeric_limits<double>::infinity();
    for (const IntPath& p : paths)
        for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            const double ax = static_cast<double>(p[j].X), ay = static_cast<double>(p[j].Y);
            const double dx = static_cast<double>(p[i].X) - ax, dy = static_cast<double>(p[i].Y) - ay;
            const double len2 = dx * dx + dy * dy;
            const double t = len2 > 0 ? std::clamp(((qx - ax) * dx + (qy - ay) * dy) / len2, 0.0, 1.0) : 0.0;
            best = std::min(best, std::hypot(qx - (ax + t * dx), qy - (ay + t * dy)));
        }
    return best;
}

}  // namespace

// The round joins drawn to a coarser arc tolerance: every point still lies on the offset
// (its distance from the outline, to the unit), every edge stays within the tolerance of
// it (2.25 times it where a join's count of steps rounds down from one and a half to one),
// and the coarse joins really are coarser than the fine ones. The outline has convex
// corners of 90 and about 27 degrees (joins) and a concave one (no join).
TEST(PolygonOffset, RoundJoinsLieWithinTheirArcTolerance) {
    const IntPaths outline = {{{0, 0}, {10000, 0}, {10000, 4000}, {4000, 4000}, {4000, 10000}, {2000, 14000},
                               {0, 10000}}};
    struct Case {
        double delta;  // path units
        double tolerance;
    } cases[] = {{2000, kFineArcTolerance}, {2000, 10.0}, {-600, 10.0}, {4600, 10.0}, {300, 10.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("delta " + std::to_string(c.delta) + " tolerance " + std::to_string(c.tolerance));
        const IntPaths raw = roundOffset(outline, c.delta, c.tolerance);
        ASSERT_FALSE(raw.empty());
        const double want = std::fabs(c.delta);
        double deepest = 0.0;  // how far the edges' midpoints lie inside the true offset
        for (const IntPath& p : raw)
            for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
                EXPECT_NEAR(distanceToPaths(static_cast<double>(p[i].X), static_cast<double>(p[i].Y), outline), want,
                            1.5);
                const double mx = 0.5 * static_cast<double>(p[i].X + p[j].X);
                const double my = 0.5 * static_cast<double>(p[i].Y + p[j].Y);
                deepest = std::max(deepest, want - distanceToPaths(mx, my, outline));
            }
        EXPECT_LE(deepest, 2.25 * c.tolerance + 1.0);
        if (c.delta > 1000 && c.tolerance > kFineArcTolerance) {
            EXPECT_GT(deepest, 2.25 * kFineArcTolerance + 1.0);
        }

        // Cleaned as the slices of a bulge are: the points kept still lie on the offset, and
        // the area is the fine offset's within a few hundredths of a per cent.
        IntPaths coarse, fine;
        ASSERT_TRUE(offsetUnitedPaths(outline, coarse, static_cast<float>(c.delta / 1000.0), c.tolerance));
        ASSERT_TRUE(offsetUnitedPaths(outline, fine, static_cast<float>(c.delta / 1000.0)));
        for (const IntPath& p : coarse)
            for (const IntPoint& q : p)
                EXPECT_NEAR(distanceToPaths(static_cast<double>(q.X), static_cast<double>(q.Y), outline), want, 1.5);
        EXPECT_NEAR(totalArea(coarse), totalArea(fine), 3e-4 * totalArea(fine));
    }
}

TEST(PolygonOffset, CleansWithGivenDistanceAndDropsConsumedPaths) {
    const IntPaths shapes = {circle(0, 0, 20000, 2000), rect(50000, 0, 50300, 300)};

    // Clean distance 0 leaves Clipper's own offset untouched.
    ClipperLib::ClipperOffset co(2.0, 0.25);
    co.AddPaths(shapes, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    IntPaths raw;
    co.Execute(raw, -100.0);
    IntPaths out = offsetPaths(shapes, -100.0f, 0.0f);
    EXPECT_EQ(out, raw);

    // Cleaning at 0.05 mm keeps the shape (within the cleaning tolerance) with fewer points.
    out = offsetPaths(shapes, -100.0f, 0.05f);
    ASSERT_EQ(out.size(), 2u);
    std::size_t rawPoints = 0, cleanPoints = 0;
    for (const IntPath& p : raw) rawPoints += p.size();
    for (const IntPath& p : out) cleanPoints += p.size();
    EXPECT_LT(cleanPoints, rawPoints);
    EXPECT_NEAR(totalArea(out), totalArea(raw), 0.002 * totalArea(raw));

    // The small square is consumed by a 0.2 mm inset; the circle stays.
    out = offsetPaths(shapes, -200.0f, 0.05f);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_GT(ClipperLib::Area(out[0]), 0.0);

    // Assigned back to its own input works too.
    IntPaths inPlace = shapes;
    inPlace = offsetPaths(inPlace, -200.0f, 0.05f);
    EXPECT_EQ(inPlace, out);
}

// A stroke a hair wider than twice the inset, its sides almost parallel (the arm of a serif
// "k" at an em of 50 mm): Clipper's offset leaves the two inset sides micrometres apart and,
// rounded to whole units, one of its points across the other side. The offset parts there
// instead, so that a ring between the outline and the inset triangulates whole.
TEST(PolygonOffset, AnInsetNeverCrossesItselfWhereAStrokeNearlyRunsOut) {
    const IntPaths arm = {{{10253, 9960}, {13793, 13256}, {29199, 25952}, {21191, 23339}, {10253, 13256},
                           {5761, 35400}, {1708, 0}}};
    const IntPaths raw = roundOffset(arm, -1200.0);
    ASSERT_TRUE(pathsTouch(raw)) << "the outline no longer shows the rounding crossing";
    const IntPaths inset = offsetPaths(arm, -1200.0f, 0.05f);
    ASSERT_FALSE(inset.empty());
    EXPECT_FALSE(pathsTouch(inset));
    EXPECT_NEAR(totalArea(inset), totalArea(raw), 0.005 * totalArea(raw));

    const std::vector<Contour> ring = unionToContours(arm, inset);
    double area = 0.0;
    for (const Contour& c : ring)
        for (std::size_t i = 0; i < c.size(); ++i) {
            const Vec2& a = c[i];
            const Vec2& b = c[(i + 1) % c.size()];
            area += 0.5 * (static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y);
        }
    BodyMesh mesh;
    ASSERT_TRUE(triangulateContours(ring, mesh, kCapSwitches));
    double covered = 0.0;
    for (const MeshFace& f : mesh.faces) {
        const Vec3& a = mesh.vertices[f.vertices[0]].position;
        const Vec3& b = mesh.vertices[f.vertices[1]].position;
        const Vec3& c = mesh.vertices[f.vertices[2]].position;
        covered += 0.5 * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    }
    EXPECT_NEAR(covered, area, 1e-3 * area);
}

TEST(PolygonOffset, MillimetreHelperTruncatesLikeTheUnitConversion) {
    const IntPaths square = {rect(0, 0, 10000, 10000)};
    struct Case {
        float mm;
        float units;
    } cases[] = {{1.5f, 1500.0f}, {-0.25f, -250.0f}, {0.0019f, 1.0f}, {-0.0019f, -1.0f}, {0.0004f, 0.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(offsetPathsMm(square, c.mm), offsetPaths(square, c.units, 0.05f)) << c.mm;
    }
}

// ---------------------------------------------------------------------------------------
// unionToContours

TEST(PolygonUnionToContours, UnitesBothSetsEvenOddIntoMillimetreContours) {
    // The overlap of a and b is covered twice and drops out.
    const IntPaths a = {rect(0, 0, 10000, 10000)}, b = {rect(5000, 5000, 15000, 15000)};
    const IntPaths united = unitePaths(a, b);
    std::vector<Contour> out = unionToContours(a, b);
    EXPECT_DOUBLE_EQ(totalArea(united), 150e6);
    ASSERT_EQ(out.size(), united.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i].size(), united[i].size());
        for (std::size_t k = 0; k < out[i].size(); ++k) {
            EXPECT_EQ(out[i][k], Vec2(pathUnitsToMm(united[i][k].X), pathUnitsToMm(united[i][k].Y)));
        }
    }

    // Outline and inset: the ring between them, one outer contour and one hole.
    out = unionToContours({rect(0, 0, 10000, 10000)}, {rect(1000, 1000, 9000, 9000)});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NE(isHoleContour(out[0]), isHoleContour(out[1]));
    EXPECT_EQ(contoursBounds(out), Vec4(0, 0, 10, 10));
}

TEST(PolygonUnionToContours, DropsThreePointSlivers) {
    struct Case {
        IntPath tri;
        bool kept;
        const char* what;
    } cases[] = {
        {{{0, 0}, {100, 0}, {0, 40}}, false, "twice-area 0.004 mm^2"},
        {{{0, 0}, {100, 0}, {0, 60}}, true, "twice-area 0.006 mm^2, right angle"},
        {{{0, 0}, {1000, 0}, {0, 1000}}, true, "large triangle"},
        {{{0, 0}, {2000, 0}, {-1992, 174}}, true, "175 degrees but twice-area above 0.05 mm^2"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(unitePaths({c.tri}, {}).size(), 1u) << c.what;
        EXPECT_EQ(unionToContours({c.tri}, {}).size(), c.kept ? 1u : 0u) << c.what;
    }

    // Twice-area about 0.025 mm^2 with a 171 degree apex: dropped when the apex is the
    // contour's first or second point, kept when it is the third (that angle is not
    // examined). Where Clipper starts the result depends on the triangle's direction, so
    // several directions are tried and the apex is looked up in the result.
    bool sawKept = false, sawDropped = false;
    for (int deg = 0; deg < 360; deg += 5) {
        const double r0 = deg * M_PI / 180, a = 171.0 * M_PI / 180;
        const IntPath tri = {{5000, 5000},
                             {5000 + std::llround(400 * std::cos(r0)), 5000 + std::llround(400 * std::sin(r0))},
                             {5000 + std::llround(400 * std::cos(r0 + a)), 5000 + std::llround(400 * std::sin(r0 + a))}};
        const IntPaths united = unitePaths({tri}, {});
        const std::vector<Contour> out = unionToContours({tri}, {});
        ASSERT_EQ(united.size(), 1u);
        ASSERT_EQ(united[0].size(), 3u);
        const auto apex = std::find(united[0].begin(), united[0].end(), IntPoint(5000, 5000)) - united[0].begin();
        const bool kept = apex == 2;
        EXPECT_EQ(out.size(), kept ? 1u : 0u) << deg;
        (kept ? sawKept : sawDropped) = true;
    }
    EXPECT_TRUE(sawKept);
    EXPECT_TRUE(sawDropped);

    // With a 169 degree apex the same triangles stay wherever the apex lands.
    for (int deg = 0; deg < 360; deg += 15) {
        const double r0 = deg * M_PI / 180, a = 169.0 * M_PI / 180;
        const IntPath tri = {{5000, 5000},
                             {5000 + std::llround(400 * std::cos(r0)), 5000 + std::llround(400 * std::sin(r0))},
                             {5000 + std::llround(400 * std::cos(r0 + a)), 5000 + std::llround(400 * std::sin(r0 + a))}};
        EXPECT_EQ(unionToContours({tri}, {}).size(), 1u) << deg;
    }
}

TEST(PolygonSliverPath, AgreesWithWhatTheUnionLeavesOut) {
    // Whatever point the union starts a triangle at, a path it leaves out is a sliver path.
    for (int deg = 0; deg < 360; deg += 5) {
        for (double apexDeg : {171.0, 169.0, 175.0}) {
            const double r0 = deg * M_PI / 180, a = apexDeg * M_PI / 180;
            const IntPath tri = {{5000, 5000},
                                 {5000 + std::llround(400 * std::cos(r0)), 5000 + std::llround(400 * std::sin(r0))},
                                 {5000 + std::llround(400 * std::cos(r0 + a)), 5000 + std::llround(400 * std::sin(r0 + a))}};
            if (unionToContours({tri}, {}).empty()) {
                EXPECT_TRUE(isSliverPath(tri)) << deg << " " << apexDeg;
            }
        }
    }
    EXPECT_FALSE(isSliverPath({{0, 0}, {1000, 0}, {0, 1000}}));
    EXPECT_FALSE(isSliverPath(rect(0, 0, 10, 10)));  // four points: never
    EXPECT_TRUE(isSliverPath({{0, 0}, {100, 0}, {0, 40}}));
}

TEST(PolygonPathsTouch, WithinAndBetweenLists) {
    const IntPath square = rect(0, 0, 10000, 10000);
    struct Case {
        const char* what;
        IntPaths paths;
        bool touch;
    } cases[] = {
        {"one square", {square}, false},
        {"square with a hole", {square, reversed(rect(2000, 2000, 8000, 8000))}, false},
        {"two squares apart", {square, rect(12000, 0, 20000, 10000)}, false},
        {"straight on through a corner", {{{0, 0}, {5000, 0}, {10000, 0}, {10000, 10000}}}, false},
        {"two squares sharing a corner", {square, rect(10000, 10000, 20000, 20000)}, true},
        {"a corner on the other's edge", {square, {{10000, 5000}, {20000, 0}, {20000, 10000}}}, true},
        {"edges along one another", {square, rect(10000, 2000, 20000, 8000)}, true},
        {"a hole touching its outline", {square, reversed(rect(0, 2000, 8000, 8000))}, true},
        {"crossing squares", {square, rect(5000, 5000, 15000, 15000)}, true},
        {"a loop crossing itself", {{{0, 0}, {10000, 10000}, {10000, 0}, {0, 10000}}}, true},
        {"a spike folding back", {{{0, 0}, {10000, 0}, {10000, 10000}, {10000, 4000}, {0, 10000}}}, true},
        {"a point visited twice", {{{0, 0}, {10000, 0}, {5000, 5000}, {10000, 10000}, {0, 10000}, {5000, 5000}}}, true},
        {"two points only are not looked at", {square, {{0, 0}, {10000, 10000}}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(pathsTouch(c.paths), c.touch) << c.what;

    // Between two lists only: a list touching itself is not looked at.
    const IntPaths touching{square, rect(10000, 0, 20000, 10000)};
    struct Pair {
        const char* what;
        IntPaths a, b;
        bool cross;
    } pairs[] = {
        {"nested", {square}, {rect(2000, 2000, 8000, 8000)}, false},
        {"apart", {square}, {rect(12000, 0, 20000, 10000)}, false},
        {"a shared corner", {square}, {rect(10000, 10000, 20000, 20000)}, true},
        {"crossing", {square}, {rect(5000, 5000, 15000, 15000)}, true},
        {"a point on an edge", {square}, {{{5000, 10000}, {6000, 12000}, {4000, 12000}}}, true},
        {"edges along one another only", {square}, {rect(10000, 2000, 20000, 8000)}, true},
        {"each list touching itself", touching, {rect(30000, 0, 31000, 1000)}, false},
    };
    // Either way round: the answer does not depend on which list starts further left.
    for (const Pair& c : pairs) {
        EXPECT_EQ(pathsCross(c.a, c.b), c.cross) << c.what;
        EXPECT_EQ(pathsCross(c.b, c.a), c.cross) << c.what << ", the other way round";
    }
}

// ---------------------------------------------------------------------------------------
// Union keeping points, intersection, pieces, area

TEST(PolygonUniteKeepingPoints, KeepsThePointsOfStraightRunsThatAnOrdinaryUnionDrops) {
    // A square with a point half way along two of its sides.
    const IntPath withMidpoints = {{0, 0}, {5000, 0}, {10000, 0}, {10000, 5000}, {10000, 10000}, {0, 10000}};
    ASSERT_EQ(unitePaths({withMidpoints}).at(0).size(), 4u);
    const IntPaths kept = uniteKeepingPoints({withMidpoints});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].size(), 6u);
    for (const IntPoint& p : withMidpoints)
        EXPECT_NE(std::find(kept[0].begin(), kept[0].end(), p), kept[0].end()) << p.X << ", " << p.Y;
    EXPECT_DOUBLE_EQ(totalArea(kept), 100e6);

    // Two lists: an outline and an inset with a point on a straight run give the ring
    // between them, the inset's point kept and the hole turned clockwise.
    const IntPath inset = {{2000, 2000}, {8000, 2000}, {8000, 5000}, {8000, 8000}, {2000, 8000}};
    const IntPaths ring = uniteKeepingPoints({rect(0, 0, 10000, 10000)}, {inset});
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_DOUBLE_EQ(totalArea(ring), 100e6 - 36e6);
    const IntPath& hole = ClipperLib::Area(ring[0]) < 0 ? ring[0] : ring[1];
    EXPECT_EQ(hole.size(), 5u);
    EXPECT_NE(std::find(hole.begin(), hole.end(), IntPoint(8000, 5000)), hole.end());

    // Under the even-odd rule, as every union here: the overlap drops out.
    const IntPaths a = {rect(0, 0, 10000, 10000)}, b = {rect(5000, 5000, 15000, 15000)};
    EXPECT_DOUBLE_EQ(totalArea(uniteKeepingPoints(a, b)), totalArea(unitePaths(a, b)));
    EXPECT_DOUBLE_EQ(totalArea(uniteKeepingPoints(a, b)), 150e6);
}

TEST(PolygonIntersectPaths, TheRegionBothEnclose) {
    struct Case {
        IntPaths a, b;
        double area;
        const char* what;
    } cases[] = {
        {{rect(0, 0, 10000, 10000)}, {rect(5000, 5000, 15000, 15000)}, 25e6, "overlapping squares"},
        {{rect(0, 0, 10000, 10000)}, {rect(20000, 0, 30000, 10000)}, 0.0, "apart"},
        // A ring (even-odd: the inner square is its hole, whichever way it runs) cut by a
        // bar across it: the bar's two ends on the ring.
        {{rect(0, 0, 10000, 10000), rect(2000, 2000, 8000, 8000)}, {rect(-1000, 4000, 11000, 6000)}, 2 * 2000.0 * 2000,
         "ring and bar"},
        {{rect(0, 0, 10000, 10000), reversed(rect(2000, 2000, 8000, 8000))}, {rect(-1000, 4000, 11000, 6000)},
         2 * 2000.0 * 2000, "ring with a clockwise hole and bar"},
    };
    for (const Case& c : cases) {
        const IntPaths both = intersectPaths(c.a, c.b);
        EXPECT_DOUBLE_EQ(totalArea(both), c.area) << c.what;
        EXPECT_DOUBLE_EQ(totalArea(intersectPaths(c.b, c.a)), c.area) << c.what;
        if (c.area == 0.0) {
            EXPECT_TRUE(both.empty()) << c.what;
        }
    }
    const IntPaths overlap = intersectPaths({rect(0, 0, 10000, 10000)}, {rect(5000, 5000, 15000, 15000)});
    EXPECT_EQ(boundsOf(overlap), (Box{5000, 5000, 10000, 10000}));
}

TEST(PolygonOutlinePieces, EachOuterPathWithTheHolesRightInsideIt) {
    // An "O" with an island in its counter, and a dot beside it; given in any direction.
    const IntPaths outline = {reversed(rect(0, 0, 10000, 10000)), rect(2000, 2000, 8000, 8000),
                              rect(4000, 4000, 6000, 6000), reversed(rect(12000, 0, 14000, 2000))};
    const std::vector<IntPaths> pieces = outlinePieces(outline);
    ASSERT_EQ(pieces.size(), 3u);
    double sum = 0.0;
    std::vector<double> outerAreas;
    for (const IntPaths& piece : pieces) {
        ASSERT_FALSE(piece.empty());
        EXPECT_GT(ClipperLib::Area(piece[0]), 0.0);
        for (std::size_t k = 1; k < piece.size(); ++k) EXPECT_LT(ClipperLib::Area(piece[k]), 0.0);
        outerAreas.push_back(ClipperLib::Area(piece[0]));
        sum += totalArea(piece);
        if (piece.size() == 2) {
            EXPECT_DOUBLE_EQ(ClipperLib::Area(piece[0]), 100e6);
            EXPECT_DOUBLE_EQ(ClipperLib::Area(piece[1]), -36e6);
        }
    }
    std::sort(outerAreas.begin(), outerAreas.end());
    EXPECT_EQ(outerAreas, (std::vector<double>{4e6, 4e6, 100e6}));
    EXPECT_DOUBLE_EQ(sum, totalArea(unitePaths(outline)));
    EXPECT_TRUE(outlinePieces({}).empty());
}

TEST(PolygonPathArea, SignTellsOuterFromHole) {
    const IntPath square = rect(0, 0, 10000, 20000);
    EXPECT_DOUBLE_EQ(pathArea(square), 200e6);
    EXPECT_DOUBLE_EQ(pathArea(reversed(square)), -200e6);
    EXPECT_FALSE(isHolePath(square));
    EXPECT_TRUE(isHolePath(reversed(square)));
    // The same answer as the contour test in millimetres.
    const IntPath tri = {{0, 0}, {-3000, 7000}, {5000, 1000}};
    EXPECT_EQ(isHolePath(tri), isHoleContour(contoursFromPaths({tri})[0]));
    EXPECT_EQ(isHolePath(reversed(tri)), isHoleContour(contoursFromPaths({reversed(tri)})[0]));
    // No area: not a hole.
    const IntPath flat = {{0, 0}, {5000, 0}, {10000, 0}};
    EXPECT_DOUBLE_EQ(pathArea(flat), 0.0);
    EXPECT_FALSE(isHolePath(flat));
}

// ---------------------------------------------------------------------------------------
// cleanPath

TEST(PolygonCleanPath, Cases) {
    struct Case {
        const char* what;
        IntPath in;
        float distance;
        IntPath expect;
    } cases[] = {
        {"point 5 units after its predecessor (25 < 50)",
         {{0, 0}, {10000, 0}, {10003, 4}, {10000, 10000}, {0, 10000}},
         50.0f,
         {{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}}},
        {"collinear run on an edge",
         {{0, 0}, {2500, 0}, {5000, 0}, {7500, 0}, {10000, 0}, {10000, 10000}, {0, 10000}},
         50.0f,
         {{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}}},
        // Triangles with the fixed predecessor (0,0) add up: 2000 + 2000 < 5000 removes two
        // points, the third brings the sum to 6000 and is kept although its own triangle
        // (2000) is below the limit.
        {"area accumulates against the kept predecessor",
         {{0, 0}, {2000, 1}, {4000, 1}, {6000, 1}, {8000, 1}, {10000, 0}, {10000, 10000}, {0, 10000}},
         50.0f,
         {{0, 0}, {6000, 1}, {10000, 0}, {10000, 10000}, {0, 10000}}},
        // The last point is reached as cur when nothing before it was removed.
        {"collinear last point",
         {{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}, {0, 5000}},
         50.0f,
         {{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}}},
        {"one point, distance 1", {{7, 7}}, 1.0f, {}},
        {"two points, distance 1", {{0, 0}, {1000, 0}}, 1.0f, {}},
        {"two points, distance 50", {{0, 0}, {1000, 0}}, 50.0f, {}},
        {"distance 0 keeps duplicates and collinear points",
         {{0, 0}, {0, 0}, {5, 0}, {10, 0}, {10, 10}},
         0.0f,
         {{0, 0}, {0, 0}, {5, 0}, {10, 0}, {10, 10}}},
        {"distance 0, one point", {{7, 7}}, 0.0f, {{7, 7}}},
        {"nothing qualifies", {{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}}, 50.0f,
         {{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}}},
        {"small triangle cleans away", {{0, 0}, {60, 0}, {0, 60}}, 50.0f, {}},
        {"empty path", {}, 50.0f, {}},
        {"NaN distance removes nothing", {{0, 0}, {0, 0}, {10, 0}}, std::numeric_limits<float>::quiet_NaN(),
         {{0, 0}, {0, 0}, {10, 0}}},
        {"huge distance removes everything", {{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}}, 1e20f, {}},
        {"steeple distance 300 removes a 0.2 mm notch",
         {{0, 0}, {10000, 0}, {10000, 5000}, {9800, 5100}, {10000, 5200}, {10000, 10000}, {0, 10000}},
         300.0f,
         {{0, 0}, {10000, 0}, {10000, 5000}, {10000, 10000}, {0, 10000}}},
    };
    for (const Case& c : cases) {
        IntPath p = c.in;
        cleanPath(p, c.distance);
        EXPECT_EQ(p, c.expect) << c.what;
    }
}

TEST(PolygonCleanPath, UntouchedWhenNothingQualifiesAndSafeAtClipperRange) {
    IntPath p = circle(0, 0, 50000, 64);
    p.reserve(1000);
    const IntPath before = p;
    const auto* data = p.data();
    cleanPath(p, 50.0f);
    EXPECT_EQ(p, before);
    EXPECT_EQ(p.data(), data);
    EXPECT_EQ(p.capacity(), 1000u);

    // Cross products of coordinates near Clipper's limit overflow 64 bits; the cleaner must
    // neither wrap nor trap (UBSan) and still keeps a clean square.
    const ClipperLib::cInt big = 4000000000000000000LL;
    IntPath sq = {{-big, -big}, {0, -big}, {big, -big}, {big, big}, {-big, big}};
    cleanPath(sq, 50.0f);
    EXPECT_EQ(sq, (IntPath{{-big, -big}, {big, -big}, {big, big}, {-big, big}}));
}

// A square whose bottom side sags 20 micrometres into it between x = 3 and 7 mm (points
// the steeple's cleaning drops), and a spike from below whose tip lies 10 micrometres under
// the sag's deepest point: outside the square as drawn, inside it once the sag is cleaned
// into a straight side. Far off, a third piece with a dent the cleaning drops too.
TEST(PolygonCleanPathsApart, GivesBackPointsWhereTheCleaningWouldCross) {
    IntPath sagging = {{0, 0}};
    for (int i = 0; i <= 16; ++i) {
        const double x = 3000.0 + 250.0 * i;
        sagging.emplace_back(std::llround(x), std::llround(20.0 * std::sin(3.14159265358979 * (x - 3000.0) / 4000.0)));
    }
    for (const IntPoint p : {IntPoint{10000, 0}, IntPoint{10000, 10000}, IntPoint{0, 10000}}) sagging.push_back(p);
    const IntPath spike = {{4000, -3000}, {6000, -3000}, {5000, 10}};
    const IntPath dented = {{20000, 0}, {30000, 0}, {30000, 10000}, {25000, 9990}, {20000, 10000}};
    const IntPaths drawn = {sagging, spike, dented};
    ASSERT_FALSE(pathsTouch(drawn));
    IntPaths alone = drawn;
    for (IntPath& p : alone) cleanPath(p, 300.0f);
    ASSERT_TRUE(pathsTouch(alone)) << "the cleaning no longer moves the sag over the tip";

    IntPaths apart = drawn;
    cleanPathsApart(apart, 300.0f);
    ASSERT_EQ(apart.size(), 3u);
    EXPECT_FALSE(pathsTouch(apart));
    // The sag keeps its points over the tip; the spike and the far piece are cleaned as
    // they would be alone.
    EXPECT_NE(std::find(apart[0].begin(), apart[0].end(), IntPoint{5000, 20}), apart[0].end());
    EXPECT_LT(apart[0].size(), sagging.size());
    EXPECT_EQ(apart[1], alone[1]);
    EXPECT_EQ(apart[2], alone[2]);
    EXPECT_EQ(apart[2].size(), 4u);

    // Without the spike, the square is cleaned as cleanPath cleans it; a piece that cleans
    // away is dropped.
    IntPaths lone = {sagging, {{40000, 0}, {40060, 0}, {40000, 60}}};
    cleanPathsApart(lone, 300.0f);
    ASSERT_EQ(lone.size(), 1u);
    EXPECT_EQ(lone[0], alone[0]);
}

// ---------------------------------------------------------------------------------------
// Conversions

TEST(PolygonConversions, PathsAndContoursUseTheUnitHelpers) {
    const IntPaths paths = {{{1234567, -1}, {0, 999}, {-2500, 7}}, {}, {{1, 2}}};
    const std::vector<Contour> contours = contoursFromPaths(paths);
    ASSERT_EQ(contours.size(), 3u);
    EXPECT_EQ(contours[0], (Contour{{pathUnitsToMm(1234567), pathUnitsToMm(-1)}, {0.0f, pathUnitsToMm(999)},
                                    {pathUnitsToMm(-2500), pathUnitsToMm(7)}}));
    EXPECT_EQ(contours[0][0].x, 1234.567f);
    EXPECT_EQ(contours[0][2].x, -2.5f);
    EXPECT_TRUE(contours[1].empty());
    EXPECT_EQ(contours[2].size(), 1u);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const IntPaths back = pathsFromContours({{{1.5f, -1.0019f}, {nan, inf}, {-inf, 0.0009f}}, {}});
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], (IntPath{{1500, -1001}, {0, mmToPathUnits(inf)}, {mmToPathUnits(-inf), 0}}));
    EXPECT_TRUE(back[1].empty());
}

// A float that came from whole path units lands just under or over them when multiplied
// back: rounding finds the unit again where truncation can be one off.
TEST(PolygonConversions, RoundedUnitsFindTheWholeUnitAndStayInRange) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float mm;
        std::int64_t units;
    } cases[] = {
        {1.234f, 1234},          {pathUnitsToMm(1233), 1233},
        {-1.23456f, -1235},      {-0.0004f, 0},
        {2.0006f, 2001},         {0.0f, 0},
        {pathUnitsToMm(-987654), -987654},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {inf, static_cast<std::int64_t>(kMaxPathCoordinate)},
        {-inf, -static_cast<std::int64_t>(kMaxPathCoordinate)},
    };
    for (const Case& c : cases) EXPECT_EQ(mmToPathUnitsRounded(c.mm), c.units) << c.mm;
    // Every whole unit of a letter's range comes back from millimetres.
    for (std::int64_t u = -300000; u <= 300000; u += 7) ASSERT_EQ(mmToPathUnitsRounded(pathUnitsToMm(u)), u);
}

// ---------------------------------------------------------------------------------------
// resampleByMeanEdge

namespace {
float longestEdge(const Contour& c) {
    float m = 0;
    for (std::size_t i = 0; i < c.size(); ++i) m = std::max(m, c[i].distance(c[(i + 1) % c.size()]));
    return m;
}
}  // namespace

TEST(PolygonResampleByMeanEdge, CutsEdgesLongerThanTheStep) {

    // 10 mm square, four points: step = trunc(30 / 4 * 1000) / 2 = 3750; every edge
    // (the closing one too) is cut into two.
    std::vector<Contour> out = resampleByMeanEdge({rect(0, 0, 10000, 10000)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (Contour{{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {5, 10}, {0, 10}, {0, 5}}));

    // Eight or more points: the step is capped at 5 mm. A 100 mm square with midpoints has
    // 50 mm edges, each cut into ten.
    const IntPath big = {{0, 0}, {50000, 0}, {100000, 0}, {100000, 50000}, {100000, 100000}, {50000, 100000}, {0, 100000}, {0, 50000}};
    out = resampleByMeanEdge({big});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 80u);
    EXPECT_NEAR(longestEdge(out[0]), 5.0f, 1e-4f);

    // Fewer than eight points but uneven edges (10, 2, 10): step = min(5500, 5000); the
    // 10 mm edges are halved, the 2 mm edges stay.
    out = resampleByMeanEdge({rect(0, 0, 10000, 2000)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (Contour{{0, 0}, {5, 0}, {10, 0}, {10, 2}, {5, 2}, {0, 2}}));

    // An odd number of pieces is raised to the next even one.
    const IntPath tall = {{0, 0}, {1000, 0}, {2000, 0}, {3000, 0}, {4000, 0}, {5000, 0}, {6000, 0}, {6000, 15000}};
    out = resampleByMeanEdge({tall});
    ASSERT_EQ(out.size(), 1u);
    // mean = (6 + 15) / 8 mm (the closing edge is not counted) -> step 2625; the 15 mm
    // edge: w = 5 -> 6 pieces; the 16.155 mm closing edge: w = 6 -> 6 pieces.
    EXPECT_EQ(out[0].size(), 8u + 5u + 5u);
    EXPECT_EQ(out[0][7], Vec2(6, 2.5f));

    // Several paths: one contour each, same order.
    out = resampleByMeanEdge({rect(0, 0, 10000, 10000), rect(20000, 0, 30000, 10000)});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1][0], Vec2(20, 0));
}

TEST(PolygonResampleByMeanEdge, TinyAndEmptyInputIsSafe) {
    std::vector<Contour> out = resampleByMeanEdge({});
    EXPECT_TRUE(out.empty());

    // Only empty paths: no points, no step to derive.
    out = resampleByMeanEdge({{}, {}});
    EXPECT_TRUE(out.empty());

    // A letter smaller than a thousandth of a millimetre per edge: the mean gives step 0;
    // the step stays at one unit and nothing is divided by zero.
    out = resampleByMeanEdge({rect(0, 0, 1, 1)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 4u);

    // All points equal.
    out = resampleByMeanEdge({{{5, 5}, {5, 5}, {5, 5}}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 3u);

    // An empty path among real ones is skipped.
    out = resampleByMeanEdge({{}, rect(0, 0, 10000, 10000)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 8u);
}

// ---------------------------------------------------------------------------------------
// Extents and the enclosing contour

TEST(PolygonExtent, FromPathAndCopy) {
    const IntPath p = {{-3, -1}, {-3, -2}, {4, 10}, {4, 12}, {1, 12}, {0, -2}};
    const ContourExtent e(p, 7);
    EXPECT_EQ(e.index, 7);
    EXPECT_EQ(e.minX, -3);
    EXPECT_EQ(e.maxX, 4);
    EXPECT_EQ(e.minY, -2);
    EXPECT_EQ(e.maxY, 12);
    // Means truncate toward zero: (-1 + -2) / 2 = -1, (-3 + 0) / 2 = -1.
    EXPECT_EQ(e.extremePoints[0], IntPoint(-3, -1));
    EXPECT_EQ(e.extremePoints[1], IntPoint(4, 11));
    EXPECT_EQ(e.extremePoints[2], IntPoint(2, 12));
    EXPECT_EQ(e.extremePoints[3], IntPoint(-1, -2));
    EXPECT_FALSE(e.isEmpty());

    const ContourExtent shortPath(IntPath{{5, 5}, {6, 6}});
    EXPECT_EQ(shortPath.minX, 2147483647);
    EXPECT_EQ(shortPath.maxY, -2147483648LL);
    EXPECT_EQ(shortPath.maxX, -2147483648LL);
    EXPECT_EQ(shortPath.minY, 2147483647);
    EXPECT_EQ(shortPath.extremePoints[2], IntPoint(0, 0));
    EXPECT_TRUE(shortPath.isEmpty());

    ContourExtent a(p, 1);
    a.chosenBits[2] = {true, false, true};
    a.neighbourLists[1] = {4, 5};
    ContourExtent b;
    b = a;
    const ContourExtent c(a);
    a.chosenBits[2][0] = false;
    a.neighbourLists[1].push_back(6);
    EXPECT_EQ(b.chosenBits[2], (std::vector<bool>{true, false, true}));
    EXPECT_EQ(c.neighbourLists[1], (std::vector<std::int32_t>{4, 5}));
}

TEST(PolygonExtent, AreaOrderingNeverOverflows) {
    const ContourExtent empty;
    const ContourExtent flat(IntPath{{0, 0}, {5, 0}, {10, 0}});  // real extent, area 0
    const ContourExtent small(rect(0, 0, 10, 10));
    // (8e18)^2 wraps in 64 bits; the ordering must still see it as the largest.
    const ClipperLib::cInt big = 4000000000000000000LL;
    const ContourExtent huge(rect(-big, -big, big, big));
    // Width just below 2^64: even the difference does not fit a signed 64-bit value.
    const ContourExtent widest(rect(std::numeric_limits<ClipperLib::cInt>::min(), 0,
                                    std::numeric_limits<ClipperLib::cInt>::max(), 1));

    EXPECT_TRUE(extentAreaGreater(flat, empty));
    EXPECT_TRUE(extentAreaGreater(small, flat));
    EXPECT_TRUE(extentAreaGreater(huge, small));
    EXPECT_TRUE(extentAreaGreater(widest, small));
    EXPECT_FALSE(extentAreaGreater(small, huge));
    EXPECT_FALSE(extentAreaGreater(empty, ContourExtent{}));
    EXPECT_TRUE(extentAreaLess(empty, flat));
    EXPECT_TRUE(extentAreaLess(small, huge));

    EXPECT_EQ(findOuterContour({rect(-10, -10, 10, 10), rect(-big, -big, big, big)}), 1);
}

TEST(PolygonFindOuterContour, Cases) {
    struct Case {
        const char* what;
        IntPaths paths;
        int expect;
    } cases[] = {
        {"frame and hole", {rect(0, 0, 100, 100), reversed(rect(10, 10, 90, 90))}, 0},
        {"hole listed first", {reversed(rect(10, 10, 90, 90)), rect(0, 0, 100, 100)}, 1},
        {"frame and two holes", {rect(20, 20, 30, 30), rect(0, 0, 100, 100), rect(40, 40, 60, 60)}, 1},
        {"two disjoint squares", {rect(0, 0, 10, 10), rect(20, 0, 30, 10)}, -1},
        {"one path", {rect(0, 0, 10, 10)}, -1},
        {"no paths", {}, -1},
        {"equal extents", {rect(0, 0, 10, 10), reversed(rect(0, 0, 10, 10))}, -1},
        {"inner touches the frame's extent", {rect(0, 0, 100, 100), rect(0, 10, 50, 50)}, -1},
        {"short path does not block", {IntPath{{500, 500}, {501, 501}}, rect(0, 0, 100, 100), rect(10, 10, 20, 20)}, 1},
        {"only short paths", {IntPath{{1, 1}}, IntPath{{0, 0}, {5, 5}}}, -1},
        {"short path with a far frame", {rect(3000000000LL, 3000000000LL, 3000001000LL, 3000001000LL), IntPath{{1, 1}}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(findOuterContour(c.paths), c.expect) << c.what;
}

// ---------------------------------------------------------------------------------------
// Bounds and orientation

TEST(PolygonBounds, Cases) {
    constexpr float s = 2147483648.0f;
    EXPECT_EQ(contoursBounds({}), Vec4(0, 0, 0, 0));
    EXPECT_EQ(contoursBounds({Contour{}, Contour{}}), Vec4(s, s, -s, -s));
    EXPECT_EQ(contoursBounds({Contour{}, Contour{{1, -2}, {3, 4}}, Contour{{-5, 0}}}), Vec4(-5, -2, 3, 4));
    EXPECT_EQ(pointListBounds({}), Vec4(0, 0, 0, 0));
    EXPECT_EQ(pointListBounds({{1.5f, 2}}), Vec4(1.5f, 2, 1.5f, 2));
    EXPECT_EQ(pointListBounds({{1, -2}, {3, 4}, {-1, 0}}), Vec4(-1, -2, 3, 4));
}

TEST(PolygonIsHoleContour, AgreesWithClipperOrientation) {
    const Contour cw = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    Contour ccw = cw;
    std::reverse(ccw.begin(), ccw.end());
    EXPECT_TRUE(isHoleContour(cw));
    EXPECT_FALSE(isHoleContour(ccw));
    EXPECT_FALSE(isHoleContour({{0, 0}, {10, 0}}));
    EXPECT_FALSE(isHoleContour({}));

    // A wavy, non-convex outline in both directions against Clipper's orientation.
    IntPath wavy;
    for (int i = 0; i < 90; ++i) {
        const double a = 2 * M_PI * i / 90, r = 20000 + 6000 * std::sin(5 * a);
        wavy.emplace_back(std::llround(30000 + r * std::cos(a)), std::llround(-5000 + r * std::sin(a)));
    }
    for (const IntPath& p : {wavy, reversed(wavy)}) {
        EXPECT_EQ(isHoleContour(contoursFromPaths({p})[0]), !ClipperLib::Orientation(p));
        EXPECT_EQ(isHolePath(p), !ClipperLib::Orientation(p));
    }
}

// The mirror moves the integer outlines and the contours drawn from them by the same line,
// so a mirrored drawing still lies on its contours; twice is the drawing again.
TEST(PolygonMirror, OutlinesAndContoursStayTogetherAndTwiceIsTheDrawing) {
    std::vector<IntPaths> outlines{{rect(1000, 2000, 4000, 10500)}};
    std::vector<Contour> contours = contoursFromPaths(outlines[0]);
    const Vec4 box = contoursBounds(contours);
    ASSERT_FLOAT_EQ(box.y, 2.0f);
    ASSERT_FLOAT_EQ(box.w, 10.5f);

    std::vector<IntPaths> mirrored = outlines;
    std::vector<Contour> mirroredContours = contours;
    mirrorTopToBottom(mirrored, mirroredContours, box.y, box.w);
    // The same box: the mirror line is its middle.
    const Vec4 after = contoursBounds(mirroredContours);
    EXPECT_FLOAT_EQ(after.y, 2.0f);
    EXPECT_FLOAT_EQ(after.w, 10.5f);
    for (std::size_t i = 0; i < mirrored[0][0].size(); ++i) {
        EXPECT_EQ(mirrored[0][0][i].X, outlines[0][0][i].X);
        EXPECT_EQ(mirrored[0][0][i].Y, 12500 - outlines[0][0][i].Y);
        EXPECT_FLOAT_EQ(mirroredContours[0][i].y, pathUnitsToMm(mirrored[0][0][i].Y));
    }
    mirrorTopToBottom(mirrored, mirroredContours, box.y, box.w);
    EXPECT_EQ(mirrored, outlines);
}

// The inscribed width is the widest stroke up to the asked limit, and the limit itself for
// anything wider: a square 10 mm wide and a bar 3 mm wide, asked below, between and above
// their widths. Below the limit the width is at most a micrometre under the true one.
TEST(PolygonInscribedWidth, CappedAtTheAskedLimit) {
    const struct {
        IntPaths region;
        float upTo, width;
    } cases[] = {
        {{rect(0, 0, 10000, 10000)}, 4.0f, 4.0f},
        {{rect(0, 0, 10000, 10000)}, 6.0f, 6.0f},
        {{rect(0, 0, 10000, 10000)}, 9.5f, 9.5f},
        {{rect(0, 0, 10000, 10000)}, 12.0f, 10.0f},
        {{rect(0, 0, 20000, 3000)}, 2.0f, 2.0f},
        {{rect(0, 0, 20000, 3000)}, 5.0f, 3.0f},
        {{rect(0, 0, 20000, 3000)}, 100.0f, 3.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.upTo << " width " << c.width);
        const float w = inscribedWidthMm(c.region, c.upTo);
        EXPECT_LE(w, c.width);
        EXPECT_GE(w, c.width - 1e-3f);
    }
}

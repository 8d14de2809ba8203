/*
 * Unit tests for the geometry primitives: point-in-triangle, 2-D line and segment intersection,
 * box overlap, line against polygon, barycentric weights and ray-sphere hits. Each test checks
 * hand-made cases with known answers. One randomized test compares segmentsIntersect2D against the
 * local double-precision orient predicate. Several tests preset output arguments to sentinel
 * values, so they can check which outputs a call writes and which it leaves alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/primitives.h"
#include "testkit/expect_near.h"

using namespace qv;
using qv::testkit::expectNear;

namespace {
// Orientation of c relative to the line ab (twice the signed area), in double.
double orient(const Vec2& a, const Vec2& b, const Vec2& c) {
    // Cross product of b-a and c-a. Each coordinate is widened to double before subtracting, so
    // float inputs lose no precision in the differences. For a(0,0), b(1,0), c(0,1): 1*1 - 0*0 =
    // 1, which is positive because c lies counterclockwise of ab.
    return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}
}  // namespace

TEST(PrimitivesPointInTriangle, Cases) {
    // Right triangle with unit legs in the z=0 plane. The cases expect corners and sides to count
    // as inside, and an offset of 0.00005 to pass while 0.01 above the plane fails.
    const Vec3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    struct Case {
        Vec3 p;
        bool in;
        const char* what;
    } cases[] = {
        {{0, 0, 0}, true, "corner a"},
        {{0, 1, 0}, true, "corner c"},
        {{0.25f, 0.25f, 0}, true, "inside"},
        {{0.5f, 0, 0}, true, "on side ab"},
        {{0.5f, 0.5f, 0}, true, "on the hypotenuse"},
        {{0.25f, 0.25f, 0.01f}, false, "0.01 above the plane"},
        {{0.6f, 0.6f, 0}, false, "beyond the hypotenuse"},
        {{-0.1f, 0.5f, 0}, false, "left of side ca"},
        {{0.00005f, 0.00005f, 0.00005f}, true, "within the tolerance of a corner"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(pointInTriangle(k.p, a, b, c), k.in) << k.what;
        // The corner order's direction does not matter.
        EXPECT_EQ(pointInTriangle(k.p, a, c, b), k.in) << k.what << " (clockwise)";
    }
    // A tilted triangle in space.
    const Vec3 ta(0, 0, 0), tb(2, 0, 2), tc(0, 2, 2);
    // The triangle lies in the plane z = x + y, so (0.5,0.5,1) is on it and the point with z 0.9
    // is 0.1 off the plane.
    EXPECT_TRUE(pointInTriangle(Vec3(0.5f, 0.5f, 1.0f), ta, tb, tc));
    EXPECT_FALSE(pointInTriangle(Vec3(0.5f, 0.5f, 0.9f), ta, tb, tc));
}

TEST(PrimitivesLines, IntersectLinesAndBoxes) {
    // Sentinel start value, so the parallel case at the end can show that a failed call leaves out
    // unchanged.
    Vec3 out(7, 7, 7);
    // In xy these are y=x and y=2-x, which cross at (1,1). The z is taken from the first line at
    // parameter 0.5, giving 0+0.5*2 = 1; the second line's z of 5 is ignored.
    ASSERT_TRUE(intersectLines2D({0, 0, 0}, {2, 2, 2}, {0, 2, 5}, {2, 0, 5}, out));
    expectNear(out, Vec3(1, 1, 1));  // z interpolated along p1p2
    // The lines, not the segments: the crossing may lie outside both.
    ASSERT_TRUE(intersectLines2D({0, 0, 0}, {1, 0, 0}, {5, 1, 0}, {5, 2, 0}, out));
    expectNear(out, Vec3(5, 0, 0));
    out = Vec3(7, 7, 7);
    // Both lines have slope 1, so they are parallel and do not cross.
    EXPECT_FALSE(intersectLines2D({0, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 2, 0}, out));
    EXPECT_EQ(out, Vec3(7, 7, 7));

    struct Case {
        // Two boxes, each given as two corners: v[0..3] is the first box and v[4..7] the second.
        float v[8];
        bool overlap;
    } boxes[] = {
        {{0, 0, 2, 2, 1, 1, 3, 3}, true},
        {{2, 2, 0, 0, 3, 3, 1, 1}, true},   // corners in either order
        {{0, 0, 1, 1, 1, 1, 2, 2}, true},   // touching corner
        {{0, 0, 1, 1, 1.01f, 0, 2, 1}, false},
        {{0, 0, 1, 1, 0, 1.01f, 1, 2}, false},
        {{0, 0, 3, 0, 1, -1, 2, 1}, true},  // flat box
    };
    for (const Case& b : boxes) {
        EXPECT_EQ(boxesOverlap2D(b.v[0], b.v[1], b.v[2], b.v[3], b.v[4], b.v[5], b.v[6], b.v[7]), b.overlap);
    }
}

TEST(PrimitivesSegments, Cases) {
    struct Case {
        Vec2 a0, a1, b0, b1;
        bool meet;
        const char* what;
    } cases[] = {
        {{0, 0}, {1, 1}, {1, 0}, {0, 1}, true, "crossing diagonals of a unit square"},
        {{0, 0}, {2, 0}, {1, 0}, {3, 0}, true, "collinear horizontal, overlapping, same direction"},
        {{0, 0}, {2, 1}, {1, 0.5f}, {3, 1.5f}, true, "collinear slanted, overlapping, same direction"},
        {{0, 0}, {2, 0}, {3, 0}, {5, 0}, false, "collinear horizontal, apart"},
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}, false, "parallel horizontal, not collinear"},
        {{0, 0}, {2, 2}, {1, 0}, {3, 2}, false, "parallel slanted, not collinear"},
        {{1, 1}, {1, 1}, {0, 0}, {2, 2}, false, "point-like first segment"},
        {{0, 0}, {2, 0}, {1, -1}, {1, 1}, true, "T crossing"},
        {{1, -1}, {1, 1}, {0, 0}, {2, 0}, true, "vertical first segment crossing"},
        {{3, -1}, {3, 1}, {0, 0}, {2, 0}, false, "vertical first segment beside"},
        {{1, 1}, {1, 2}, {0, 0}, {2, 0}, false, "vertical first segment above"},
        {{0, 0}, {2, 2}, {2, 0}, {1.5f, 0.4f}, false, "boxes overlap, segments do not"},
    };
    // Collinear overlapping segments count as meeting. A zero-length segment does not, even when
    // its point (1,1) lies on the other segment.
    for (const Case& c : cases) EXPECT_EQ(segmentsIntersect2D(c.a0, c.a1, c.b0, c.b1), c.meet) << c.what;
}

TEST(PrimitivesSegments, AgreesWithOrientationTestOnGenericSegments) {
    // A fixed seed makes every run draw the same segments.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> u(0.0f, 10.0f);
    int meets = 0, checked = 0;
    for (int i = 0; i < 20000; ++i) {
        const Vec2 a0(u(rng), u(rng)), a1(u(rng), u(rng)), b0(u(rng), u(rng)), b1(u(rng), u(rng));
        const double o1 = orient(a0, a1, b0), o2 = orient(a0, a1, b1), o3 = orient(b0, b1, a0), o4 = orient(b0, b1, a1);
        // Skip near-degenerate cases, where float rounding decides.
        if (std::fabs(o1) < 1e-2 || std::fabs(o2) < 1e-2 || std::fabs(o3) < 1e-2 || std::fabs(o4) < 1e-2) continue;
        // Segments properly cross when each one's endpoints lie on opposite sides of the other's
        // line.
        const bool expect = (o1 > 0) != (o2 > 0) && (o3 > 0) != (o4 > 0);
        ASSERT_EQ(segmentsIntersect2D(a0, a1, b0, b1), expect)
            << a0.x << "," << a0.y << " " << a1.x << "," << a1.y << " / " << b0.x << "," << b0.y << " " << b1.x << "," << b1.y;
        meets += expect;
        ++checked;
    }
    // Guards against the degeneracy filter discarding most samples and against too few crossing
    // cases being exercised.
    EXPECT_GT(checked, 15000);
    EXPECT_GT(meets, 2000);
}

TEST(PrimitivesSegments, IntersectLinePolyline) {
    const std::vector<Vec2> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Prefilled with a sentinel to show the call replaces the contents rather than appending to
    // them.
    std::vector<Vec2> out = {{9, 9}};
    // The line y=0.5 meets side (1,0)-(1,1) and the closing side (0,1)-(0,0). Hits are expected in
    // side order, not in order along the line.
    ASSERT_TRUE(intersectLinePolyline({-1, 0.5f}, {2, 0.5f}, square, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], Vec2(1, 0.5f));
    EXPECT_EQ(out[1], Vec2(0, 0.5f));

    // A two-point polygon: its side and the closing side are the same segment.
    ASSERT_TRUE(intersectLinePolyline({-1, 0.5f}, {2, 0.5f}, {{0, -1}, {0, 1}}, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], Vec2(0, 0.5f));
    EXPECT_EQ(out[1], Vec2(0, 0.5f));

    // This query lies wholly outside the square. A miss returns false and empties out, clearing
    // the two earlier hits.
    EXPECT_FALSE(intersectLinePolyline({2, 2}, {3, 3}, square, out));
    EXPECT_TRUE(out.empty());
    out = {{9, 9}};
    // A single vertex forms no side, so there is nothing to hit.
    EXPECT_FALSE(intersectLinePolyline({-1, 0.5f}, {2, 0.5f}, {{0, 0}}, out));
    EXPECT_TRUE(out.empty());
}

TEST(PrimitivesBarycentric, WeightsReconstructThePoint) {
    // The float nearest to 1/3.
    constexpr float third = 0.33333334f;
    // 3-D, in a tilted triangle.
    const Vec3 a(1, 0, 0), b(0, 2, 1), c(-1, -1, 2);
    expectNear(barycentric3D(a, a, b, c), Vec3(1, 0, 0));
    expectNear(barycentric3D((a + b + c) / 3.0f, a, b, c), Vec3(third, third, third));
    for (const Vec3& w : {Vec3(0.2f, 0.3f, 0.5f), Vec3(0.7f, 0.1f, 0.2f), Vec3(0.05f, 0.9f, 0.05f)}) {
        expectNear(barycentric3D(a * w.x + b * w.y + c * w.z, a, b, c), w);
    }
    // For collinear corners the call is expected to return exactly equal thirds, which is why
    // EXPECT_EQ is used rather than a tolerance.
    EXPECT_EQ(barycentric3D(Vec3(5, 5, 5), Vec3(0, 0, 0), Vec3(1, 1, 1), Vec3(2, 2, 2)), Vec3(third, third, third));

    // 2-D, also outside the triangle (negative weights).
    const Vec2 p(0, 0), q(4, 0), r(0, 2);
    // The weights (-0.5,1,0.5) place pt at (4,1), outside the triangle, and they must still
    // round-trip.
    for (const Vec3& w : {Vec3(0.2f, 0.3f, 0.5f), Vec3(-0.5f, 1.0f, 0.5f), Vec3(1, 0, 0)}) {
        const Vec2 pt = p * w.x + q * w.y + r * w.z;
        expectNear(barycentric2D(pt, p, q, r), w);
    }
    EXPECT_EQ(barycentric2D(Vec2(1, 1), Vec2(0, 0), Vec2(1, 1), Vec2(2, 2)), Vec3(third, third, third));
}

TEST(PrimitivesRaySphere, Cases) {
    const Vec3 untouched(42, 42, 42);
    Vec3 h1 = untouched, h2 = untouched;

    // Just touching: one hit.
    EXPECT_EQ(intersectRaySphere({-5, 1, 0}, {1, 0, 0}, 1.0f, {0, 0, 0}, h1, h2), 1);
    // The ray runs along y=1 and grazes the unit sphere at (0,1,0). Only h1 is written.
    expectNear(h1, Vec3(0, 1, 0));
    EXPECT_EQ(h2, untouched);

    // From the centre outwards: hit1 along d, hit2 opposite.
    EXPECT_EQ(intersectRaySphere({1, 2, 3}, {0, 0, 1}, 2.0f, {1, 2, 3}, h1, h2), 2);
    // Starting at the centre with radius 2, the hits are at parameter +2, giving (1,2,5), and at
    // -2, giving (1,2,1). The point behind the origin is reported too.
    expectNear(h1, Vec3(1, 2, 5));
    expectNear(h2, Vec3(1, 2, 1));

    // From outside: hit1 is the far crossing (larger parameter).
    EXPECT_EQ(intersectRaySphere({-5, 0, 0}, {2, 0, 0}, 1.0f, {0, 0, 0}, h1, h2), 2);
    // The direction has length 2 and is not normalized. The hits fall at parameter 2, giving x=-1,
    // and 3, giving x=1; h1 takes the larger one.
    expectNear(h1, Vec3(1, 0, 0));
    expectNear(h2, Vec3(-1, 0, 0));

    // Misses leave both outputs alone; so does a ray without direction (no NaN points).
    h1 = h2 = untouched;
    EXPECT_EQ(intersectRaySphere({-5, 3, 0}, {1, 0, 0}, 1.0f, {0, 0, 0}, h1, h2), 0);
    // A zero direction yields no hits and writes neither output.
    EXPECT_EQ(intersectRaySphere({0, 0, 0}, {0, 0, 0}, 1.0f, {0, 0, 0}, h1, h2), 0);
    EXPECT_EQ(h1, untouched);
    EXPECT_EQ(h2, untouched);
}

#include <gtest/gtest.h>

#include <cmath>

#include "platform/math.h"
#include "testkit/expect_near.h"

using namespace qv;
using qv::testkit::expectNear;

namespace {
constexpr float kPi = 3.14159265358979f;
}  // namespace

TEST(MathAdditions, SegmentPointGivesTheParameterAlongTheFirstSegment) {
    const struct {
        Vec2 p1, p2, q1, q2;
        bool hit;
        float t;
    } cases[] = {
        {{0, 0}, {4, 0}, {1, -1}, {1, 1}, true, 0.25f},
        {{0, 0}, {4, 4}, {0, 4}, {4, 0}, true, 0.5f},
        {{0, 0}, {4, 0}, {4, -1}, {4, 1}, true, 1.0f},   // end point touches
        {{0, 0}, {4, 0}, {0, 0}, {0, 5}, true, 0.0f},    // shared start point
        {{0, 0}, {4, 0}, {5, -1}, {5, 1}, false, 0},     // beyond the first segment
        {{0, 0}, {4, 0}, {1, 1}, {1, 3}, false, 0},      // beyond the second segment
        {{0, 0}, {4, 0}, {0, 1}, {4, 1}, false, 0},      // parallel
        {{0, 0}, {4, 0}, {1, 0}, {3, 0}, false, 0},      // collinear overlap
        {{1, 1}, {1, 1}, {0, 0}, {2, 2}, false, 0},      // zero length
    };
    for (const auto& c : cases) {
        float t = -7.0f;
        EXPECT_EQ(Vec2::getSegmentPoint(c.p1, c.p2, c.q1, c.q2, &t), c.hit);
        if (c.hit) {
            EXPECT_NEAR(t, c.t, 1e-6f);
            // The point on the first segment lies on the second one's line.
            const Vec2 p = c.p1 + (c.p2 - c.p1) * t;
            EXPECT_NEAR((c.q2 - c.q1).cross(p - c.q1), 0.0f, 1e-4f);
        }
    }
    EXPECT_TRUE(Vec2::getSegmentPoint({0, 0}, {4, 0}, {1, -1}, {1, 1}, nullptr));
}

TEST(MathAdditions, RotationsAgreeWithTheMatrices) {
    const Vec3 v(1.0f, 2.0f, 3.0f);
    for (float a : {0.0f, 0.3f, kPi / 2, -1.2f, kPi, 5.0f}) {
        expectNear(v.RotateX(a), Mat4::createRotationX(a).transformVector(v));
        expectNear(v.RotateY(a), Mat4::createRotationY(a).transformVector(v));
        const Vec3 axis(1.0f, -2.0f, 0.5f);
        expectNear(v.RotAxis(axis, a), Mat4::createRotation(axis.getNormalized(), a).transformVector(v));
        // The axis need not be of unit length.
        expectNear(v.RotAxis(axis * 10.0f, a), v.RotAxis(axis, a));
    }
    expectNear(Vec3(0, 1, 0).RotateX(kPi / 2), Vec3(0, 0, 1));
    expectNear(Vec3(0, 0, 1).RotateY(kPi / 2), Vec3(1, 0, 0));
    expectNear(Vec3(1, 0, 0).RotAxis(Vec3::UNIT_Z, kPi / 2), Vec3(0, 1, 0));
    expectNear(v.RotAxis(Vec3::ZERO, 1.0f), v);  // no axis: unchanged
    // Length is kept.
    EXPECT_NEAR(v.RotAxis(Vec3(3, 1, 2), 2.1f).length(), v.length(), 1e-5f);
}

TEST(MathAdditions, RayMeetsTrianglesFromBothSides) {
    const Vec3 a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
    const struct {
        Vec3 origin, dir;
        bool hit;
        float dist;
    } cases[] = {
        {{0.5f, 0.5f, 5}, {0, 0, -1}, true, 5.0f},
        {{0.5f, 0.5f, -3}, {0, 0, 2}, true, 3.0f},      // from behind; direction normalised
        {{0.5f, 0.5f, 5}, {0, 0, 1}, false, 0},         // pointing away
        {{1.5f, 1.5f, 5}, {0, 0, -1}, false, 0},        // outside the hypotenuse
        {{1.0f, 1.0f, 5}, {0, 0, -1}, true, 5.0f},      // on the edge
        {{0, 0, 5}, {0, 0, -1}, true, 5.0f},            // on a corner
        {{-1, 0.5f, 0}, {1, 0, 0}, false, 0},           // in the plane
        {{0.5f, 0.5f, 0}, {0, 0, -1}, true, 0.0f},      // origin on the face
        {{3, 3, 3}, {-1, -1, -1}, true, 0},             // slanted, through corner a
    };
    for (const auto& cs : cases) {
        Ray ray(cs.origin, cs.dir);
        float d = -1;
        EXPECT_EQ(ray.intersects(a, b, c, &d), cs.hit) << cs.origin.x << "," << cs.origin.y << "," << cs.origin.z;
        if (cs.hit) {
            // The hit point lies in the triangle's plane z = 0.
            const Vec3 p = ray._origin + ray._direction * d;
            EXPECT_NEAR(p.z, 0.0f, 1e-5f);
        }
    }
    EXPECT_NEAR([&] { float d = 0; Ray({0.5f, 0.5f, 5}, {0, 0, -1}).intersects(a, b, c, &d); return d; }(), 5.0f, 1e-6f);
    // Degenerate triangle (collinear corners): never a hit.
    EXPECT_FALSE(Ray({1, 0, 5}, {0, 0, -1}).intersects({0, 0, 0}, {1, 0, 0}, {2, 0, 0}));
    // Far from the origin, long thin faces are still decided.
    EXPECT_TRUE(Ray({1000.5f, 0.001f, 100}, {0, 0, -1}).intersects({0, 0, 0}, {2000, 0, 0}, {0, 0.01f, 0}));
}

TEST(MathAdditions, RayMeetsBoxesAndPlanes) {
    const AABB box(Vec3(-1, -1, -1), Vec3(1, 1, 1));
    float d = -1;
    EXPECT_TRUE(Ray({0, 0, 5}, {0, 0, -1}).intersects(box, &d));
    EXPECT_FLOAT_EQ(d, 4.0f);
    EXPECT_TRUE(Ray({0, 0, 0}, {1, 0, 0}).intersects(box, &d));
    EXPECT_FLOAT_EQ(d, 0.0f);  // inside
    EXPECT_FALSE(Ray({0, 0, 5}, {0, 0, 1}).intersects(box));
    EXPECT_FALSE(Ray({2, 0, 5}, {0, 0, -1}).intersects(box));  // parallel to an axis, outside
    EXPECT_FALSE(Ray({0, 0, 5}, {0, 0, -1}).intersects(AABB()));  // empty box

    Plane plane(Vec3(0, 0, 2), Vec3(0, 0, 3));  // z = 3
    const Ray r({1, 1, 10}, {0, 0, -1});
    EXPECT_FLOAT_EQ(r.dist(plane), 7.0f);
    expectNear(r.intersects(plane), Vec3(1, 1, 3));
    EXPECT_FLOAT_EQ(Ray({0, 0, 0}, {1, 0, 0}).dist(plane), 0.0f);  // parallel
}

namespace {
std::vector<Vec2> rect(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }
std::vector<Vec2> rotated(std::vector<Vec2> pts, float angle, Vec2 about) {
    for (auto& p : pts) p = p.rotateByAngle(about, angle);
    return pts;
}
}  // namespace

TEST(OBB2D, OverlapCases) {
    // An L with equal arms: its box follows the diagonal and leaves out the empty corner.
    const std::vector<Vec2> ell = {{0, 0}, {10, 0}, {10, 1}, {1, 1}, {1, 10}, {0, 10}};
    const OBB2D lBox(ell);
    const struct {
        const char* what;
        std::vector<Vec2> other;
        bool overlap;
    } cases[] = {
        {"dot in the L's empty corner", rect(7.5f, 7.5f, 8.5f, 8.5f), false},
        {"dot on the L's arm", rect(5, 0.2f, 5.5f, 0.6f), true},
        {"far away", rect(20, 20, 21, 21), false},
        {"enclosing box", rect(-5, -5, 15, 15), true},
        {"single point inside", {{0.5f, 5.0f}}, true},
    };
    for (const auto& c : cases) {
        const OBB2D other(c.other);
        EXPECT_EQ(lBox.intersects(other), c.overlap) << c.what;
        EXPECT_EQ(other.intersects(lBox), c.overlap) << c.what;  // symmetric
    }
    // The L's points are all inside its own box.
    for (const Vec2& p : ell) EXPECT_TRUE(lBox.containsPoint(p));
    EXPECT_FALSE(lBox.containsPoint({8, 8}));

    // Rotated rectangles: two thin diagonal bars side by side do not overlap, although
    // their axis-aligned bounds do.
    const auto bar1 = rotated(rect(0, 0, 10, 1), kPi / 4, {0, 0});
    const auto bar2 = rotated(rect(0, 2, 10, 3), kPi / 4, {0, 0});
    EXPECT_FALSE(OBB2D(bar1).intersects(OBB2D(bar2)));
    EXPECT_TRUE(OBB2D(bar1).intersects(OBB2D(rotated(rect(0, 0.5f, 10, 2.5f), kPi / 4, {0, 0}))));
    // Touching edges count as overlap.
    EXPECT_TRUE(OBB2D(rect(0, 0, 2, 1)).intersects(OBB2D(rect(2, 0, 4, 1))));
    EXPECT_FALSE(OBB2D(rect(0, 0, 2, 1)).intersects(OBB2D(rect(2.01f, 0, 4, 1))));
    // The empty (default) box overlaps nothing, not even itself; non-finite points too.
    EXPECT_FALSE(OBB2D().intersects(OBB2D(rect(-100, -100, 100, 100))));
    EXPECT_FALSE(OBB2D().intersects(OBB2D()));
    EXPECT_TRUE(OBB2D(std::vector<Vec2>{}).isEmpty());
    EXPECT_TRUE(OBB2D(std::vector<Vec2>{{NAN, 0}, {1, 1}}).isEmpty());
    // Copies behave like the original.
    OBB2D copy = lBox;
    EXPECT_FALSE(copy.intersects(OBB2D(rect(7.5f, 7.5f, 8.5f, 8.5f))));
}

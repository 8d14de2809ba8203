#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "geometry/point_ops.h"
#include "testkit/expect_near.h"

using namespace qv;
using qv::testkit::expectNear;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Distance of p from segment a-b by sampling: an oracle independent of the closed form.
float sampledSegmentDistance(const Vec3& p, const Vec3& a, const Vec3& b) {
    float best = std::numeric_limits<float>::infinity();
    for (int i = 0; i <= 10000; ++i) best = std::min(best, p.distance(a.lerp(b, i / 10000.0f)));
    return best;
}

}  // namespace

TEST(PointOps, Centroid) {
    struct Case {
        const char* name;
        std::vector<Vec3> points;
        Vec3 expect;
    } cases[] = {
        {"empty", {}, {0, 0, 0}},
        {"open square", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {1, 1, 0}},
        {"closed square", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}}, {1, 1, 0}},
        {"nearly closed counts as closed", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0.05f, 0, 0}}, {1, 1, 0}},
        {"one point", {{3, 4, 5}}, {3, 4, 5}},
        {"closed pair", {{3, 4, 5}, {3, 4, 5.05f}}, {3, 4, 5}},
        {"open pair", {{0, 0, 0}, {2, 4, 6}}, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 r = centroid(c.points);
        EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z));
        expectNear(r, c.expect);
    }
}

TEST(PointOps, CosineAndLineDistance) {
    EXPECT_EQ(cosineAtVertex({1, 1, 1}, {1, 1, 1}, {3, 0, 0}), 1.0);  // p at the vertex
    EXPECT_EQ(cosineAtVertex({1, 0, 0}, {0, 0, 0}, {0, 0, 0}), 1.0);
    EXPECT_NEAR(cosineAtVertex({1, 0, 0}, {0, 0, 0}, {0, 5, 0}), 0.0, 1e-12);
    EXPECT_NEAR(cosineAtVertex({1, 0, 0}, {0, 0, 0}, {-2, 0, 0}), -1.0, 1e-12);
    EXPECT_NEAR(cosineAtVertex({1, 1, 0}, {0, 0, 0}, {1, 0, 0}), std::sqrt(0.5), 1e-7);
    // Nearly parallel directions must stay within [-1, 1].
    const double c = cosineAtVertex({1e6f, 1, 0}, {0, 0, 0}, {1e6f, 1, 0});
    EXPECT_LE(c, 1.0);

    EXPECT_NEAR(pointLineDistance({0, 1, 0}, {0, 0, 0}, {2, 0, 0}), 1.0, 1e-7);
    EXPECT_NEAR(pointLineDistance({5, -3, 4}, {0, 0, 0}, {2, 0, 0}), 5.0, 1e-6);  // beyond b: still the line
    EXPECT_NEAR(pointLineDistance({3, 4, 0}, {0, 0, 0}, {0, 0, 0}), 5.0, 1e-7);    // coinciding points
    EXPECT_NEAR(pointLineDistance({1, 1, 0}, {0, 0, 0}, {1, 1, 0}), 0.0, 1e-3);
}

TEST(PointOps, SegmentDistance) {
    struct Case {
        Vec3 p, a, b;
        float distance;
        Vec3 nearest;
    } cases[] = {
        {{3, 1, 0}, {0, 0, 0}, {2, 0, 0}, std::sqrt(2.0f), {2, 0, 0}},
        {{1, 1, 0}, {0, 0, 0}, {2, 0, 0}, 1.0f, {1, 0, 0}},
        {{-1, 0, 0}, {0, 0, 0}, {2, 0, 0}, 1.0f, {0, 0, 0}},
        {{1, 2, 2}, {0, 0, 0}, {2, 0, 0}, std::sqrt(8.0f), {1, 0, 0}},
        {{4, 5, 6}, {1, 1, 1}, {1, 1, 1}, std::sqrt(9.0f + 16 + 25), {1, 1, 1}},  // point-like segment
    };
    for (const auto& c : cases) {
        Vec3 nearest(99, 99, 99);
        EXPECT_NEAR(pointSegmentDistance(c.p, c.a, c.b, nearest), c.distance, 1e-5f);
        expectNear(nearest, c.nearest);
    }
    const Vec3 p(0.3f, -1.7f, 2.2f), a(-1, 0.5f, 1), b(2, 1, -1);
    Vec3 nearest;
    const float d = pointSegmentDistance(p, a, b, nearest);
    EXPECT_NEAR(d, sampledSegmentDistance(p, a, b), 1e-3f);
    EXPECT_NEAR(p.distance(nearest), d, 1e-5f);
}

TEST(PointOps, NearestPointInList) {
    const std::vector<Vec3> line = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {4, 2, 0}};
    struct Case {
        Vec3 p;
        float radius;
        float distance;
        int segment;
    } cases[] = {
        {{1, -1, 0}, -1.0f, 1.0f, 0},
        {{2.5f, 1, 0}, -1.0f, 0.5f, 1},
        {{3, 2.2f, 0}, -1.0f, 0.2f, 2},
        {{3, 2.2f, 0}, 10.0f, 0.2f, 2},
        {{5, 2, 0}, -1.0f, 1.0f, 2},   // beyond the last point
        {{2, 1, 0}, 0.5f, 0.0f, 1},
    };
    for (const auto& c : cases) {
        int segment = -7;
        EXPECT_NEAR(nearestPointInList(c.p, line, c.radius, segment), c.distance, 1e-5f);
        EXPECT_EQ(segment, c.segment);
    }
    // Nothing within the radius: the radius comes back and the index is not touched.
    int segment = 42;
    EXPECT_EQ(nearestPointInList({10, 10, 0}, line, 0.5f, segment), 0.5f);
    EXPECT_EQ(segment, 42);
    // Short lists: a single point is a zero-length segment, an empty list has none.
    segment = 42;
    EXPECT_NEAR(nearestPointInList({3, 4, 0}, {{0, 0, 0}}, -1.0f, segment), 5.0f, 1e-6f);
    EXPECT_EQ(segment, 0);
    segment = 42;
    EXPECT_EQ(nearestPointInList({3, 4, 0}, {}, 2.0f, segment), 2.0f);
    EXPECT_TRUE(std::isinf(nearestPointInList({3, 4, 0}, {}, -1.0f, segment)));
    EXPECT_EQ(segment, 42);
}

// The scan of a polyline passes over a segment only when both its ends lie beyond the best
// distance so far on one side of the point on some axis. A point 0.9 from the last point of
// a polyline whose first segment lies 2.06 away: the last segment has one end beyond and one
// within on y. And against every segment measured, on polylines of random points.
TEST(PointOps, NearestPointInListPassesOverOnlySegmentsWhollyBeyond) {
    const std::vector<Vec3> hook = {{-2.06f, 5, 0}, {-2.06f, -5, 0}, {0, -0.9f, 0}};
    int segment = -7;
    EXPECT_NEAR(nearestPointInList({0, 0, 0}, hook, -1.0f, segment), 0.9f, 1e-5f);
    EXPECT_EQ(segment, 1);
    segment = -7;
    EXPECT_NEAR(nearestPointInList({0, 0, 0}, hook, 3.0f, segment), 0.9f, 1e-5f);
    EXPECT_EQ(segment, 1);

    std::mt19937 random(79);
    std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
    auto point = [&] { return Vec3(coordinate(random), coordinate(random), coordinate(random)); };
    for (int trial = 0; trial < 2000; ++trial) {
        std::vector<Vec3> line(2 + trial % 7);
        for (Vec3& q : line) q = point();
        const Vec3 p = point();
        float exhaustive = std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            Vec3 nearest;
            exhaustive = std::min(exhaustive, pointSegmentDistance(p, line[i], line[i + 1], nearest));
        }
        segment = -1;
        ASSERT_NEAR(nearestPointInList(p, line, -1.0f, segment), exhaustive, 1e-4f) << "trial " << trial;
    }
}

TEST(PointOps, ProjectPointOnPlane) {
    struct Case {
        Vec3 p, q, n, foot;
    } cases[] = {
        {{1, 2, 5}, {0, 0, 1}, {0, 0, 1}, {1, 2, 1}},   // above
        {{1, 2, -5}, {0, 0, 1}, {0, 0, 1}, {1, 2, 1}},  // below
        {{1, 2, 0.5f}, {0, 0, 1}, {0, 0, 1}, {1, 2, 1}},  // below, p + n beyond the plane
        {{1, 2, 1}, {0, 0, 1}, {0, 0, 3}, {1, 2, 1}},   // on the plane, long normal
        {{1, 2, 0.5f}, {0, 0, 1}, {0, 0, -2}, {1, 2, 1}},
        {{3, 3, 3}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}},
        {{4, 0, 0}, {1, 1, 1}, {0.5f, 0, 0}, {1, 0, 0}},  // within one normal length
        {{1, 2, 3}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}},     // no plane: p itself
    };
    for (const auto& c : cases) {
        const Vec3 f = projectPointOnPlane(c.p, c.q, c.n);
        expectNear(f, c.foot);
    }
}

TEST(PointOps, RotationBetweenVectors) {
    const Vec3 z(0, 0, 1);
    struct Case {
        const char* name;
        Vec3 c, a, b, axis;
        float angle;
    } cases[] = {
        {"+X to +Y", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, z, kPi / 2},
        {"+Y to +X", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, z, -kPi / 2},
        {"same direction", {1, 1, 0}, {3, 1, 0}, {5, 1, 7}, z, 0.0f},
        {"opposite", {0, 0, 0}, {1, 0, 0}, {-3, 0, 0}, z, kPi},
        {"a on the axis stands for +X", {0, 0, 0}, {0, 0, 5}, {0, 1, 0}, z, kPi / 2},
        {"both on the axis", {0, 0, 0}, {0, 0, 5}, {0, 0, -2}, z, 0.0f},
        {"lifted points are projected", {1, 1, 1}, {2, 1, 9}, {1, 2, -4}, z, kPi / 2},
        {"about -Z the sign turns", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, -kPi / 2},
        {"about +X", {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, kPi / 2},
        {"135 degrees", {0, 0, 0}, {1, 0, 0}, {-1, 1, 0}, z, 3 * kPi / 4},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(rotationBetweenVectors(c.c, c.a, c.b, c.axis), c.angle, 1e-5f) << c.name;
    }
}

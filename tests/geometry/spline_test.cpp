/*
 * Tests curve records and their evaluation. A CSpline holds a kind and a point list; its cardinal
 * segments are evaluated by pointOnSpline and its Bezier points by bezierPoint, which is checked
 * against a de Casteljau oracle in double. flattenSplines appends the samples of line, Bezier and
 * arc records to a polyline shared across calls, with sample counts clamped through
 * curveSampleCount and kMaxCurveSamples. sampleBSpline samples rational or plain B-splines span by
 * span, returns false on malformed input and then leaves the output as it was. evalBSpline and
 * several other functions signal bad indices with std::out_of_range.
 */
#include "geometry/spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {
namespace {

constexpr float kPi = 3.14159265f;

CSpline makeSegment(int kind, std::vector<Vec3> points) {
    CSpline s;
    s.kind = kind;
    s.points = std::move(points);
    return s;
}

// An arc record stores its start in points[0], the radii in points[1], the rotation in
// points[2].x, the large-arc and sweep flags in points[3], and the end in points[4], which the
// tests read back.
CSpline makeArc(Vec2 from, float rx, float ry, float rotationRadians, float largeArc, float sweep, Vec2 to) {
    return makeSegment(CSpline::kArc, {{from.x, from.y, 0}, {rx, ry, 0}, {rotationRadians, 0, 0}, {largeArc, sweep, 0},
                                       {to.x, to.y, 0}});
}

// Brute force over all samples, used to check that an arc passes a given point.
float nearestDistance(const std::vector<Vec2>& pts, Vec2 q) {
    float best = std::numeric_limits<float>::max();
    for (const Vec2& p : pts) best = std::min(best, p.distance(q));
    return best;
}

bool allFinite(const std::vector<Vec2>& pts) {
    for (const Vec2& p : pts) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    }
    return true;
}

// Independent oracle: de Casteljau's construction in double.
Vec2 deCasteljau(std::vector<Vec2> pts, double t) {
    std::vector<double> x, y;
    for (const Vec2& p : pts) {
        x.push_back(p.x);
        y.push_back(p.y);
    }
    for (std::size_t level = 1; level < pts.size(); ++level) {
        for (std::size_t j = 0; j + level < pts.size(); ++j) {
            x[j] = x[j] * (1 - t) + x[j + 1] * t;
            y[j] = y[j] * (1 - t) + y[j + 1] * t;
        }
    }
    return Vec2(static_cast<float>(x[0]), static_cast<float>(y[0]));
}

// The defaults are kind 2, flag 0 and slots all -1. removeSecondPoint drops index 1, so {(0,0),
// (1,1), (2,0)} becomes {(0,0), (2,0)}.
TEST(CSplineRecord, DefaultsCopyAssignAndRemoveSecondPoint) {
    CSpline s;
    EXPECT_EQ(s.kind, 2);
    EXPECT_EQ(s.flag, 0);
    EXPECT_EQ(s.slots[0], -1);
    EXPECT_EQ(s.slots[2], -1);
    EXPECT_TRUE(s.points.empty());

    s.kind = 4;
    s.flag = 7;
    s.slots = {1, 2, 3};
    s.points = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
    CSpline copy(s);
    CSpline assigned;
    assigned = s;
    for (const CSpline* c : {&copy, &assigned}) {
        EXPECT_EQ(c->kind, 4);
        EXPECT_EQ(c->flag, 7);
        EXPECT_EQ(c->slots[1], 2);
        EXPECT_EQ(c->points.size(), 3u);
    }
    CSpline& self = assigned;
    // Self-assignment through a reference must keep all three points.
    assigned = self;
    EXPECT_EQ(assigned.points.size(), 3u);

    s.removeSecondPoint();
    ASSERT_EQ(s.points.size(), 2u);
    EXPECT_EQ(s.points[1], Vec3(2, 0, 0));
    CSpline single = makeSegment(0, {{1, 1, 0}});
    // A single point is removed as well, which leaves the list empty.
    single.removeSecondPoint();
    EXPECT_TRUE(single.points.empty());
}

TEST(PointOnSpline, PassesThroughItsPointsForEveryKindAndSegment) {
    const std::vector<Vec3> pts = {{0, 0, 0}, {4, 1, 0}, {6, 5, 0}, {2, 7, 0}, {-1, 3, 0}};
    for (int kind : {CSpline::kOpenCardinal, CSpline::kClosedCardinal}) {
        const CSpline s = makeSegment(kind, pts);
        // Open curves have n - 1 segments and closed curves n, the last of which runs from point 4
        // back to point 0.
        const int segments = kind == CSpline::kOpenCardinal ? 4 : 5;
        for (int i = 0; i < segments; ++i) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " segment " + std::to_string(i));
            const Vec3 a = pointOnSpline(s, i, 0.0f, 0.0f);
            // The third argument varies between 0 and 0.5, and the end points still hold.
            const Vec3 b = pointOnSpline(s, i, 0.5f, 1.0f);
            EXPECT_LT(a.distance(pts[static_cast<std::size_t>(i)]), 1e-5f);
            EXPECT_LT(b.distance(pts[static_cast<std::size_t>((i + 1) % 5)]), 1e-5f);
            const Vec3 mid = pointOnSpline(s, i, 0.0f, 0.5f);
            EXPECT_TRUE(std::isfinite(mid.x) && std::isfinite(mid.y));
        }
    }
}

TEST(PointOnSpline, SpecialCases) {
    // Two points of an open curve: linear interpolation.
    const CSpline line = makeSegment(CSpline::kOpenCardinal, {{0, 0, 0}, {10, 4, 0}});
    // Two open points are lerped: a quarter of (10, 4) is (2.5, 1).
    const Vec3 q = pointOnSpline(line, 0, 0.0f, 0.25f);
    EXPECT_FLOAT_EQ(q.x, 2.5f);
    EXPECT_FLOAT_EQ(q.y, 1.0f);
    // Coinciding points within 1e-6: the first point for every t.
    const CSpline same = makeSegment(CSpline::kOpenCardinal, {{1, 1, 0}, {1, 1, 0}, {5, 5, 0}});
    for (float t : {0.0f, 0.3f, 1.0f}) EXPECT_EQ(pointOnSpline(same, 0, 0.0f, t), Vec3(1, 1, 0));
    // Other kinds give the origin.
    EXPECT_EQ(pointOnSpline(makeSegment(CSpline::kBezier, {{1, 1, 0}, {2, 2, 0}}), 0, 0.0f, 0.5f), Vec3());
    // A symmetric closed square: the mid point of a side bulges outwards.
    const CSpline square = makeSegment(CSpline::kClosedCardinal, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // By symmetry the midpoint of the bottom side has x = 0.5, and the curve bulges below y = 0.
    const Vec3 m = pointOnSpline(square, 0, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(m.x, 0.5f);
    EXPECT_LT(m.y, 0.0f);
    // Index wrap: i = n addresses the first segment again.
    EXPECT_EQ(pointOnSpline(square, 4, 0.0f, 0.5f), m);
    // Indices that address no point are programming errors.
    EXPECT_THROW(pointOnSpline(line, 1, 0.0f, 0.5f), std::out_of_range);
    EXPECT_THROW(pointOnSpline(square, 9, 0.0f, 0.5f), std::out_of_range);
    EXPECT_THROW(pointOnSpline(makeSegment(CSpline::kClosedCardinal, {}), 0, 0.0f, 0.5f), std::out_of_range);
}

TEST(BezierPoint, MatchesDeCasteljauUpToAndBeyondThirteenPoints) {
    // The counts reach past thirteen points to 20, with tolerance 1e-3.
    for (std::size_t count : {2u, 3u, 4u, 13u, 20u}) {
        std::vector<Vec3> pts;
        std::vector<Vec2> pts2;
        for (std::size_t j = 0; j < count; ++j) {
            const float x = static_cast<float>(j);
            const float y = std::sin(static_cast<float>(j) * 1.3f) * 5.0f;
            pts.push_back({x, y, 0});
            pts2.push_back({x, y});
        }
        const CSpline s = makeSegment(CSpline::kBezier, pts);
        for (float t : {0.0f, 0.2f, 0.5f, 0.9f, 1.0f}) {
            SCOPED_TRACE(std::to_string(count) + " points, t " + std::to_string(t));
            const Vec3 p = bezierPoint(s, t);
            const Vec2 o = deCasteljau(pts2, t);
            EXPECT_NEAR(p.x, o.x, 1e-3f);
            EXPECT_NEAR(p.y, o.y, 1e-3f);
        }
    }
    // A line record is not a Bezier, so bezierPoint gives the origin.
    EXPECT_EQ(bezierPoint(makeSegment(CSpline::kLine, {{1, 1, 0}, {3, 3, 0}}), 0.5f), Vec3());
}

TEST(PolylineLength, ClosedAndOpenCounts) {
    const std::vector<Vec3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // The count is the number of edges, with indices wrapping: 4 adds the edge from (0,1) back to
    // (0,0), and 3 stops at the three open edges.
    EXPECT_FLOAT_EQ(polylineLength(square, 4), 4.0f);
    EXPECT_FLOAT_EQ(polylineLength(square, 3), 3.0f);
    EXPECT_FLOAT_EQ(polylineLength({}, 0), 0.0f);
    // Six edges would run past the closing edge of four points, so the call throws.
    EXPECT_THROW(polylineLength(square, 6), std::out_of_range);
}

TEST(FlattenSplines, LinesBeziersAndIgnoredKinds) {
    // poly carries over through the calls below, and each call appends to it.
    std::vector<Vec2> poly;
    flattenSplines({}, poly, 1.0f, 0.05f);
    EXPECT_TRUE(poly.empty());

    // A two-point Bezier: closed control length 10 -> 10 steps, 11 samples.
    flattenSplines({makeSegment(CSpline::kBezier, {{0, 0, 0}, {5, 0, 0}})}, poly, 1.0f, 0.05f);
    ASSERT_EQ(poly.size(), 11u);
    EXPECT_EQ(poly.front(), Vec2(0, 0));
    EXPECT_EQ(poly.back(), Vec2(5, 0));

    // A line whose start lies within 0.05 of the last point adds only its end point.
    flattenSplines({makeSegment(CSpline::kLine, {{5.01f, 0, 0}, {5, 3, 0}})}, poly, 1.0f, 0.05f);
    // The previous end was (5, 0), and 5.01 lies within 0.05 of it, so only (5, 3) is added: 11 +
    // 1 = 12.
    ASSERT_EQ(poly.size(), 12u);
    EXPECT_EQ(poly.back(), Vec2(5, 3));

    // A Bezier starting at the last point skips its first sample.
    flattenSplines({makeSegment(CSpline::kBezier, {{5, 3, 0}, {5, 8, 0}})}, poly, 1.0f, 0.05f);
    // The closed control length is 10 here too, giving 11 samples. The first repeats (5, 3) and is
    // skipped, so 12 + 10 = 22.
    EXPECT_EQ(poly.size(), 22u);

    // Points that are no numbers are never appended, not even to an empty polyline.
    std::vector<Vec2> fresh;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    flattenSplines({makeSegment(CSpline::kLine, {{nan, 0, 0}, {1, 1, 0}}),
                    makeSegment(CSpline::kBezier, {{1, 1, 0}, {nan, 4, 0}, {3, 3, 0}})},
                   fresh, 1.0f, 0.05f);
    ASSERT_FALSE(fresh.empty());
    // The line's NaN start is dropped, so its end (1, 1) comes first, and the Bezier's samples
    // through the NaN control point are all left out.
    EXPECT_EQ(fresh.front(), Vec2(1, 1));
    EXPECT_TRUE(allFinite(fresh));

    // Closed and open cardinal curves and unknown kinds add nothing; nor does a short arc,
    // nor a Bezier or a line left without points (not even a point at the origin).
    const std::size_t before = poly.size();
    flattenSplines({makeSegment(CSpline::kBezier, {}), makeSegment(CSpline::kLine, {}),
                    makeSegment(CSpline::kClosedCardinal, {{0, 0, 0}, {9, 9, 0}}),
                    makeSegment(CSpline::kOpenCardinal, {{0, 0, 0}, {9, 9, 0}}),
                    makeSegment(3, {{0, 0, 0}, {9, 9, 0}}), makeSegment(CSpline::kArc, {{0, 0, 0}, {9, 9, 0}})},
                   poly, 1.0f, 0.05f);
    EXPECT_EQ(poly.size(), before);
}

// Arc cases: the points each arc must pass, and its end points.
TEST(FlattenSplines, ArcsPassTheirPoints) {
    struct Case {
        const char* name;
        CSpline arc;
        std::vector<Vec2> through;
    };
    // From (0,0) to (10,0) with radius 5, sweep 1 passes below through (5,-5) and sweep 0 above.
    // Radius 1 is scaled up to half the chord, 5. For the large arc of radius 10, the centre lies
    // at (5, -8.66), and the far point is 10 below it.
    const Case cases[] = {
        {"half circle, sweep 1", makeArc({0, 0}, 5, 5, 0, 0, 1, {10, 0}), {{5, -5}}},
        {"half circle, sweep 0", makeArc({0, 0}, 5, 5, 0, 0, 0, {10, 0}), {{5, 5}}},
        {"radii too small are scaled up", makeArc({0, 0}, 1, 1, 0, 0, 1, {10, 0}), {{5, -5}}},
        {"negative radii act as their absolute values", makeArc({0, 0}, -5, -5, 0, 0, 0, {10, 0}), {{5, 5}}},
        {"rotation in radians: vertical major axis", makeArc({0, 0}, 10, 6, kPi / 2, 0, 1, {0, 20}),
         {{6, 10}}},
        {"large arc of a bigger circle", makeArc({0, 0}, 10, 10, 0, 1, 1, {10, 0}),
         {{5, -8.660254f - 10.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Vec2> poly;
        flattenSplines({c.arc}, poly, 1.0f, 0.05f);
        // At least 11 samples per arc.
        ASSERT_GE(poly.size(), 11u);
        EXPECT_TRUE(allFinite(poly));
        const Vec3& s = c.arc.points[0];
        const Vec3& e = c.arc.points[4];
        EXPECT_LT(poly.front().distance(Vec2(s.x, s.y)), 1e-3f);
        // Exactly: the next segment starts on the stated end point.
        EXPECT_EQ(poly.back(), Vec2(e.x, e.y));
        for (const Vec2& q : c.through) EXPECT_LT(nearestDistance(poly, q), 1e-3f) << q.x << ", " << q.y;
    }
}

// These distances compare each sample with the oracle at t = j / (n - 1), so the capped samples
// are spread evenly in t.
TEST(FlattenSplines, CurvesFarLargerThanLettersAreCappedByFlatness) {
    // A cubic spanning 120,000 units flattens to about a thousand points, not to the
    // hundred thousand its length asks for; the samples are still on the curve. A letter's
    // curve keeps its count by length.
    const std::vector<Vec2> huge = {{-60000, -60000}, {60000, -59000}, {59000, 60000}, {-60000, 59000}};
    const CSpline big = makeSegment(CSpline::kBezier, {{huge[0].x, huge[0].y, 0}, {huge[1].x, huge[1].y, 0},
                                                       {huge[2].x, huge[2].y, 0}, {huge[3].x, huge[3].y, 0}});
    std::vector<Vec2> poly;
    flattenSplines({big}, poly, 1.0f, 0.05f);
    EXPECT_GE(poly.size(), 1000u);
    EXPECT_LE(poly.size(), 1001u);
    EXPECT_EQ(poly.back(), huge.back());
    for (std::size_t j = 0; j < poly.size(); j += 97) {
        const Vec2 o = deCasteljau(huge, static_cast<double>(j) / static_cast<double>(poly.size() - 1));
        EXPECT_LT(poly[j].distance(o), 0.05f) << j;
    }

    const CSpline letter = makeSegment(CSpline::kBezier, {{0, 0, 0}, {10, 0, 0}, {20, 15, 0}, {20, 30, 0}});
    poly.clear();
    flattenSplines({letter}, poly, 1.0f, 0.05f);
    // The letter's closed control length is 10 + 18.03 + 15 + 36.06 = 79.09, which gives 79 steps
    // and 80 samples.
    EXPECT_EQ(poly.size(), static_cast<std::size_t>(polylineLength(letter.points, 4)) + 1);
}

// Malformed curves: finite points (or nothing), never a throw.
TEST(FlattenSplines, MalformedArcsStayFinite) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        CSpline arc;
        std::size_t maxPoints;
        bool straight;  // exactly the start and the end point
        float startTolerance = 1e-3f;
    };
    const Case cases[] = {
        {"tiny radii", makeArc({0, 0}, 1e-20f, 1e-20f, 0, 0, 1, {10, 0}), kMaxCurveSamples + 1u, false},
        {"tiny ellipse, rotated", makeArc({0, 0}, 0.1f, 0.3f, 0.7f, 1, 0, {10, 3}), kMaxCurveSamples + 1u, false},
        {"zero radius", makeArc({0, 0}, 0, 5, 0, 0, 1, {10, 0}), 2, true},
        {"large radius still drawn as an arc", makeArc({0, 0}, 5e4f, 5e4f, 0, 0, 1, {10, 0}),
         kMaxCurveSamples + 1u, false, 0.05f},
        {"huge radius", makeArc({0, 0}, 1e20f, 1e20f, 0, 0, 1, {10, 0}), 2, true},
        {"huge radius, large arc", makeArc({0, 0}, 1e30f, 1e30f, 0, 1, 1, {10, 0}), 2, true},
        {"radius at the float limit", makeArc({0, 0}, 3e38f, 3e38f, 0.3f, 1, 0, {10, 0}), 2, true},
        {"tiny radii, end points far apart", makeArc({0, 0}, 1, 1, 0, 0, 1, {1e7f, 0}), 2, true},
        {"infinite radius", makeArc({0, 0}, inf, 5, 0, 0, 1, {10, 0}), 2, true},
        {"radius not a number", makeArc({0, 0}, nan, 5, 0, 0, 1, {10, 0}), 2, true},
        {"rotation not a number", makeArc({0, 0}, 5, 5, nan, 0, 1, {10, 0}), 2, true},
        {"flags out of range", makeArc({0, 0}, 5, 5, 0, nan, 1e30f, {10, 0}), kMaxCurveSamples + 1u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Vec2> poly;
        ASSERT_NO_THROW(flattenSplines({c.arc}, poly, 1.0f, 0.05f));
        EXPECT_TRUE(allFinite(poly));
        EXPECT_LE(poly.size(), c.maxPoints);
        ASSERT_FALSE(poly.empty());
        EXPECT_LT(poly.front().distance(Vec2(0, 0)), c.startTolerance);
        if (c.straight) {
            ASSERT_EQ(poly.size(), 2u);
            EXPECT_EQ(poly[1], Vec2(c.arc.points[4].x, c.arc.points[4].y));
        }
    }
    // Coinciding end points: no arc, only the point itself.
    std::vector<Vec2> poly;
    // Equal end points give a single sample, not a full circle.
    flattenSplines({makeArc({3, 3}, 5, 5, 0, 0, 1, {3, 3})}, poly, 1.0f, 0.05f);
    ASSERT_EQ(poly.size(), 1u);
    EXPECT_EQ(poly[0], Vec2(3, 3));
}

TEST(CurveSampleCount, ClampsEveryEstimate) {
    // The estimate is truncated (25.7 gives 25) and raised to the minimum given. Negative and NaN
    // estimates give that minimum, while infinite and huge ones give kMaxCurveSamples.
    EXPECT_EQ(curveSampleCount(25.7f, 10), 25);
    EXPECT_EQ(curveSampleCount(3.0f, 10), 10);
    EXPECT_EQ(curveSampleCount(-1e30f, 10), 10);
    EXPECT_EQ(curveSampleCount(std::numeric_limits<float>::quiet_NaN(), 10), 10);
    EXPECT_EQ(curveSampleCount(std::numeric_limits<float>::infinity(), 10), kMaxCurveSamples);
    EXPECT_EQ(curveSampleCount(1e12f, 20), kMaxCurveSamples);
}

BSplineCurve makeBSpline(int degree, std::vector<Vec2> pts, std::vector<float> knots) {
    // Every weight is 1, so the curve is non-rational unless a test overwrites the weights.
    BSplineCurve c(degree, static_cast<int>(pts.size()), static_cast<int>(knots.size()));
    c.controlPoints = std::move(pts);
    c.weights.assign(c.controlPoints.size(), 1.0f);
    c.knots = std::move(knots);
    return c;
}

const std::vector<Vec2> kFourPoints = {{0, 0}, {1, 3}, {4, 3}, {5, 0}};

TEST(SampleBSpline, ClampedCubicIsItsBezierAndStartsAtTheFirstPoint) {
    // The knots 0,0,0,0,1,1,1,1 make a single span equal to the cubic Bezier. A span of length 1
    // takes trunc(1 / 0.005) = 200 steps, plus the end point, so 201 samples.
    const BSplineCurve c = makeBSpline(3, kFourPoints, {0, 0, 0, 0, 1, 1, 1, 1});
    std::vector<Vec2> out;
    ASSERT_TRUE(sampleBSpline(c, out));
    ASSERT_EQ(out.size(), 201u);
    EXPECT_EQ(out.front(), kFourPoints.front());
    for (std::size_t j = 0; j < out.size(); j += 17) {
        const Vec2 o = deCasteljau(kFourPoints, static_cast<double>(j) * (1.0 / 200.0));
        EXPECT_NEAR(out[j].x, o.x, 1e-4f);
        EXPECT_NEAR(out[j].y, o.y, 1e-4f);
    }
    // The curve ends exactly on its last control point, where a neighbouring piece starts.
    EXPECT_EQ(out.back(), kFourPoints.back());
}

TEST(SampleBSpline, ClampedCurvesEndExactlyOnTheirLastControlPoint) {
    // Pieces of a drawing meet where one curve's last control point is the next one's
    // first: the samples must reach it exactly, for every degree, rational or not.
    const float h = std::sqrt(0.5f);
    struct Case {
        const char* name;
        BSplineCurve curve;
    };
    BSplineCurve rational = makeBSpline(2, {{10, 0}, {10, 10}, {0, 10}}, {0, 0, 0, 1, 1, 1});
    rational.weights = {1, h, 1};
    // The knots run from 2 to 9, not 0 to 1. A fifth control point is added, and controlPointCount
    // is set to 5 to match it.
    BSplineCurve scaledKnots = makeBSpline(3, kFourPoints, {2, 2, 2, 2, 7.5f, 9, 9, 9, 9});
    scaledKnots.controlPoints.push_back({8, 1});
    scaledKnots.weights.push_back(1);
    scaledKnots.controlPointCount = 5;
    const Case cases[] = {
        {"degree 1", makeBSpline(1, {{0, 0}, {10, 0}}, {0, 0, 1, 1})},
        {"degree 2, two spans", makeBSpline(2, {{0, 0}, {3, 5}, {7, 5}, {10.1f, 0.3f}}, {0, 0, 0, 0.4f, 1, 1, 1})},
        {"degree 3, knots not on 0..1", scaledKnots},
        {"rational quarter circle", rational},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Vec2> out;
        ASSERT_TRUE(sampleBSpline(c.curve, out));
        ASSERT_GE(out.size(), 21u);
        EXPECT_EQ(out.front(), c.curve.controlPoints.front());
        EXPECT_EQ(out.back(), c.curve.controlPoints.back());
    }
}

TEST(SampleBSpline, RationalCurvesFollowTheirWeights) {
    // The rational quadratic circle (nine control points, weights 1 and sqrt(1/2)): every
    // sample lies on the circle, which the same points without weights would miss by up to
    // a fifth of the radius. Closed, it ends on its first sample exactly.
    const float h = std::sqrt(0.5f);
    // The circle has four spans of 0.25 knots each, giving 50 steps apiece, 200 in all, plus the
    // closing point: 201.
    BSplineCurve c = makeBSpline(2, {{5, 0}, {5, 5}, {0, 5}, {-5, 5}, {-5, 0}, {-5, -5}, {0, -5}, {5, -5}, {5, 0}},
                                 {0, 0, 0, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1, 1, 1});
    c.weights = {1, h, 1, h, 1, h, 1, h, 1};
    c.closed = true;
    std::vector<Vec2> out;
    ASSERT_TRUE(sampleBSpline(c, out));
    EXPECT_EQ(out.size(), 201u);
    EXPECT_EQ(out.front(), Vec2(5, 0));
    EXPECT_EQ(out.back(), out.front());
    for (const Vec2& p : out) ASSERT_NEAR(p.length(), 5.0f, 1e-4f) << p.x << ", " << p.y;

    BSplineCurve zeroWeight = c;
    // A zero weight makes sampling fail, and the output stays untouched.
    zeroWeight.weights[3] = 0.0f;
    out.clear();
    EXPECT_FALSE(sampleBSpline(zeroWeight, out));
    EXPECT_TRUE(out.empty());
}

TEST(SampleBSpline, HugeKnotRangesAndHighDegreesStayBounded) {
    // A knot range of a million over a small curve is sampled by the curve's size, and a
    // curve whose recursion would cost minutes is refused.
    BSplineCurve wide = makeBSpline(3, kFourPoints, {0, 0, 0, 0, 1e6f, 1e6f, 1e6f, 1e6f});
    std::vector<Vec2> out;
    ASSERT_TRUE(sampleBSpline(wide, out));
    EXPECT_LE(out.size(), 2000u);
    EXPECT_EQ(out.back(), kFourPoints.back());

    const int degree = 900, count = 1800;
    std::vector<Vec2> pts;
    std::vector<float> knots;
    for (int k = 0; k < count; ++k) pts.emplace_back(static_cast<float>(k), static_cast<float>(k % 2));
    for (int k = 0; k < count + degree + 1; ++k) knots.push_back(static_cast<float>(k));
    out.clear();
    // Degree 900 with 1800 points is refused, and nothing is appended.
    EXPECT_FALSE(sampleBSpline(makeBSpline(degree, pts, knots), out));
    EXPECT_TRUE(out.empty());
}

TEST(SampleBSpline, UniformKnotsSampleOnlySpansInsideTheControlPoints) {
    // Only the span between knots 3 and 4 has a full set of four control points, so it alone is
    // sampled.
    const BSplineCurve c = makeBSpline(3, kFourPoints, {0, 1, 2, 3, 4, 5, 6, 7});
    std::vector<Vec2> out = {{-9, -9}};
    ASSERT_TRUE(sampleBSpline(c, out));
    // 200 samples and the end point follow the seed point (-9, -9): 202 in all.
    ASSERT_EQ(out.size(), 202u);  // appended after the existing point, end included
    // Oracle: the uniform cubic basis on its one full span.
    for (std::size_t j = 1; j < out.size(); j += 20) {
        // j - 1 skips the seed point, so u runs from 0 to 1 over the span.
        const double u = static_cast<double>(j - 1) / 200.0;
        const double b0 = (1 - u) * (1 - u) * (1 - u) / 6;
        const double b1 = (3 * u * u * u - 6 * u * u + 4) / 6;
        const double b2 = (-3 * u * u * u + 3 * u * u + 3 * u + 1) / 6;
        const double b3 = u * u * u / 6;
        const double x = b0 * 0 + b1 * 1 + b2 * 4 + b3 * 5;
        const double y = b0 * 0 + b1 * 3 + b2 * 3 + b3 * 0;
        EXPECT_NEAR(out[j].x, x, 1e-4);
        EXPECT_NEAR(out[j].y, y, 1e-4);
    }
}

TEST(SampleBSpline, EverySpanGetsExactlyItsSampleCount) {
    // Spans whose lengths are not multiples of the step in float: a running sum of steps
    // could yield one sample more or less than the count.
    const std::vector<float> knots = {0, 0, 0, 0.3f, 0.7f, 1.1f, 1.1f, 1.1f};
    // The spans have lengths 0.3, 0.4 and 0.4, about 60, 80 and 80 steps. The count must match the
    // float truncation exactly.
    const BSplineCurve c = makeBSpline(2, {{0, 0}, {1, 2}, {2, 0}, {3, 2}, {4, 0}}, knots);
    std::vector<Vec2> out;
    ASSERT_TRUE(sampleBSpline(c, out));
    std::size_t expected = 0;
    for (std::size_t i = 2; i <= 4; ++i) {
        // The count is defined in single precision: trunc((b - a) / 0.005), at least 20.
        const float m = (knots[i + 1] - knots[i]) / 0.005f;
        expected += std::max<std::size_t>(20u, static_cast<std::size_t>(m));
    }
    EXPECT_EQ(out.size(), expected + 1);  // and the end point
    EXPECT_EQ(out.back(), Vec2(4, 0));
    EXPECT_TRUE(allFinite(out));
}

TEST(SampleBSpline, MalformedCurvesFailCleanly) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        BSplineCurve curve;
        bool ok;
    };
    BSplineCurve countBeyondList = makeBSpline(3, kFourPoints, {0, 0, 0, 0, 1, 1, 1, 1});
    // controlPointCount of 9 goes beyond the four stored points.
    countBeyondList.controlPointCount = 9;
    BSplineCurve negativeCount = makeBSpline(3, kFourPoints, {0, 0, 0, 0, 1, 1, 1, 1});
    negativeCount.controlPointCount = -4;
    const Case cases[] = {
        {"degree 0", makeBSpline(0, kFourPoints, {0, 1, 2, 3, 4}), false},
        {"negative degree", makeBSpline(-2, kFourPoints, {0, 1, 2, 3, 4}), false},
        {"degree above the points", makeBSpline(5, kFourPoints, {0, 0, 0, 0, 0, 0, 1, 1, 1, 1}), false},
        {"largest degree", makeBSpline(std::numeric_limits<int>::max(), kFourPoints, {0, 0, 0, 0, 1, 1, 1, 1}), false},
        {"short knot vector", makeBSpline(3, kFourPoints, {0, 0, 0, 1, 1, 1}), false},
        {"no knots", makeBSpline(3, kFourPoints, {}), false},
        {"decreasing knots", makeBSpline(3, kFourPoints, {0, 0, 0, 0, 1, 0.5f, 1, 1}), false},
        {"knot not a number", makeBSpline(3, kFourPoints, {0, 0, 0, 0, nan, 1, 1, 1}), false},
        {"control point not a number", makeBSpline(1, {{0, 0}, {nan, 1}}, {0, 0, 1, 1}), false},
        {"count beyond the list", countBeyondList, false},
        {"negative count", negativeCount, false},
        {"knot span beyond float", makeBSpline(1, {{0, 0}, {1, 1}, {2, 0}}, {-3e38f, -3e38f, 3e38f, 3e38f, 3e38f}),
         false},
        {"non-clamped quadratic", makeBSpline(2, {{0, 0}, {1, 2}, {2, 0}}, {0, 1, 2, 3, 4, 5}), true},
        {"huge knot range", makeBSpline(3, kFourPoints, {0, 0, 0, 0, 1e30f, 1e30f, 1e30f, 1e30f}), true},
        {"extra knots", makeBSpline(1, {{0, 0}, {1, 1}}, {0, 0, 1, 1, 2, 3}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The seed point (7, 7) shows what a call adds: on failure it stays the only point, and on
        // success samples follow it, at most 2^20 of them.
        std::vector<Vec2> out = {{7, 7}};
        bool ok = false;
        ASSERT_NO_THROW(ok = sampleBSpline(c.curve, out));
        EXPECT_EQ(ok, c.ok);
        if (!ok) {
            ASSERT_EQ(out.size(), 1u);
        } else {
            EXPECT_GT(out.size(), 1u);
            EXPECT_LE(out.size(), 1u + (1u << 20));
            EXPECT_TRUE(allFinite(out));
        }
    }
}

TEST(EvalBSpline, RangeTestedAndLinearForDegreeOne) {
    const BSplineCurve c = makeBSpline(1, {{0, 0}, {10, 20}}, {0, 0, 1, 1});
    // With arguments 1, 1, 1 the degree-one curve is linear: 0.25 of (10, 20) is (2.5, 5).
    const Vec2 p = evalBSpline(c, 1, 1, 1, 0.25f);
    EXPECT_FLOAT_EQ(p.x, 2.5f);
    EXPECT_FLOAT_EQ(p.y, 5.0f);
    // The arguments 0, 0, 1 give the first control point.
    EXPECT_EQ(evalBSpline(c, 0, 0, 1, 0.5f), Vec2(0, 0));
    // These three argument combinations throw std::out_of_range.
    EXPECT_THROW(evalBSpline(c, 2, 1, 1, 0.5f), std::out_of_range);
    EXPECT_THROW(evalBSpline(c, 0, 1, 1, 0.5f), std::out_of_range);
    EXPECT_THROW(evalBSpline(c, 5, 0, 1, 0.5f), std::out_of_range);
}

}  // namespace
}  // namespace qv

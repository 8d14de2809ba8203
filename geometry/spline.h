#pragma once
// Curve segments of drawings and font glyphs, their evaluation and their flattening into
// contour points; the B-spline record with which spline entities are sampled.
//
// Everything here is plain computation on values: no state is kept between calls.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/math/vec.h"

namespace qv {

// One curve segment. The kind says how its points are read:
//   0 straight line: start, end
//   1 open cardinal spline through its points (two or more, in order)
//   2 closed cardinal spline through its points (the default)
//   4 Bezier curve of degree (points - 1): start, control points, end
//   5 elliptical arc in the endpoint form of SVG paths, five points:
//       [0] start (x, y); [1] radii (rx, ry); [2] x-axis rotation in x, IN RADIANS;
//       [3] large-arc flag in x and sweep flag in y, as 0.0 or 1.0; [4] end (x, y).
//     Drawings state the rotation in degrees: whoever builds the segment converts.
// Outline segments keep z = 0.
class CSpline {
public:
    static constexpr std::int32_t kLine = 0;
    static constexpr std::int32_t kOpenCardinal = 1;
    static constexpr std::int32_t kClosedCardinal = 2;
    static constexpr std::int32_t kBezier = 4;
    static constexpr std::int32_t kArc = 5;

    CSpline() = default;
    CSpline(const CSpline& other) = default;
    // Without it every growth of a list of segments (or of items that hold one) copies.
    CSpline(CSpline&& other) noexcept = default;
    virtual ~CSpline() = default;

    // Copies points, kind, the flag byte and the three slots.
    virtual CSpline& assign(const CSpline& other);
    CSpline& operator=(const CSpline& other) { return assign(other); }

    // Drops the point at index 1; a segment with fewer than two points loses all of them.
    void removeSecondPoint();

    // Carried along with the segment; nothing here interprets them.
    std::uint8_t flag = 0;
    std::array<std::int32_t, 3> slots{-1, -1, -1};

    std::vector<Vec3> points;
    std::int32_t kind = kClosedCardinal;
};

// Point of a kind 1 or kind 2 curve between its points i and i + 1 (cardinal Hermite form,
// tension c, t in [0, 1]); any other kind gives (0, 0, 0). An index that addresses no point
// raises std::out_of_range.
Vec3 pointOnSpline(const CSpline& segment, int i, float c, float t);

// Point of a kind 4 segment at t; any other kind gives (0, 0, 0).
Vec3 bezierPoint(const CSpline& segment, float t);

// Length of the polyline P[0] .. P[count] where P[n] (n = number of points) stands for
// P[0]: called with count = n it is the perimeter of the closed control polygon.
float polylineLength(const std::vector<Vec3>& points, int count);

// Appends the flattened segments (list order) to polyline: samples about stepLength apart,
// and a sample is appended only when the polyline is empty or the sample lies farther than
// minDistance from the polyline's last point. Kinds 1, 2 and unknown kinds add nothing.
void flattenSplines(const std::vector<CSpline>& segments, std::vector<Vec2>& polyline, float stepLength,
                    float minDistance);

// Centre form of a kind 5 segment (the SVG endpoint-to-centre conversion). Radii are the
// ones actually used: absolute values, scaled up when too small to reach the end point.
struct ArcCenter {
    float cx = 0.0f;
    float cy = 0.0f;
    float rx = 0.0f;
    float ry = 0.0f;
    float phi = 0.0f;     // x-axis rotation, radians
    float theta1 = 0.0f;  // start angle
    float dtheta = 0.0f;  // signed sweep
};

// False when the segment has fewer than five points or is no real arc (a zero radius,
// coinciding end points, values that are not finite, a radius beyond kMaxArcRadius): such
// an arc is a straight line from start to end.
inline constexpr float kMaxArcRadius = 1.0e5f;
bool arcCenterForm(const CSpline& segment, ArcCenter& out);

// The arc's point at j of n steps (j = 0 is the start, j = n the end).
Vec2 arcPoint(const ArcCenter& arc, int j, int n);

// Sample count for a curve from a float estimate: trunc(estimate), at least minimum, at
// most kMaxCurveSamples (non-finite estimates give the maximum, NaN the minimum).
inline constexpr int kMaxCurveSamples = 100000;
int curveSampleCount(float estimate, int minimum);

// Sample count of an arc sweeping the given angle (radians): byLength, the count its length
// asks for, capped by the count that keeps the chord error below 1e-5 of the radius, but
// never below 1000. An arc far larger than any letter cannot turn into a hundred thousand
// points that draw it no better than a thousand.
int arcSampleCount(int byLength, double sweep);

// A B-spline as read from a drawing. With one positive weight per control point that is
// not 1 everywhere the curve is rational (a NURBS: arcs and circles drawn as splines).
struct BSplineCurve {
    BSplineCurve() = default;
    // Reserves the three lists (counts from a file: an absurd count reserves nothing).
    BSplineCurve(int degree, int controlPointCount, int knotCount);

    std::vector<Vec2> controlPoints;
    std::vector<float> weights;
    std::vector<float> knots;
    int degree = 0;
    int controlPointCount = 0;
    // Closed or periodic: the curve ends where it starts, and the last sample is the first
    // one exactly.
    bool closed = false;
};

// Appends samples of the curve from its first point to its last one inclusive (parameter
// step 0.005, at least 20 per non-empty knot span, and the point at the domain's end). A
// clamped end is the end control point exactly; a closed curve whose computed end lands
// on its start (within 0.001) ends on its first sample exactly. A malformed
// curve (degree below 1, too few control points or knots, knots not finite or
// decreasing, a weight that is not a positive finite number, too many samples) appends
// nothing and gives false. Spans that would need control points outside the list are
// skipped.
bool sampleBSpline(const BSplineCurve& curve, std::vector<Vec2>& out);

// de Boor's recursion, without the weights: the point at x of level r over span i
// (control points i - p .. i take part at level p). Indices outside the lists raise
// std::out_of_range.
Vec2 evalBSpline(const BSplineCurve& curve, int i, int r, int p, float x);

}  // namespace qv

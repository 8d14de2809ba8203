#pragma once
// Small 3-D point routines shared by the boundary-loop walk and the roof builders: the
// mean of a point list, corner cosines, point-to-line/segment/polyline distances, the
// projection onto a plane and the signed angle between two directions about an axis.
// All coordinates are millimetres; none of them keeps state.

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/math/vec.h"

namespace qv {

// Mean of the points. A list whose last point lies within 0.1 of its first counts as
// closed and its last point is left out. An empty list gives (0,0,0); at least one point
// is always kept, so a single point (or a closed pair) gives its first point.
Vec3 centroid(const std::vector<Vec3>& points);

// Cosine of the angle at a between the directions a->p and a->b, clamped to [-1, 1];
// 1 when either direction is shorter than 0.0001.
double cosineAtVertex(const Vec3& p, const Vec3& a, const Vec3& b);

// Distance of p from the infinite line through a and b (from a when a and b coincide).
double pointLineDistance(const Vec3& p, const Vec3& a, const Vec3& b);

// Distance of p from the segment a-b; nearest receives the closest point of the segment.
// Inline: the roof passes and polyline searches ask it for hundreds of thousands of points,
// and a caller that drops nearest leaves its arithmetic out.
inline float pointSegmentDistance(const Vec3& p, const Vec3& a, const Vec3& b, Vec3& nearest) {
    const Vec3 d = b - a;
    const Vec3 e = p - a;
    const float L = d.lengthSquared();
    const float t = d.dot(e);
    if (L < 0.000001f || t <= 0.0f) {
        nearest = a;
        return e.length();
    }
    if (t > L) {
        nearest = b;
        return (p - b).length();
    }
    nearest = a + d * t / L;
    return std::sqrt(std::max(0.0f, e.lengthSquared() - t * t / L));
}

namespace polyline_scan {

// The least of three in the order given, as std::min of a list takes it.
inline float leastOf(float x, float y, float z) {
    float m = x;
    if (y < m) m = y;
    if (z < m) m = z;
    return m;
}

inline float squaredToSegment(const Vec3& p, const Vec3& a, const Vec3& b) {
    Vec3 nearest;
    const float d = pointSegmentDistance(p, a, b, nearest);
    return d * d;
}

// Point i of the polyline of count points; a point past the end reads as the last, so that
// a single point is the zero-length segment from it to itself.
inline const Vec3& pointAt(const Vec3* polyline, std::size_t count, std::size_t i) {
    return polyline[std::min(i, count - 1)];
}

// The squared distance of p from the first segment (and its ends): the starting guess.
inline float firstSegment(const Vec3& p, const Vec3* polyline, std::size_t count) {
    const Vec3& a = pointAt(polyline, count, 0);
    const Vec3& b = pointAt(polyline, count, 1);
    return leastOf(p.distanceSquared(a), squaredToSegment(p, a, b), p.distanceSquared(b));
}

// The least of best and the squared distances of p from the segments numbered from `from`
// on (count >= 1 points); segment takes the number of each segment that comes nearer.
inline float nearerSegments(const Vec3& p, const Vec3* polyline, std::size_t count, std::size_t from, float best,
                            int& segment) {
    const std::size_t last = count > 1 ? count - 1 : 1;
    for (std::size_t i = from; i < last; ++i) {
        const Vec3& a = pointAt(polyline, count, i);
        const Vec3& b = pointAt(polyline, count, i + 1);
        // Cheap rejection: both ends beyond the best distance on one side of p on some axis.
        const float offA[3] = {a.x - p.x, a.y - p.y, a.z - p.z};
        const float offB[3] = {b.x - p.x, b.y - p.y, b.z - p.z};
        bool skip = false;
        for (int k = 0; k < 3 && !skip; ++k) {
            const bool sameSide = (offA[k] > 0.0f && offB[k] > 0.0f) || (offA[k] < 0.0f && offB[k] < 0.0f);
            skip = sameSide && offA[k] * offA[k] > best && offB[k] * offB[k] > best;
        }
        if (skip) continue;
        const float m = leastOf(squaredToSegment(p, a, b), p.distanceSquared(a), p.distanceSquared(b));
        if (m < best) {
            best = m;
            segment = static_cast<int>(i);
        }
    }
    return best;
}

}  // namespace polyline_scan

// Distance of p from the open polyline and, in segment, the index of its nearest segment.
// With radius >= 0 only segments closer than radius count: when none is, the result is
// radius and segment is left as the caller set it. With radius < 0 the first segment is
// the starting guess. A one-point polyline counts as a zero-length segment 0; an empty
// one has no segment (result radius, or +infinity for a negative radius).
float nearestPointInList(const Vec3& p, const std::vector<Vec3>& polyline, float radius, int& segment);

// Foot of the perpendicular from p onto the plane through q with normal n (any length).
// A zero normal defines no plane: the result is p itself.
Vec3 projectPointOnPlane(const Vec3& p, const Vec3& q, const Vec3& n);

// Signed angle in radians that turns the direction c->a onto c->b about axis, both
// directions first projected onto the plane through c normal to axis. A projection
// shorter than 0.0001 stands for +X.
float rotationBetweenVectors(const Vec3& c, const Vec3& a, const Vec3& b, const Vec3& axis);

}  // namespace qv

/*
 * Implements the stateless tests of primitives.h with fixed tolerances. segmentsIntersect2D
 * screens pairs with boxesOverlap2D and a same-direction check, then decides through the weights
 * of barycentric3D; intersectLinePolyline runs that test on each polygon side and takes the
 * crossing point from intersectLines2D.
 */
#include "geometry/primitives.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {
// The weight each corner gets from both barycentric functions when the triangle is too small to
// tell where p lies.
constexpr float kThird = 0.33333334f;
}  // namespace

bool pointInTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
    constexpr float kTol = 0.0001f;
    // (c-b)x(a-b) equals (b-a)x(c-a), so n follows the turn of a, b, c.
    const Vec3 n = Vec3::cross(c - b, a - b).getNormalized();
    const Vec3 corners[3] = {a, b, c};
    for (const Vec3& q : corners) {
        if (p.distance(q) < kTol) continue;
        // Seen from each corner, a point of the plane lies at right angles to n; a corner within
        // kTol of p is skipped, as its direction to p is not defined.
        if (std::fabs((p - q).getNormalized().dot(n)) > kTol) return false;
    }
    for (int i = 0; i < 3; ++i) {
        const Vec3& u = corners[i];
        const Vec3& v = corners[(i + 1) % 3];
        if (p.distance(u) < kTol || p.distance(v) < kTol) continue;
        // cross(p-u, p-v) points along n while p is on the inner side of edge uv, so a negative
        // dot on any edge puts p outside.
        if (Vec3::cross(p - u, p - v).getNormalized().dot(n) < 0.0f) return false;
    }
    return true;
}

bool intersectLines2D(const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4, Vec3& out) {
    // den is the 2D cross product of the two directions; it is zero for parallel lines or a
    // direction of zero length.
    const float den = (p2.x - p1.x) * (p4.y - p3.y) - (p2.y - p1.y) * (p4.x - p3.x);
    if (den == 0.0f) return false;
    // Example: p1 (0,0), p2 (2,0), p3 (1,-1), p4 (1,1) give den 4 and t 0.5, so out is (1,0); t
    // may fall outside 0..1, as the lines are infinite.
    const float t = ((p1.y - p3.y) * (p4.x - p3.x) - (p1.x - p3.x) * (p4.y - p3.y)) / den;
    out = p1 + (p2 - p1) * t;
    return true;
}

bool boxesOverlap2D(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
    // On each axis the intervals overlap when the larger minimum is at most the smaller maximum;
    // equality counts, so touching boxes overlap.
    return std::max(std::min(x0, x1), std::min(x2, x3)) <= std::min(std::max(x0, x1), std::max(x2, x3)) &&
           std::max(std::min(y0, y1), std::min(y2, y3)) <= std::min(std::max(y0, y1), std::max(y2, y3));
}

bool segmentsIntersect2D(Vec2 a0, Vec2 a1, Vec2 b0, Vec2 b1) {
    constexpr float kFlat = 0.000001f;
    if (std::fabs(a0.x - a1.x) < kFlat) {
        // First segment vertical; a point-like one meets nothing.
        if (std::fabs(a0.y - a1.y) < kFlat) return false;
        if (a0.x < std::min(b0.x, b1.x) || a0.x > std::max(b0.x, b1.x)) return false;
    } else {
        if (!boxesOverlap2D(a0.x, a0.y, a1.x, a1.y, b0.x, b0.y, b1.x, b1.y)) return false;
        const Vec2 d1 = (b0 - b1).getNormalized();
        const Vec2 d2 = (a0 - a1).getNormalized();
        // Only a dot near 1 (same direction) is caught here; segments pointing opposite ways go on
        // to the weight test.
        if (std::fabs(d1.dot(d2) - 1.0f) < 0.0001f) {
            // Parallel and pointing the same way: they meet when b0 lies on the line of a0a1.
            // On a horizontal first segment the y ratio is 0/0 exactly when b0 lies on that
            // very line, so that case counts as on the line (the box test already showed
            // the overlap).
            const float rx = (b0.x - a0.x) / (a1.x - a0.x);
            const float dy = a1.y - a0.y;
            const float ny = b0.y - a0.y;
            const bool onLine = (dy == 0.0f && ny == 0.0f) || std::fabs(rx - ny / dy) < 0.0001f;
            if (onLine) return true;
        }
    }
    // a0 gets weights (wa, wb, wc) in triangle a1, b0, b1; with wa <= 0 and wb, wc >= 0, (a0 +
    // |wa|·a1) / (1 + |wa|) equals (wb·b0 + wc·b1) / (wb + wc), a point on both segments. Example:
    // a0 (0,0), a1 (2,2), b0 (2,0), b1 (0,2) give (-1, 1, 1), meeting at (1,1). A flat triangle
    // gives equal thirds and fails.
    const Vec3 w = barycentric3D(Vec3(a0.x, a0.y, 0.0f), Vec3(a1.x, a1.y, 0.0f), Vec3(b0.x, b0.y, 0.0f),
                                 Vec3(b1.x, b1.y, 0.0f));
    return w.x <= 0.0f && w.y >= 0.0f && w.z >= 0.0f;
}

bool intersectLinePolyline(const Vec2& p1, const Vec2& p2, const std::vector<Vec2>& polygon, std::vector<Vec2>& out) {
    out.clear();
    const std::size_t n = polygon.size();
    if (n < 2) return false;
    const Vec3 q1(p1.x, p1.y, 0.0f), q2(p2.x, p2.y, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2& s0 = polygon[i];
        const Vec2& s1 = polygon[(i + 1) % n];
        if (!segmentsIntersect2D(p1, p2, s0, s1)) continue;
        Vec3 hit;
        // A side the segment test accepts but that is parallel to p1p2 adds no point, as the line
        // crossing fails.
        if (intersectLines2D(q1, q2, Vec3(s0.x, s0.y, 0.0f), Vec3(s1.x, s1.y, 0.0f), hit)) out.emplace_back(hit.x, hit.y);
    }
    return !out.empty();
}

Vec3 barycentric3D(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
    const Vec3 n = Vec3::cross(b - a, c - a).getNormalized();
    // Each weight is the doubled signed area of the sub-triangle opposite its corner, measured
    // along n and negative when p lies beyond that side; s is the whole triangle's doubled area.
    const float wa = Vec3::cross(p - b, p - c).dot(n);
    const float wb = Vec3::cross(p - c, p - a).dot(n);
    const float wc = Vec3::cross(p - a, p - b).dot(n);
    const float s = wa + wb + wc;
    if (s < 0.000001f) return {kThird, kThird, kThird};
    return {wa / s, wb / s, wc / s};
}

Vec3 barycentric2D(Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
    const float det = (b - a).cross(c - a);
    if (std::fabs(det) > 0.000001f) {
        const float wb = (p - a).cross(c - a) / det;
        const float wc = (b - a).cross(p - a) / det;
        return {1.0f - wb - wc, wb, wc};
    }
    return {kThird, kThird, kThird};
}

int intersectRaySphere(const Vec3& o, const Vec3& d, float r, const Vec3& c, Vec3& hit1, Vec3& hit2) {
    const Vec3 e = o - c;
    const float a = d.dot(d);
    // A ray without direction would divide 0 by 0 below.
    if (!(a > 0.0f)) return 0;
    const float b = 2.0f * d.dot(e);
    // Discriminant of a·s² + b·s + (|e|² - r²) = 0, which comes from |o + s·d - c|² = r².
    const float disc = b * b - 4.0f * a * (e.dot(e) - r * r);
    if (disc < 0.0f) return 0;
    if (disc == 0.0f) {
        hit1 = o + d * (-b / (2.0f * a));
        return 1;
    }
    const float root = std::sqrt(disc);
    // s is not limited to s >= 0, so crossings behind o count. Example: o (0,0,-5), d (0,0,1), r
    // 1, c at the origin give a 1, b -10, disc 4, so hit1 is (0,0,1) at s 6 and hit2 is (0,0,-1)
    // at s 4.
    hit1 = o + d * ((root - b) / (2.0f * a));
    hit2 = o + d * ((-b - root) / (2.0f * a));
    return 2;
}

}  // namespace qv

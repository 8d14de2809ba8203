/*
 * Point and vector helpers: a centroid, the cosine at a vertex, the distance to a line, the
 * nearest point on a polyline, a projection onto a plane and a signed angle about an axis. Lengths
 * and dot products in the first three are taken in double. pointLineDistance is built on
 * cosineAtVertex, and rotationBetweenVectors on projectPointOnPlane.
 */
#include "geometry/point_ops.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {

namespace {

double lengthD(const Vec3& v) {
    const double x = v.x, y = v.y, z = v.z;
    return std::sqrt(x * x + y * y + z * z);
}

double dotD(const Vec3& a, const Vec3& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

}  // namespace

Vec3 centroid(const std::vector<Vec3>& points) {
    if (points.empty()) return Vec3();
    std::size_t count = points.size();
    // A repeated first point closes the list; it must not weigh twice. One point is
    // always kept, so a single point or a closed pair never divides by zero.
    if (count > 1 && lengthD(points.front() - points.back()) < 0.1) --count;
    Vec3 sum;
    for (std::size_t i = 0; i < count; ++i) sum += points[i];
    return sum / static_cast<float>(count);
}

// Gives the cosine of the angle at a between the directions to p and to b. If either direction is
// shorter than 0.0001 it returns 1, a zero angle.
double cosineAtVertex(const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 u = p - a;
    const Vec3 w = b - a;
    const double lu = lengthD(u);
    const double lw = lengthD(w);
    if (lu < 0.0001 || lw < 0.0001) return 1.0;
    return std::clamp(dotD(u, w) / (lu * lw), -1.0, 1.0);
}

// Uses |p-a|·sin of the angle at a, with sin taken from the cosine. Example: p=(0,1,0), a=(0,0,0),
// b=(1,0,0) gives cos 0 and distance 1.
double pointLineDistance(const Vec3& p, const Vec3& a, const Vec3& b) {
    if (lengthD(b - a) < 0.0001) return lengthD(p - a);
    const double c = cosineAtVertex(p, a, b);
    return std::sqrt(1.0 - c * c) * lengthD(a - p);
}

// best is kept squared, as radius*radius shows, and the result is its square root. An empty list
// gives radius back, or infinity when radius is negative.
float nearestPointInList(const Vec3& p, const std::vector<Vec3>& polyline, float radius, int& segment) {
    if (polyline.empty()) return radius >= 0.0f ? radius : std::numeric_limits<float>::infinity();
    float best;
    if (radius >= 0.0f) {
        best = radius * radius;
    } else {
        best = polyline_scan::firstSegment(p, polyline.data(), polyline.size());
        segment = 0;
    }
    return std::sqrt(polyline_scan::nearerSegments(p, polyline.data(), polyline.size(), 0, best, segment));
}

// b and c are scaled signed distances of p and p+n from the plane. The result is the point on the
// line through both where that distance is zero, p + n·b/(b−c). Example: q=origin, n=(0,0,1),
// p=(0,0,−2) gives b=−2, c=−1 and the result (0,0,0).
Vec3 projectPointOnPlane(const Vec3& p, const Vec3& q, const Vec3& n) {
    const float b = (p - q).dot(n);
    const float c = (p + n - q).dot(n);
    // b - c is -|n|^2: a zero normal gives no plane to project onto.
    if (b == c) return p;
    // Exactly 0 counts as positive.
    if ((b < 0.0f) != (c < 0.0f)) {
        const float ab = std::fabs(b);
        return p + n * ab / (ab + std::fabs(c));
    }
    return ((p + n) * b - p * c) / (b - c);
}

// Returns the angle from a to b about axis through c, in radians within [−π, π]. The sign is
// negative when u×w points against axis. A projection shorter than 0.0001 is replaced by the x
// unit vector.
float rotationBetweenVectors(const Vec3& c, const Vec3& a, const Vec3& b, const Vec3& axis) {
    Vec3 u = projectPointOnPlane(a, c, axis) - c;
    Vec3 w = projectPointOnPlane(b, c, axis) - c;
    auto direction = [](Vec3& v) {
        if (v.length() < 0.0001f) {
            v = Vec3(1.0f, 0.0f, 0.0f);
        } else {
            v.normalize();
        }
    };
    direction(u);
    direction(w);
    const float m = u.length() * w.length();
    float angle;
    if (std::fabs(m) < 0.000001f) {
        angle = 1.5707964f;
    } else {
        const float x = u.dot(w) / m;
        if (x > 1.0f) {
            angle = 0.0f;
        } else if (x < -1.0f) {
            angle = 3.1415927f;
        } else {
            angle = std::acos(x);
        }
    }
    if (Vec3::cross(u, w).dot(axis) < 0.0f) angle = -angle;
    return angle;
}

}  // namespace qv

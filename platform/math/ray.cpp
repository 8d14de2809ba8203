/*
 * Builds planes and rays with unit directions, and intersects a ray with triangles, axis-aligned
 * boxes and planes. The triangle and box tests work in double precision. Because the direction has
 * unit length, the distances they report are in world units.
 */
#include "platform/math/ray.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {

void Plane::initPlane(const Vec3& normal, const Vec3& point) {
    _normal = normal.getNormalized();
    // dist makes the given point satisfy normal . p + dist = 0. Normal (0, 0, 2) through (0, 0, 3)
    // becomes normal (0, 0, 1) with dist -3.
    _dist = -_normal.dot(point);
}

void Ray::set(const Vec3& origin, const Vec3& direction) {
    _origin = origin;
    _direction = direction.getNormalized();
}

bool Ray::intersects(const Vec3& a, const Vec3& b, const Vec3& c, float* distance) const {
    // Moller-Trumbore in double precision, so that long thin faces far from the origin
    // are still decided reliably.
    const double ox = _origin.x, oy = _origin.y, oz = _origin.z;
    const double dx = _direction.x, dy = _direction.y, dz = _direction.z;
    const double e1x = double(b.x) - a.x, e1y = double(b.y) - a.y, e1z = double(b.z) - a.z;
    const double e2x = double(c.x) - a.x, e2y = double(c.y) - a.y, e2z = double(c.z) - a.z;
    // p = d x e2
    const double px = dy * e2z - dz * e2y, py = dz * e2x - dx * e2z, pz = dx * e2y - dy * e2x;
    const double det = e1x * px + e1y * py + e1z * pz;
    const double scale = std::sqrt(e1x * e1x + e1y * e1y + e1z * e1z) * std::sqrt(e2x * e2x + e2y * e2y + e2z * e2z);
    // The determinant is compared with the product of the edge lengths, so the cut-off scales with
    // the triangle's size. A zero-length edge gives scale 0 and false.
    if (!(std::fabs(det) > 1e-12 * scale) || !(scale > 0.0)) return false;
    const double inv = 1.0 / det;
    const double tx = ox - a.x, ty = oy - a.y, tz = oz - a.z;
    const double u = (tx * px + ty * py + tz * pz) * inv;
    // u and v are the barycentric weights of b and c. The hit lies inside only when both are
    // non-negative and their sum is at most 1.
    if (!(u >= 0.0 && u <= 1.0)) return false;
    // q = t x e1
    const double qx = ty * e1z - tz * e1y, qy = tz * e1x - tx * e1z, qz = tx * e1y - ty * e1x;
    const double v = (dx * qx + dy * qy + dz * qz) * inv;
    if (!(v >= 0.0 && u + v <= 1.0)) return false;
    const double t = (e2x * qx + e2y * qy + e2z * qz) * inv;
    if (!(t >= 0.0)) return false;
    if (distance) *distance = static_cast<float>(t);
    return true;
}

bool Ray::intersects(const AABB& box, float* distance) const {
    if (box.isEmpty()) return false;
    // Starting tmin at 0 clips the interval to the part in front of the origin. A box wholly
    // behind the origin therefore fails, and an origin inside the box reports 0.
    double tmin = 0.0;
    double tmax = std::numeric_limits<double>::infinity();
    const float o[3] = {_origin.x, _origin.y, _origin.z};
    const float d[3] = {_direction.x, _direction.y, _direction.z};
    const float mn[3] = {box._min.x, box._min.y, box._min.z};
    const float mx[3] = {box._max.x, box._max.y, box._max.z};
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to a slab misses unless the origin already lies between its planes.
        if (d[i] == 0.0f) {
            if (o[i] < mn[i] || o[i] > mx[i]) return false;
            continue;
        }
        double t1 = (double(mn[i]) - o[i]) / d[i];
        double t2 = (double(mx[i]) - o[i]) / d[i];
        if (t1 > t2) std::swap(t1, t2);
        tmin = std::max(tmin, t1);
        tmax = std::min(tmax, t2);
        if (tmin > tmax) return false;
    }
    if (distance) *distance = static_cast<float>(tmin);
    return true;
}

float Ray::dist(const Plane& plane) const {
    const float ndd = plane.getNormal().dot(_direction);
    if (ndd == 0.0f) return 0.0f;
    // Example: plane z = 0, origin (0, 0, 5), direction (0, 0, -1) gives ndd = -1, signed distance
    // 5 and result 5.
    return -plane.dist2Plane(_origin) / ndd;
}

Vec3 Ray::intersects(const Plane& plane) const { return _origin + _direction * dist(plane); }

}  // namespace qv

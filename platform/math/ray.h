#pragma once
// A ray with a unit direction, and the plane it is intersected with when picking.

#include "platform/math/aabb.h"
#include "platform/math/vec.h"

namespace qv {

// The plane of points p with normal . p + dist = 0 (normal of unit length).
struct Plane {
    Vec3 _normal{0.0f, 0.0f, 1.0f};
    float _dist = 0.0f;

    Plane() = default;
    Plane(const Vec3& normal, const Vec3& point) { initPlane(normal, point); }
    // The plane through point with the given normal (normalised here).
    void initPlane(const Vec3& normal, const Vec3& point);
    const Vec3& getNormal() const { return _normal; }
    float getDist() const { return _dist; }
    // Signed distance of p from the plane.
    float dist2Plane(const Vec3& p) const { return _normal.dot(p) + _dist; }
};

struct Ray {
    Vec3 _origin;
    Vec3 _direction{0.0f, 0.0f, -1.0f};

    Ray() = default;
    // The direction is normalised.
    Ray(const Vec3& origin, const Vec3& direction) { set(origin, direction); }
    void set(const Vec3& origin, const Vec3& direction);

    // Ray-triangle test (both faces count). On a hit at or in front of the origin, writes
    // the distance along the unit direction to *distance (when given) and returns true.
    // Degenerate triangles and rays in the triangle's plane give false.
    bool intersects(const Vec3& a, const Vec3& b, const Vec3& c, float* distance = nullptr) const;

    // Whether the ray meets the box (also when the origin lies inside it); writes the
    // distance to the entry point (0 from inside) when given.
    bool intersects(const AABB& box, float* distance = nullptr) const;

    // Distance along the ray to the plane; negative when the plane lies behind the origin,
    // 0 when the ray runs parallel to it.
    float dist(const Plane& plane) const;
    // The point where the ray's line meets the plane (the origin when parallel).
    Vec3 intersects(const Plane& plane) const;
};

}  // namespace qv

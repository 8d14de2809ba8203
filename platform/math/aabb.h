#pragma once

#include <cstddef>

#include "platform/math/mat4.h"
#include "platform/math/vec.h"

namespace qv {

// Axis-aligned box. The default box is "reset": min (99999,...) and max (-99999,...),
// which grows correctly from the first point that updateMinMax sees.
struct AABB {
    Vec3 _min;
    Vec3 _max;

    AABB() { reset(); }
    AABB(const Vec3& mn, const Vec3& mx) : _min(mn), _max(mx) {}

    void reset();
    bool isEmpty() const { return _min.x > _max.x || _min.y > _max.y || _min.z > _max.z; }
    void set(const Vec3& mn, const Vec3& mx) { _min = mn; _max = mx; }
    void updateMinMax(const Vec3* points, std::size_t count);
    void merge(const AABB& o);
    Vec3 getCenter() const { return (_min + _max) * 0.5f; }
    // Eight corners: near face (z max) then far face (z min), as in the framework.
    void getCorners(Vec3* dst) const;
    bool intersects(const AABB& o) const;
    bool containPoint(const Vec3& p) const;
    // Box around the eight transformed corners.
    void transform(const Mat4& m);
};

}  // namespace qv

/*
 * Implements the box as per-axis min/max comparisons. updateMinMax and merge only ever widen the
 * box, so rebuilding one needs reset first, which is the order transform follows: it collects the
 * eight corners, maps each through the matrix, resets, then refits. intersects and containPoint
 * count the faces as inside, so boxes that merely touch intersect.
 */
#include "platform/math/aabb.h"

#include <algorithm>

namespace qv {

void AABB::reset() {
    _min.set(99999.0f, 99999.0f, 99999.0f);
    _max.set(-99999.0f, -99999.0f, -99999.0f);
}

void AABB::updateMinMax(const Vec3* points, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3& p = points[i];
        _min.x = std::min(_min.x, p.x);
        _min.y = std::min(_min.y, p.y);
        _min.z = std::min(_min.z, p.z);
        _max.x = std::max(_max.x, p.x);
        _max.y = std::max(_max.y, p.y);
        _max.z = std::max(_max.z, p.z);
    }
}

void AABB::merge(const AABB& o) {
    _min.x = std::min(_min.x, o._min.x);
    _min.y = std::min(_min.y, o._min.y);
    _min.z = std::min(_min.z, o._min.z);
    _max.x = std::max(_max.x, o._max.x);
    _max.y = std::max(_max.y, o._max.y);
    _max.z = std::max(_max.z, o._max.z);
}

// Corners 0-3 lie on z max and corners 4-7 on z min, each face walked in its own order; dst must
// have room for eight.
void AABB::getCorners(Vec3* dst) const {
    dst[0].set(_min.x, _max.y, _max.z);
    dst[1].set(_min.x, _min.y, _max.z);
    dst[2].set(_max.x, _min.y, _max.z);
    dst[3].set(_max.x, _max.y, _max.z);
    dst[4].set(_max.x, _max.y, _min.z);
    dst[5].set(_max.x, _min.y, _min.z);
    dst[6].set(_min.x, _min.y, _min.z);
    dst[7].set(_min.x, _max.y, _min.z);
}

bool AABB::intersects(const AABB& o) const {
    return _min.x <= o._max.x && _max.x >= o._min.x && _min.y <= o._max.y && _max.y >= o._min.y &&
           _min.z <= o._max.z && _max.z >= o._min.z;
}

bool AABB::containPoint(const Vec3& p) const {
    return p.x >= _min.x && p.x <= _max.x && p.y >= _min.y && p.y <= _max.y && p.z >= _min.z && p.z <= _max.z;
}

// Example: the box [0,1] x [0,1] rotated 45 degrees about z has corners whose x spans -0.707 to
// 0.707, so the refit box is about 1.414 wide, larger than the rotated square itself.
void AABB::transform(const Mat4& m) {
    Vec3 corners[8];
    getCorners(corners);
    for (Vec3& c : corners) c = m.transformPoint(c);
    reset();
    updateMinMax(corners, 8);
}

}  // namespace qv

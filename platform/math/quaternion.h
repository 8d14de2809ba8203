#pragma once

#include "platform/math/vec.h"

namespace qv {

struct Mat4;

// Rotation quaternion (x, y, z vector part, w scalar part).
struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
    Quaternion(const Vec3& axis, float angle) { *this = createFromAxisAngle(axis, angle); }
    explicit Quaternion(const Mat4& m) { *this = createFromRotationMatrix(m); }

    static Quaternion identity() { return {}; }
    static Quaternion createFromAxisAngle(const Vec3& axis, float angle);
    static Quaternion createFromRotationMatrix(const Mat4& m);
    static void createFromAxisAngle(const Vec3& axis, float angle, Quaternion* dst) { *dst = createFromAxisAngle(axis, angle); }

    bool isIdentity() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 1.0f; }
    bool isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 0.0f; }
    void setIdentity() { *this = Quaternion(); }
    void set(float xx, float yy, float zz, float ww) { x = xx; y = yy; z = zz; w = ww; }
    void conjugate() { x = -x; y = -y; z = -z; }
    Quaternion getConjugated() const { return {-x, -y, -z, w}; }
    bool inverse();
    Quaternion getInversed() const { Quaternion q = *this; q.inverse(); return q; }
    void normalize();
    Quaternion getNormalized() const { Quaternion q = *this; q.normalize(); return q; }
    // Angle in radians and unit axis; the identity gives angle 0 and axis (1,0,0).
    float toAxisAngle(Vec3* axis) const;

    // this * q: q's rotation is applied first.
    Quaternion operator*(const Quaternion& q) const;
    Quaternion& operator*=(const Quaternion& q) { *this = *this * q; return *this; }
    void multiply(const Quaternion& q) { *this = *this * q; }
    Vec3 operator*(const Vec3& v) const;  // rotates v
    bool operator==(const Quaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Quaternion& o) const { return !(*this == o); }

    // Normalised blend along the shorter of the two ways from a to b.
    static Quaternion lerp(const Quaternion& a, const Quaternion& b, float t);
    static Quaternion slerp(const Quaternion& a, const Quaternion& b, float t);
};

}  // namespace qv

#pragma once
// Small vector types with the semantics the program relies on:
// normalising a zero vector leaves it zero, angles are never NaN.

#include <cmath>

namespace qv {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2() = default;
    constexpr Vec2(float xx, float yy) : x(xx), y(yy) {}

    constexpr Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator-() const { return {-x, -y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
    Vec2& operator+=(const Vec2& o) { x += o.x; y += o.y; return *this; }
    Vec2& operator-=(const Vec2& o) { x -= o.x; y -= o.y; return *this; }
    Vec2& operator*=(float s) { x *= s; y *= s; return *this; }
    constexpr bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const Vec2& o) const { return !(*this == o); }

    void set(float xx, float yy) { x = xx; y = yy; }
    void setZero() { x = y = 0.0f; }
    bool isZero() const { return x == 0.0f && y == 0.0f; }
    constexpr float dot(const Vec2& o) const { return x * o.x + y * o.y; }
    // z of the 3-D cross product.
    constexpr float cross(const Vec2& o) const { return x * o.y - y * o.x; }
    float length() const { return std::sqrt(x * x + y * y); }
    float lengthSquared() const { return x * x + y * y; }
    float distance(const Vec2& o) const { return (*this - o).length(); }
    float distanceSquared(const Vec2& o) const { return (*this - o).lengthSquared(); }
    void normalize();
    Vec2 getNormalized() const { Vec2 v = *this; v.normalize(); return v; }
    // Angle of the vector against the x axis in radians (atan2).
    float getAngle() const { return std::atan2(y, x); }
    // Signed angle from this vector to o in radians; 0 for zero vectors.
    float getAngle(const Vec2& o) const;
    Vec2 getPerp() const { return {-y, x}; }
    Vec2 getMidpoint(const Vec2& o) const { return {(x + o.x) * 0.5f, (y + o.y) * 0.5f}; }
    // Rotates by angle (radians) about pivot.
    Vec2 rotateByAngle(const Vec2& pivot, float angle) const;
    // Intersection point of the lines A-B and C-D; (0,0) when they are parallel.
    static Vec2 getIntersectPoint(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D);
    // Whether the segments A-B and C-D intersect; on success writes the intersection point.
    static bool isSegmentIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D);
    // True when segment P1-P2 crosses segment Q1-Q2 (end points included); then *t (when
    // given) is the crossing's parameter along P1-P2: the point is P1 + (P2 - P1) * t.
    // Parallel, collinear and zero-length segments give false.
    static bool getSegmentPoint(const Vec2& P1, const Vec2& P2, const Vec2& Q1, const Vec2& Q2, float* t);

    static const Vec2 ZERO;
    static const Vec2 ONE;
    static const Vec2 UNIT_X;
    static const Vec2 UNIT_Y;
    static const Vec2 ANCHOR_MIDDLE;
    static const Vec2 ANCHOR_BOTTOM_LEFT;
    static const Vec2 ANCHOR_TOP_LEFT;
};

inline Vec2 operator*(float s, const Vec2& v) { return v * s; }

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vec3() = default;
    constexpr Vec3(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}

    constexpr Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vec3& operator-=(const Vec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vec3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    constexpr bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
    constexpr bool operator!=(const Vec3& o) const { return !(*this == o); }

    void set(float xx, float yy, float zz) { x = xx; y = yy; z = zz; }
    void setZero() { x = y = z = 0.0f; }
    bool isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
    void add(const Vec3& o) { *this += o; }
    void subtract(const Vec3& o) { *this -= o; }
    void scale(float s) { *this *= s; }
    void negate() { x = -x; y = -y; z = -z; }
    constexpr float dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    static constexpr float dot(const Vec3& a, const Vec3& b) { return a.dot(b); }
    void cross(const Vec3& o) { *this = cross(*this, o); }
    static constexpr Vec3 cross(const Vec3& a, const Vec3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static void cross(const Vec3& a, const Vec3& b, Vec3* dst) { *dst = cross(a, b); }
    float length() const { return std::sqrt(x * x + y * y + z * z); }
    float lengthSquared() const { return x * x + y * y + z * z; }
    float distance(const Vec3& o) const { return (*this - o).length(); }
    float distanceSquared(const Vec3& o) const { return (*this - o).lengthSquared(); }
    void normalize();
    Vec3 getNormalized() const { Vec3 v = *this; v.normalize(); return v; }
    // Unsigned angle between a and b in radians, in [0, pi]; 0 when either is zero.
    static float angle(const Vec3& a, const Vec3& b);
    Vec3 lerp(const Vec3& target, float alpha) const { return *this * (1.0f - alpha) + target * alpha; }
    // Copies turned by angle (radians, counter-clockwise seen from the positive axis, as
    // Mat4::createRotationX/Y/createRotation turn): about the X axis, the Y axis, or an
    // arbitrary axis (normalised here; a zero axis leaves the vector unchanged).
    Vec3 RotateX(float angle) const;
    Vec3 RotateY(float angle) const;
    Vec3 RotAxis(const Vec3& axis, float angle) const;

    static const Vec3 ZERO;
    static const Vec3 ONE;
    static const Vec3 UNIT_X;
    static const Vec3 UNIT_Y;
    static const Vec3 UNIT_Z;
};

inline Vec3 operator*(float s, const Vec3& v) { return v * s; }

struct Vec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vec4() = default;
    constexpr Vec4(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}

    constexpr Vec4 operator+(const Vec4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    constexpr Vec4 operator-(const Vec4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    constexpr Vec4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr bool operator==(const Vec4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    constexpr bool operator!=(const Vec4& o) const { return !(*this == o); }
    void set(float xx, float yy, float zz, float ww) { x = xx; y = yy; z = zz; w = ww; }
    constexpr float dot(const Vec4& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    float length() const { return std::sqrt(dot(*this)); }
    void normalize();
    Vec4 getNormalized() const { Vec4 v = *this; v.normalize(); return v; }

    static const Vec4 ZERO;
};

}  // namespace qv

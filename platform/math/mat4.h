#pragma once
// 4x4 float matrix, column-major (m[column * 4 + row]), as OpenGL expects it.
// A * B applies B first: (A * B).transformPoint(p) == A.transformPoint(B.transformPoint(p)).

#include "platform/math/vec.h"

namespace qv {

struct Quaternion;

struct Mat4 {
    float m[16];

    Mat4();  // identity
    Mat4(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
         float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44);  // row-major arguments

    static Mat4 createTranslation(const Vec3& t);
    static Mat4 createTranslation(float x, float y, float z) { return createTranslation(Vec3(x, y, z)); }
    static Mat4 createScale(const Vec3& s);
    static Mat4 createScale(float x, float y, float z) { return createScale(Vec3(x, y, z)); }
    static Mat4 createRotationX(float angle);
    static Mat4 createRotationY(float angle);
    static Mat4 createRotationZ(float angle);
    // Rotation by angle (radians) about axis (normalised here; a zero axis gives identity).
    static Mat4 createRotation(const Vec3& axis, float angle);
    static Mat4 createRotation(const Quaternion& q);
    static Mat4 createLookAt(const Vec3& eye, const Vec3& target, const Vec3& up);
    static Mat4 createPerspective(float fovYDegrees, float aspect, float zNear, float zFar);
    static Mat4 createOrthographic(float width, float height, float zNear, float zFar);
    static Mat4 createOrthographicOffCenter(float left, float right, float bottom, float top, float zNear, float zFar);

    static void createTranslation(const Vec3& t, Mat4* dst) { *dst = createTranslation(t); }
    static void createScale(const Vec3& s, Mat4* dst) { *dst = createScale(s); }
    static void createRotationX(float a, Mat4* dst) { *dst = createRotationX(a); }
    static void createRotationY(float a, Mat4* dst) { *dst = createRotationY(a); }
    static void createRotationZ(float a, Mat4* dst) { *dst = createRotationZ(a); }
    static void createRotation(const Vec3& axis, float a, Mat4* dst) { *dst = createRotation(axis, a); }
    static void createRotation(const Quaternion& q, Mat4* dst) { *dst = createRotation(q); }

    Mat4 operator*(const Mat4& o) const;
    Mat4& operator*=(const Mat4& o) { *this = *this * o; return *this; }
    bool operator==(const Mat4& o) const;
    bool operator!=(const Mat4& o) const { return !(*this == o); }
    void multiply(const Mat4& o) { *this = *this * o; }
    static void multiply(const Mat4& a, const Mat4& b, Mat4* dst) { *dst = a * b; }

    void setIdentity();
    bool isIdentity() const;
    float determinant() const;
    // Inverse; a singular matrix leaves the copy unchanged and inverse() returns false.
    bool inverse();
    Mat4 getInversed() const { Mat4 r = *this; r.inverse(); return r; }
    void transpose();
    Mat4 getTransposed() const { Mat4 r = *this; r.transpose(); return r; }

    // Applies the translation (w = 1).
    Vec3 transformPoint(const Vec3& p) const;
    void transformPoint(Vec3* p) const { *p = transformPoint(*p); }
    // Linear part only (w = 0).
    Vec3 transformVector(const Vec3& v) const;
    void transformVector(Vec3* v) const { *v = transformVector(*v); }
    Vec4 transformVector(const Vec4& v) const;
    void transformVector(float x, float y, float z, float w, Vec3* dst) const;

    // Post-multiplies: M = M * T etc. (the new transform is applied first).
    void translate(const Vec3& t) { *this = *this * createTranslation(t); }
    void translate(float x, float y, float z) { translate(Vec3(x, y, z)); }
    void scale(const Vec3& s) { *this = *this * createScale(s); }
    void scale(float s) { scale(Vec3(s, s, s)); }
    void rotate(const Vec3& axis, float angle) { *this = *this * createRotation(axis, angle); }
    void rotate(const Quaternion& q);
    void rotateX(float a) { *this = *this * createRotationX(a); }
    void rotateY(float a) { *this = *this * createRotationY(a); }
    void rotateZ(float a) { *this = *this * createRotationZ(a); }

    Vec3 getTranslation() const { return {m[12], m[13], m[14]}; }
    Vec3 getScale() const;
    // Splits into scale, rotation and translation (any may be null); false when a scale is zero.
    bool decompose(Vec3* scale, Quaternion* rotation, Vec3* translation) const;

    Vec3 getUpVector() const { return {m[4], m[5], m[6]}; }
    Vec3 getForwardVector() const { return {-m[8], -m[9], -m[10]}; }
    Vec3 getRightVector() const { return {m[0], m[1], m[2]}; }

    static const Mat4 IDENTITY;
    static const Mat4 ZERO;
};

}  // namespace qv

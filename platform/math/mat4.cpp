/*
 * Implements the column-major matrix. Factories start from identity, or from ZERO for projections,
 * and set only the entries they change. Products follow the A * B order the header defines.
 * Determinant and inverse share one set of 2x2 minors taken from the left and right column pairs.
 * decompose undoes a translate-rotate-scale product using column lengths and the determinant's
 * sign.
 */
#include "platform/math/mat4.h"

#include <cmath>
#include <cstring>

#include "platform/math/quaternion.h"

namespace qv {

namespace {
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The 2x2 minors of the first two columns (a) and of the last two (b), from which both the
// determinant and the inverse are built.
struct Minors {
    // a0..a5 take row pairs (0,1), (0,2), (0,3), (1,2), (1,3) and (2,3) in columns 0 and 1; b0..b5
    // take the same row pairs in columns 2 and 3.
    float a0, a1, a2, a3, a4, a5;
    float b0, b1, b2, b3, b4, b5;
};

Minors minorsOf(const float* m) {
    Minors k;
    k.a0 = m[0] * m[5] - m[1] * m[4];
    k.a1 = m[0] * m[6] - m[2] * m[4];
    k.a2 = m[0] * m[7] - m[3] * m[4];
    k.a3 = m[1] * m[6] - m[2] * m[5];
    k.a4 = m[1] * m[7] - m[3] * m[5];
    k.a5 = m[2] * m[7] - m[3] * m[6];
    k.b0 = m[8] * m[13] - m[9] * m[12];
    k.b1 = m[8] * m[14] - m[10] * m[12];
    k.b2 = m[8] * m[15] - m[11] * m[12];
    k.b3 = m[9] * m[14] - m[10] * m[13];
    k.b4 = m[9] * m[15] - m[11] * m[13];
    k.b5 = m[10] * m[15] - m[11] * m[14];
    return k;
}

// Laplace expansion by complementary minors: each left-column row pair is paired with the other
// two rows on the right, e.g. a0 (rows 0,1) with b5 (rows 2,3). For identity a0 = b5 = 1 and every
// other product holds a zero, so the result is 1.
float determinantOf(const Minors& k) {
    return k.a0 * k.b5 - k.a1 * k.b4 + k.a2 * k.b3 + k.a3 * k.b2 - k.a4 * k.b1 + k.a5 * k.b0;
}

}  // namespace

const Mat4 Mat4::IDENTITY{};
const Mat4 Mat4::ZERO{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

Mat4::Mat4() { std::memcpy(m, kIdentity, sizeof(m)); }

// The arguments read row by row and are stored transposed: m12 (row 1, column 2) lands in m[4],
// the top of the second column.
Mat4::Mat4(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
           float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44) {
    m[0] = m11; m[1] = m21; m[2] = m31; m[3] = m41;
    m[4] = m12; m[5] = m22; m[6] = m32; m[7] = m42;
    m[8] = m13; m[9] = m23; m[10] = m33; m[11] = m43;
    m[12] = m14; m[13] = m24; m[14] = m34; m[15] = m44;
}

void Mat4::setIdentity() { std::memcpy(m, kIdentity, sizeof(m)); }

// Compares bit patterns, not float values, so an entry of -0.0f makes this false even where
// operator== reports equality.
bool Mat4::isIdentity() const { return std::memcmp(m, kIdentity, sizeof(m)) == 0; }

bool Mat4::operator==(const Mat4& o) const {
    for (int i = 0; i < 16; ++i)
        if (m[i] != o.m[i]) return false;
    return true;
}

Mat4 Mat4::createTranslation(const Vec3& t) {
    Mat4 r;
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    return r;
}

Mat4 Mat4::createScale(const Vec3& s) {
    Mat4 r;
    r.m[0] = s.x;
    r.m[5] = s.y;
    r.m[10] = s.z;
    return r;
}

// With a positive angle +y turns toward +z; at pi/2, c = 0 and s = 1 map (0, 1, 0) to (0, 0, 1).
Mat4 Mat4::createRotationX(float a) {
    Mat4 r;
    const float c = std::cos(a), s = std::sin(a);
    r.m[5] = c; r.m[6] = s;
    r.m[9] = -s; r.m[10] = c;
    return r;
}

Mat4 Mat4::createRotationY(float a) {
    Mat4 r;
    const float c = std::cos(a), s = std::sin(a);
    r.m[0] = c; r.m[2] = -s;
    r.m[8] = s; r.m[10] = c;
    return r;
}

Mat4 Mat4::createRotationZ(float a) {
    Mat4 r;
    const float c = std::cos(a), s = std::sin(a);
    r.m[0] = c; r.m[1] = s;
    r.m[4] = -s; r.m[5] = c;
    return r;
}

Mat4 Mat4::createRotation(const Vec3& axis, float angle) {
    Vec3 n = axis;
    const float len = n.length();
    // The negated test also catches a NaN length, so a zero, NaN or infinite axis yields identity
    // instead of a division by it.
    if (!(len > 0.0f) || !std::isfinite(len)) return Mat4();
    n = n / len;
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    const float tx = t * n.x, ty = t * n.y, tz = t * n.z;
    const float txy = tx * n.y, txz = tx * n.z, tyz = ty * n.z;
    const float sx = s * n.x, sy = s * n.y, sz = s * n.z;
    Mat4 r;
    r.m[0] = c + tx * n.x; r.m[1] = txy + sz;      r.m[2] = txz - sy;      r.m[3] = 0;
    r.m[4] = txy - sz;     r.m[5] = c + ty * n.y;  r.m[6] = tyz + sx;      r.m[7] = 0;
    r.m[8] = txz + sy;     r.m[9] = tyz - sx;      r.m[10] = c + tz * n.z; r.m[11] = 0;
    return r;
}

Mat4 Mat4::createRotation(const Quaternion& q) {
    // This is the unit-quaternion formula, and q is not normalised here. The translation column
    // keeps the identity's values.
    const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
    const float xx2 = q.x * x2, yy2 = q.y * y2, zz2 = q.z * z2;
    const float xy2 = q.x * y2, xz2 = q.x * z2, yz2 = q.y * z2;
    const float wx2 = q.w * x2, wy2 = q.w * y2, wz2 = q.w * z2;
    Mat4 r;
    r.m[0] = 1.0f - yy2 - zz2; r.m[1] = xy2 + wz2;        r.m[2] = xz2 - wy2;
    r.m[4] = xy2 - wz2;        r.m[5] = 1.0f - xx2 - zz2; r.m[6] = yz2 + wx2;
    r.m[8] = xz2 + wy2;        r.m[9] = yz2 - wx2;        r.m[10] = 1.0f - xx2 - yy2;
    return r;
}

Mat4 Mat4::createLookAt(const Vec3& eye, const Vec3& target, const Vec3& up) {
    // zaxis points from target back to eye, so the view looks down -z. The last column holds the
    // eye's coordinates on the camera axes, negated, which moves the eye to the origin.
    Vec3 zaxis = (eye - target).getNormalized();
    Vec3 xaxis = Vec3::cross(up, zaxis).getNormalized();
    Vec3 yaxis = Vec3::cross(zaxis, xaxis).getNormalized();
    Mat4 r;
    r.m[0] = xaxis.x; r.m[1] = yaxis.x; r.m[2] = zaxis.x; r.m[3] = 0;
    r.m[4] = xaxis.y; r.m[5] = yaxis.y; r.m[6] = zaxis.y; r.m[7] = 0;
    r.m[8] = xaxis.z; r.m[9] = yaxis.z; r.m[10] = zaxis.z; r.m[11] = 0;
    r.m[12] = -xaxis.dot(eye);
    r.m[13] = -yaxis.dot(eye);
    r.m[14] = -zaxis.dot(eye);
    r.m[15] = 1;
    return r;
}

Mat4 Mat4::createPerspective(float fovY, float aspect, float zNear, float zFar) {
    // fovY is in degrees; dividing by 360 converts to radians and halves the angle at once.
    // Example: fovY 90 gives tan(45 degrees) = 1, so f = 1, and with aspect 2 m[0] = 0.5.
    const float f = 1.0f / std::tan(fovY * 3.14159265358979f / 360.0f);
    Mat4 r = ZERO;
    r.m[0] = f / aspect;
    r.m[5] = f;
    // Maps eye z = -zNear to NDC -1 and z = -zFar to +1; m[11] = -1 makes clip w equal -z for the
    // perspective divide.
    r.m[10] = (zFar + zNear) / (zNear - zFar);
    r.m[11] = -1.0f;
    r.m[14] = 2.0f * zFar * zNear / (zNear - zFar);
    return r;
}

Mat4 Mat4::createOrthographic(float width, float height, float zNear, float zFar) {
    const float hw = width / 2.0f, hh = height / 2.0f;
    return createOrthographicOffCenter(-hw, hw, -hh, hh, zNear, zFar);
}

// Example: n = 0 and f = 10 give m[10] = -0.2 and m[14] = -1, so z = 0 maps to -1 and z = -10 to
// +1. Equal opposite bounds give non-finite entries.
Mat4 Mat4::createOrthographicOffCenter(float l, float r, float b, float t, float n, float f) {
    Mat4 o = ZERO;
    o.m[0] = 2 / (r - l);
    o.m[5] = 2 / (t - b);
    o.m[10] = 2 / (n - f);
    o.m[12] = (l + r) / (l - r);
    o.m[13] = (t + b) / (b - t);
    o.m[14] = (n + f) / (n - f);
    o.m[15] = 1;
    return o;
}

Mat4 Mat4::operator*(const Mat4& o) const {
    Mat4 r = ZERO;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0.0f;
            // Entry (row, c) is row `row` of this matrix dotted with column c of o, which makes o
            // the transform applied first.
            for (int k = 0; k < 4; ++k) s += m[k * 4 + row] * o.m[c * 4 + k];
            r.m[c * 4 + row] = s;
        }
    return r;
}

float Mat4::determinant() const {
    return determinantOf(minorsOf(m));
}

bool Mat4::inverse() {
    const Minors k = minorsOf(m);
    const auto [a0, a1, a2, a3, a4, a5, b0, b1, b2, b3, b4, b5] = k;
    const float det = determinantOf(k);
    // A |det| at or below 2e-37 counts as singular, and the method returns before m is touched.
    if (std::fabs(det) <= 2e-37f) return false;
    Mat4 inv;
    inv.m[0] = m[5] * b5 - m[6] * b4 + m[7] * b3;
    inv.m[1] = -m[1] * b5 + m[2] * b4 - m[3] * b3;
    inv.m[2] = m[13] * a5 - m[14] * a4 + m[15] * a3;
    inv.m[3] = -m[9] * a5 + m[10] * a4 - m[11] * a3;
    inv.m[4] = -m[4] * b5 + m[6] * b2 - m[7] * b1;
    inv.m[5] = m[0] * b5 - m[2] * b2 + m[3] * b1;
    inv.m[6] = -m[12] * a5 + m[14] * a2 - m[15] * a1;
    inv.m[7] = m[8] * a5 - m[10] * a2 + m[11] * a1;
    inv.m[8] = m[4] * b4 - m[5] * b2 + m[7] * b0;
    inv.m[9] = -m[0] * b4 + m[1] * b2 - m[3] * b0;
    inv.m[10] = m[12] * a4 - m[13] * a2 + m[15] * a0;
    inv.m[11] = -m[8] * a4 + m[9] * a2 - m[11] * a0;
    inv.m[12] = -m[4] * b3 + m[5] * b1 - m[6] * b0;
    inv.m[13] = m[0] * b3 - m[1] * b1 + m[2] * b0;
    inv.m[14] = -m[12] * a3 + m[13] * a1 - m[14] * a0;
    inv.m[15] = m[8] * a3 - m[9] * a1 + m[10] * a0;
    const float s = 1.0f / det;
    // m is overwritten only here, after all sixteen entries have been computed from the old
    // values.
    for (int i = 0; i < 16; ++i) m[i] = inv.m[i] * s;
    return true;
}

void Mat4::transpose() {
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c) {
            float t = m[c * 4 + r];
            m[c * 4 + r] = m[r * 4 + c];
            m[r * 4 + c] = t;
        }
}

Vec3 Mat4::transformPoint(const Vec3& p) const {
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

Vec3 Mat4::transformVector(const Vec3& v) const {
    return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
            v.x * m[2] + v.y * m[6] + v.z * m[10]};
}

Vec4 Mat4::transformVector(const Vec4& v) const {
    return {v.x * m[0] + v.y * m[4] + v.z * m[8] + v.w * m[12], v.x * m[1] + v.y * m[5] + v.z * m[9] + v.w * m[13],
            v.x * m[2] + v.y * m[6] + v.z * m[10] + v.w * m[14], v.x * m[3] + v.y * m[7] + v.z * m[11] + v.w * m[15]};
}

// w is computed and then dropped; no perspective divide happens.
void Mat4::transformVector(float x, float y, float z, float w, Vec3* dst) const {
    Vec4 r = transformVector(Vec4(x, y, z, w));
    *dst = {r.x, r.y, r.z};
}

void Mat4::rotate(const Quaternion& q) { *this = *this * createRotation(q); }

Vec3 Mat4::getScale() const {
    return {Vec3(m[0], m[1], m[2]).length(), Vec3(m[4], m[5], m[6]).length(), Vec3(m[8], m[9], m[10]).length()};
}

bool Mat4::decompose(Vec3* scale, Quaternion* rotation, Vec3* translation) const {
    if (translation) *translation = getTranslation();
    Vec3 xa(m[0], m[1], m[2]), ya(m[4], m[5], m[6]), za(m[8], m[9], m[10]);
    float sx = xa.length(), sy = ya.length(), sz = za.length();
    // A negative determinant means a reflection, so sz takes a negative sign to keep the remaining
    // rotation proper. Example: createScale(2, 3, -4) gives sz = -4, and the third rotation column
    // (0, 0, -4) / -4 becomes (0, 0, 1).
    if (determinant() < 0) sz = -sz;
    if (scale) *scale = {sx, sy, sz};
    if (!rotation) return true;
    // On this false return, scale and translation have already been written.
    if (std::fabs(sx) < 1e-12f || std::fabs(sy) < 1e-12f || std::fabs(sz) < 1e-12f) return false;
    Mat4 r;
    r.m[0] = m[0] / sx; r.m[1] = m[1] / sx; r.m[2] = m[2] / sx;
    r.m[4] = m[4] / sy; r.m[5] = m[5] / sy; r.m[6] = m[6] / sy;
    r.m[8] = m[8] / sz; r.m[9] = m[9] / sz; r.m[10] = m[10] / sz;
    *rotation = Quaternion::createFromRotationMatrix(r);
    return true;
}

}  // namespace qv

/*
 * Builds rotation quaternions from an axis-angle or a rotation matrix, and implements inversion,
 * normalisation, composition, vector rotation and interpolation. Normalisation and inversion leave
 * a near-zero quaternion unchanged instead of dividing by it. lerp and slerp both flip the second
 * input onto the first one's hemisphere before blending.
 */
#include "platform/math/quaternion.h"

#include <algorithm>
#include <cmath>

#include "platform/math/mat4.h"

namespace qv {

Quaternion Quaternion::createFromAxisAngle(const Vec3& axis, float angle) {
    const Vec3 n = axis.getNormalized();
    // A zero axis gives the identity rotation.
    if (n.isZero()) return {};
    const float h = angle * 0.5f, s = std::sin(h);
    // Example: angle pi about z gives h = pi/2 and (0, 0, 1, 0).
    return {n.x * s, n.y * s, n.z * s, std::cos(h)};
}

Quaternion Quaternion::createFromRotationMatrix(const Mat4& mm) {
    const float* m = mm.m;
    const float trace = m[0] + m[5] + m[10];
    Quaternion q;
    // The branch is picked by the trace and the largest diagonal entry, so the square root's
    // argument stays well above zero and s stays finite. For the identity the trace is 3, s = 0.25
    // and w = 1.
    if (trace > 0.0f) {
        const float s = 0.5f / std::sqrt(trace + 1.0f);
        q.w = 0.25f / s;
        q.x = (m[6] - m[9]) * s;
        q.y = (m[8] - m[2]) * s;
        q.z = (m[1] - m[4]) * s;
    } else if (m[0] > m[5] && m[0] > m[10]) {
        const float s = 0.5f / std::sqrt(1.0f + m[0] - m[5] - m[10]);
        q.w = (m[6] - m[9]) * s;
        q.x = 0.25f / s;
        q.y = (m[4] + m[1]) * s;
        q.z = (m[8] + m[2]) * s;
    } else if (m[5] > m[10]) {
        const float s = 0.5f / std::sqrt(1.0f + m[5] - m[0] - m[10]);
        q.w = (m[8] - m[2]) * s;
        q.x = (m[4] + m[1]) * s;
        q.y = 0.25f / s;
        q.z = (m[9] + m[6]) * s;
    } else {
        const float s = 0.5f / std::sqrt(1.0f + m[10] - m[0] - m[5]);
        q.w = (m[1] - m[4]) * s;
        q.x = (m[8] + m[2]) * s;
        q.y = (m[9] + m[6]) * s;
        q.z = 0.25f / s;
    }
    q.normalize();
    return q;
}

bool Quaternion::inverse() {
    const float n = x * x + y * y + z * z + w * w;
    // A unit quaternion's inverse is its conjugate, so the division is skipped.
    if (n == 1.0f) {
        conjugate();
        return true;
    }
    // When the squared norm is zero, denormal or NaN, this returns false and leaves the value as
    // it is.
    if (!(n > 2e-37f)) return false;
    x = -x / n;
    y = -y / n;
    z = -z / n;
    w = w / n;
    return true;
}

void Quaternion::normalize() {
    float n = x * x + y * y + z * z + w * w;
    if (n == 1.0f) return;
    n = std::sqrt(n);
    if (!(n > 2e-37f)) return;
    x /= n;
    y /= n;
    z /= n;
    w /= n;
}

float Quaternion::toAxisAngle(Vec3* axis) const {
    Quaternion q = getNormalized();
    // s is the sine of the half angle. For (0, 0, 0.7071, 0.7071) it is 0.7071, giving axis (0, 0,
    // 1) and angle 2 acos(0.7071) = pi/2.
    const float s = std::sqrt(std::max(0.0f, 1.0f - q.w * q.w));
    if (axis) *axis = s < 1e-6f ? Vec3::UNIT_X : Vec3(q.x / s, q.y / s, q.z / s);
    // w is clamped because rounding can push it just past 1, where acos would give NaN.
    return 2.0f * std::acos(std::fmax(-1.0f, std::fmin(1.0f, q.w)));
}

Quaternion Quaternion::operator*(const Quaternion& q) const {
    return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
            w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z};
}

Vec3 Quaternion::operator*(const Vec3& v) const {
    const Vec3 u(x, y, z);
    const Vec3 uv = Vec3::cross(u, v);
    const Vec3 uuv = Vec3::cross(u, uv);
    // Expands q v q* for a unit quaternion into two cross products: v + 2w(u x v) + 2u x (u x v).
    return v + (uv * w + uuv) * 2.0f;
}

Quaternion Quaternion::lerp(const Quaternion& a, const Quaternion& b0, float t) {
    // q and -q are the same rotation: blend towards the one on a's side so the turn takes
    // the short way, and normalise so every step is a rotation without scaling.
    const float c = a.x * b0.x + a.y * b0.y + a.z * b0.z + a.w * b0.w;
    const Quaternion b = c < 0.0f ? Quaternion(-b0.x, -b0.y, -b0.z, -b0.w) : b0;
    const float s = 1.0f - t;
    return Quaternion(s * a.x + t * b.x, s * a.y + t * b.y, s * a.z + t * b.z, s * a.w + t * b.w).getNormalized();
}

Quaternion Quaternion::slerp(const Quaternion& a, const Quaternion& b0, float t) {
    Quaternion b = b0;
    float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (c < 0.0f) {
        c = -c;
        b = {-b.x, -b.y, -b.z, -b.w};
    }
    // Nearly equal rotations make sin(th) tiny, so the blend falls back to the normalised lerp.
    if (c > 0.9995f) return lerp(a, b, t);
    const float th = std::acos(c), s = std::sin(th);
    const float wa = std::sin((1.0f - t) * th) / s, wb = std::sin(t * th) / s;
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

}  // namespace qv

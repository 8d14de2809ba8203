/*
 * Defines the shared vector constants and the vector operations that are not inline:
 * normalisation, angles, rotations, and 2-D line and segment intersection. Normalisation skips
 * vectors already of unit length and leaves near-zero ones unchanged. The three 2-D intersection
 * helpers share one solver that reports the crossing's parameter along each line.
 */
#include "platform/math/vec.h"

#include <algorithm>

namespace qv {

const Vec2 Vec2::ZERO{0.0f, 0.0f};
const Vec2 Vec2::ONE{1.0f, 1.0f};
const Vec2 Vec2::UNIT_X{1.0f, 0.0f};
const Vec2 Vec2::UNIT_Y{0.0f, 1.0f};
const Vec2 Vec2::ANCHOR_MIDDLE{0.5f, 0.5f};
const Vec2 Vec2::ANCHOR_BOTTOM_LEFT{0.0f, 0.0f};
const Vec2 Vec2::ANCHOR_TOP_LEFT{0.0f, 1.0f};

const Vec3 Vec3::ZERO{0.0f, 0.0f, 0.0f};
const Vec3 Vec3::ONE{1.0f, 1.0f, 1.0f};
const Vec3 Vec3::UNIT_X{1.0f, 0.0f, 0.0f};
const Vec3 Vec3::UNIT_Y{0.0f, 1.0f, 0.0f};
const Vec3 Vec3::UNIT_Z{0.0f, 0.0f, 1.0f};

const Vec4 Vec4::ZERO{0.0f, 0.0f, 0.0f, 0.0f};

void Vec2::normalize() {
    float n = x * x + y * y;
    // A vector of exactly unit length is returned untouched, skipping the square root.
    if (n == 1.0f) return;
    n = std::sqrt(n);
    // A zero (or denormal-short) vector stays as it is instead of turning into NaN.
    if (!(n > 2e-37f)) return;
    x /= n;
    y /= n;
}

float Vec2::getAngle(const Vec2& o) const {
    Vec2 a = getNormalized();
    Vec2 b = o.getNormalized();
    float angle = std::atan2(a.cross(b), a.dot(b));
    // Rounding noise between nearly parallel vectors is snapped to exactly 0.
    if (std::fabs(angle) < 1e-7f) return 0.0f;
    return angle;
}

Vec2 Vec2::rotateByAngle(const Vec2& pivot, float angle) const {
    float c = std::cos(angle), s = std::sin(angle);
    Vec2 d = *this - pivot;
    return pivot + Vec2(d.x * c - d.y * s, d.x * s + d.y * c);
}

namespace {
// Solves A + S*(B-A) = C + T*(D-C); false when the lines are parallel or degenerate.
bool lineIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D, float* S, float* T) {
    if ((A.x == B.x && A.y == B.y) || (C.x == D.x && C.y == D.y)) return false;
    const float BAx = B.x - A.x, BAy = B.y - A.y;
    const float DCx = D.x - C.x, DCy = D.y - C.y;
    const float ACx = A.x - C.x, ACy = A.y - C.y;
    // Cramer's rule on the 2x2 system. denom is the cross product of the two directions, so it is
    // 0 exactly for parallel lines.
    const float denom = DCy * BAx - DCx * BAy;
    *S = DCx * ACy - DCy * ACx;
    *T = BAx * ACy - BAy * ACx;
    // S and T already hold the unscaled numerators here; on false the callers ignore them.
    if (denom == 0.0f) return false;
    *S /= denom;
    *T /= denom;
    return true;
}
}  // namespace

Vec2 Vec2::getIntersectPoint(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D) {
    float s = 0, t = 0;
    // Example: A(0,0), B(2,2), C(0,2), D(2,0) give denom -8, S = T = 0.5 and the point (1,1).
    if (lineIntersect(A, B, C, D, &s, &t)) return {A.x + s * (B.x - A.x), A.y + s * (B.y - A.y)};
    return Vec2::ZERO;
}

bool Vec2::isSegmentIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D) {
    float s = 0, t = 0;
    // Both parameters must lie in [0, 1], so touching at an end point counts.
    return lineIntersect(A, B, C, D, &s, &t) && s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f;
}

bool Vec2::getSegmentPoint(const Vec2& P1, const Vec2& P2, const Vec2& Q1, const Vec2& Q2, float* t) {
    float s = 0, u = 0;
    if (!lineIntersect(P1, P2, Q1, Q2, &s, &u) || !(s >= 0.0f && s <= 1.0f && u >= 0.0f && u <= 1.0f)) return false;
    if (t) *t = s;
    return true;
}

void Vec3::normalize() {
    float n = x * x + y * y + z * z;
    if (n == 1.0f) return;
    n = std::sqrt(n);
    if (!(n > 2e-37f)) return;
    x /= n;
    y /= n;
    z /= n;
}

float Vec3::angle(const Vec3& a, const Vec3& b) {
    const Vec3 c = cross(a, b);
    // atan2 of |a x b| and a . b stays accurate near 0 and pi. For example, (1,0,0) and (0,1,0)
    // give atan2(1, 0) = pi/2.
    const float s = c.length();
    const float d = a.dot(b);
    if (!std::isfinite(s) || !std::isfinite(d)) return 0.0f;
    return std::atan2(s, d);  // atan2(0, 0) is 0, never NaN
}

Vec3 Vec3::RotateX(float angle) const {
    const float c = std::cos(angle), s = std::sin(angle);
    // Example: (0, 1, 0) turned by pi/2 gives (0, 0, 1).
    return {x, y * c - z * s, y * s + z * c};
}

Vec3 Vec3::RotateY(float angle) const {
    const float c = std::cos(angle), s = std::sin(angle);
    // Example: (0, 0, 1) turned by pi/2 gives (1, 0, 0).
    return {x * c + z * s, y, -x * s + z * c};
}

Vec3 Vec3::RotAxis(const Vec3& axis, float angle) const {
    const Vec3 k = axis.getNormalized();
    if (k.isZero()) return *this;
    const float c = std::cos(angle), s = std::sin(angle);
    // Rodrigues: v cos + (k x v) sin + k (k . v)(1 - cos).
    return *this * c + cross(k, *this) * s + k * (k.dot(*this) * (1.0f - c));
}

void Vec4::normalize() {
    float n = std::sqrt(dot(*this));
    // Unlike Vec2 and Vec3, this has no early return for unit length. A near-zero vector still
    // stays unchanged.
    if (!(n > 2e-37f)) return;
    x /= n;
    y /= n;
    z /= n;
    w /= n;
}

}  // namespace qv

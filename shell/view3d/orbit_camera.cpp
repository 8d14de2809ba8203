/*
 * Applies view changes to the orbit camera's public distance, rotation and lookAt fields. wheel
 * and pinch change distance, orbit turns rotation by an arcball drag, and pan shifts lookAt by a
 * step that grows with the distance. A pinch needs beginPinch first, which records the eye
 * distance and the finger distance that later pinch calls scale from.
 */
#include "shell/view3d/orbit_camera.h"

#include <algorithm>
#include <cmath>

#include "platform/math/angles.h"

namespace qv {

Mat4 OrbitCamera::transform() const {
    // The product applies right to left: the lookAt move first, then the eye's offset along z,
    // then the rotation.
    return Mat4::createRotation(rotation) * Mat4::createTranslation(0.0f, 0.0f, distance) *
           Mat4::createTranslation(lookAt);
}

void OrbitCamera::wheel(float scrollY) {
    // For example, an eye at 190 with a farthest limit of 200 and a step of 20 moves to 210, and
    // the next outward notch is refused.
    if (scrollY > 0.0f && distance < _limits.farthestEye) {
        distance += _limits.wheelStep;
    } else if (scrollY < 0.0f && distance > _limits.nearestEye) {
        distance -= _limits.wheelStep;
    }
}

void OrbitCamera::beginPinch(float fingers) {
    _pinchEye = distance;
    _pinchFingers = fingers;
}

void OrbitCamera::pinch(float fingers) {
    if (!(fingers > 0.0f)) return;
    // For example, fingers spreading from 100 to 200 halve the eye distance: 100 * 500 / 200 =
    // 250, starting from an eye at 500.
    distance = std::clamp(_pinchFingers * _pinchEye / fingers, _limits.nearestEye, _limits.farthestEye);
}

ArcballTurn OrbitCamera::arcballTurn(float p1x, float p1y, float p2x, float p2y) const {
    // These are the screen's up, side and forward axes in world space, so the ball is seen through
    // the current view.
    const Mat4 r = Mat4::createRotation(rotation);
    const Vec3 up = r.transformVector(Vec3(0.0f, 1.0f, 0.0f));
    const Vec3 side = r.transformVector(Vec3(1.0f, 0.0f, 0.0f));
    const Vec3 look = r.transformVector(Vec3(0.0f, 0.0f, -1.0f));
    const float radius = arcballRadius;
    // On the sphere near the middle, on a hyperbola further out, so that a drag beyond the
    // ball still turns the view smoothly.
    auto depth = [radius](float x, float y) {
        const float d = std::sqrt(x * x + y * y);
        // The switch happens at radius / sqrt 2, where the sphere and the hyperbola meet. For
        // radius 1, both give about 0.707 at d = 0.707.
        if (d < radius * 0.7071067811865476f) return std::sqrt(radius * radius - d * d);
        const float h = radius / 1.4142135623730951f;
        return h * h / d;
    };
    const Vec3 p1 = side * p1x + up * p1y - look * depth(p1x, p1y);
    const Vec3 p2 = side * p2x + up * p2y - look * depth(p2x, p2y);
    ArcballTurn turn;
    turn.axis = Vec3::cross(p2, p1).getNormalized();
    // The clamp keeps asin defined when the chord is longer than the diameter: a chord of 2r gives
    // t = 1 and an angle of pi/2.
    const float t = std::clamp((p2 - p1).length() / (2.0f * radius), -1.0f, 1.0f);
    turn.angle = std::asin(t);
    return turn;
}

bool OrbitCamera::orbit(const Vec2& from, const Vec2& to, const Size& view) {
    if (!(view.width > 0.0f) || !(view.height > 0.0f)) return false;
    const auto arc = [&view](const Vec2& p) {
        // Maps view locations to [-1, 1] with y flipped. For example, in an 800x600 view, (400,
        // 150) becomes (0, 0.5).
        return Vec2(p.x * 2.0f / view.width - 1.0f, (view.height - p.y) * 2.0f / view.height - 1.0f);
    };
    const Vec2 a = arc(from), b = arc(to);
    const ArcballTurn turn = arcballTurn(a.x, a.y, b.x, b.y);
    if (turn.axis.lengthSquared() == 0.0f || !std::isfinite(turn.angle)) return false;
    // The turn is premultiplied onto the current rotation.
    rotation = Quaternion(turn.axis, turn.angle) * rotation;
    return true;
}

float OrbitCamera::panStep(float viewHeight, float fovDegrees) const {
    if (!(viewHeight > 0.0f)) return 1.0f;
    // For example, distance 500, a 60-degree field of view and a 600-point view give 2 * 500 * tan
    // 30 / 600, about 0.96 millimetres per point.
    return 2.0f * distance * std::tan(fovDegrees * kDegToRad / 2.0f) / viewHeight;
}

void OrbitCamera::pan(const Vec2& delta, float viewHeight, float fovDegrees) {
    // View locations grow downward: moving the pointer down moves the scene down.
    const float step = panStep(viewHeight, fovDegrees);
    // x is subtracted, so dragging right moves the centre left and the scene follows the pointer.
    lookAt.x -= delta.x * step;
    lookAt.y += delta.y * step;
}

}  // namespace qv

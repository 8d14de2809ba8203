#pragma once
// The orbit camera both 3-D screens look through: the eye sits `distance` millimetres in
// front of the orbit centre along the view's z, turned by `rotation`, with the centre moved
// by `lookAt`. The wheel and the pinch zoom, a drag orbits on an arcball, a pan moves the
// centre so that the scene under the pointer follows it. Each screen gives its own eye
// limits and wheel step.

#include "platform/math/mat4.h"
#include "platform/math/quaternion.h"
#include "platform/math/rect.h"
#include "platform/math/vec.h"

namespace qv {

// The rotation between two arcball points: a unit axis (zero for equal points) and an angle
// in radians.
struct ArcballTurn {
    Vec3 axis;
    float angle = 0.0f;
};

class OrbitCamera {
public:
    struct Limits {
        float nearestEye = 20.0f;
        float farthestEye = 200000.0f;
        float wheelStep = 20.0f;
    };

    OrbitCamera() = default;
    explicit OrbitCamera(const Limits& limits) : _limits(limits) {}
    const Limits& limits() const { return _limits; }

    // The view, set freely by the screen (a new design, a restored view, a preset).
    float distance = 500.0f;
    Quaternion rotation;
    Vec3 lookAt;
    float arcballRadius = 1.0f;

    // The camera's node-to-world transform.
    Mat4 transform() const;

    // One wheel notch: a positive scroll moves the eye away. A notch is taken while the eye
    // is inside the limits, so the last one may end up to one step beyond them.
    void wheel(float scrollY);
    // A pinch: starts at the fingers' distance; each later distance sets the eye in inverse
    // proportion, within the limits. A zero or negative distance changes nothing.
    void beginPinch(float fingers);
    void pinch(float fingers);

    // The arcball rotation between two points given in the arcball's own range ([-1, 1]
    // across the view), seen through the current rotation.
    ArcballTurn arcballTurn(float p1x, float p1y, float p2x, float p2y) const;
    // Orbits by a drag between two view locations (origin top left) of a view of the given
    // size. False when the drag gives no usable turn (equal points); the view is unchanged.
    bool orbit(const Vec2& from, const Vec2& to, const Size& view);

    // Millimetres the orbit centre moves for a pan of one view point: the view shows
    // 2 d tan(fov / 2) millimetres of the plane through the centre over its height.
    float panStep(float viewHeight, float fovDegrees) const;
    // Pans by a pointer movement in view locations: the scene follows the pointer.
    void pan(const Vec2& delta, float viewHeight, float fovDegrees);

private:
    Limits _limits;
    float _pinchEye = 0.0f;
    float _pinchFingers = 0.0f;
};

}  // namespace qv

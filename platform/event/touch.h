#pragma once
// One finger (or the left mouse button) on the view. Locations come in two forms:
// "in view" with the origin at the top left and y growing downward, and the plain
// location in design points with the origin at the bottom left (the scene's space).

#include "platform/base/ref.h"
#include "platform/math/vec.h"

namespace qv {

class Touch : public Ref {
public:
    static Touch* create() { return createWithInit<Touch>(); }
    bool init() { return true; }

    int getID() const { return _id; }
    int getId() const { return _id; }

    Vec2 getLocation() const { return _point; }
    Vec2 getPreviousLocation() const { return _prevPoint; }
    Vec2 getStartLocation() const { return _startPoint; }
    Vec2 getDelta() const { return _point - _prevPoint; }
    Vec2 getLocationInView() const { return _pointInView; }
    Vec2 getPreviousLocationInView() const { return _prevPointInView; }
    Vec2 getStartLocationInView() const { return _startPointInView; }

    // Sets the first location: start, previous and current become the same.
    void setTouchInfo(int id, const Vec2& locationInView, const Vec2& location);
    // Moves the touch: the current location becomes the previous one.
    void moveTo(const Vec2& locationInView, const Vec2& location);

private:
    int _id = 0;
    Vec2 _point, _prevPoint, _startPoint;
    Vec2 _pointInView, _prevPointInView, _startPointInView;
};

inline void Touch::setTouchInfo(int id, const Vec2& locationInView, const Vec2& location) {
    _id = id;
    _point = _prevPoint = _startPoint = location;
    _pointInView = _prevPointInView = _startPointInView = locationInView;
}

inline void Touch::moveTo(const Vec2& locationInView, const Vec2& location) {
    _prevPoint = _point;
    _prevPointInView = _pointInView;
    _point = location;
    _pointInView = locationInView;
}

}  // namespace qv

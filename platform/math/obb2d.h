#pragma once
// Oriented 2-D box with an overlap test. The box of a point list is aligned with the
// points' principal axes (the eigenvectors of their covariance), so an L-shaped outline
// gets a diagonal box that leaves out the empty corner of its bounding rectangle.

#include <vector>

#include "platform/math/vec.h"

namespace qv {

class OBB2D {
public:
    // The empty box: overlaps nothing.
    OBB2D() = default;
    // The box of the points; an empty list gives the empty box.
    explicit OBB2D(const std::vector<Vec2>& points);

    bool isEmpty() const { return _empty; }
    // True when the two boxes share at least one point (touching counts); the empty box
    // overlaps nothing. Separating-axis test over the four box axes.
    bool intersects(const OBB2D& other) const;
    // Whether p lies in the box (border included).
    bool containsPoint(const Vec2& p) const;

    const Vec2& getCenter() const { return _center; }
    // Unit axes; the half extents are measured along them.
    const Vec2& getAxisX() const { return _axisX; }
    const Vec2& getAxisY() const { return _axisY; }
    const Vec2& getExtents() const { return _extents; }
    // Corners in order around the box.
    void getCorners(Vec2 out[4]) const;

private:
    bool _empty = true;
    Vec2 _center;
    Vec2 _axisX{1.0f, 0.0f};
    Vec2 _axisY{0.0f, 1.0f};
    Vec2 _extents;
};

}  // namespace qv

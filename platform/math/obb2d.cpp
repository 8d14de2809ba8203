/*
 * Builds an oriented box around a point list and answers overlap and containment queries on it.
 * The constructor takes the points' mean and covariance in double precision and derives one
 * principal angle. It projects every point onto that axis and its perpendicular, then stores the
 * centre, unit axes and half extents as floats. For an empty or non-finite input the box stays
 * empty, and both queries on it return false.
 */
#include "platform/math/obb2d.h"

#include <algorithm>
#include <cmath>

namespace qv {

OBB2D::OBB2D(const std::vector<Vec2>& points) {
    if (points.empty()) return;
    for (const Vec2& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;  // no box of unusable points
    }
    // Principal axes in double precision (mean, then covariance).
    double mx = 0, my = 0;
    for (const Vec2& p : points) {
        mx += p.x;
        my += p.y;
    }
    const double n = static_cast<double>(points.size());
    mx /= n;
    my /= n;
    double cxx = 0, cyy = 0, cxy = 0;
    for (const Vec2& p : points) {
        const double dx = p.x - mx, dy = p.y - my;
        cxx += dx * dx;
        cyy += dy * dy;
        cxy += dx * dy;
    }
    // Half the angle of the covariance's double-angle vector gives the major axis. For (0,0) and
    // (2,2) the mean is (1,1) and cxx = cyy = cxy = 2, so atan2(4, 0) / 2 = pi/4 and the axis is
    // (0.707, 0.707).
    const double angle = 0.5 * std::atan2(2.0 * cxy, cxx - cyy);  // 0 for isotropic or single points
    const double ux = std::cos(angle), uy = std::sin(angle);
    const double vx = -uy, vy = ux;
    double minU = 1e300, maxU = -1e300, minV = 1e300, maxV = -1e300;
    for (const Vec2& p : points) {
        const double u = p.x * ux + p.y * uy;
        const double v = p.x * vx + p.y * vy;
        minU = std::min(minU, u);
        maxU = std::max(maxU, u);
        minV = std::min(minV, v);
        maxV = std::max(maxV, v);
    }
    if (!std::isfinite(minU) || !std::isfinite(maxU) || !std::isfinite(minV) || !std::isfinite(maxV)) return;
    // The centre is the midpoint of each projected range, mapped back to x/y through the
    // orthonormal axes.
    const double cu = 0.5 * (minU + maxU), cv = 0.5 * (minV + maxV);
    _center = Vec2(static_cast<float>(cu * ux + cv * vx), static_cast<float>(cu * uy + cv * vy));
    _axisX = Vec2(static_cast<float>(ux), static_cast<float>(uy));
    _axisY = Vec2(static_cast<float>(vx), static_cast<float>(vy));
    _extents = Vec2(static_cast<float>(0.5 * (maxU - minU)), static_cast<float>(0.5 * (maxV - minV)));
    _empty = false;
}

void OBB2D::getCorners(Vec2 out[4]) const {
    // axisY is axisX turned a quarter turn counter-clockwise, so the corners run counter-clockwise
    // from (-ex, -ey) in a y-up frame.
    const Vec2 ex = _axisX * _extents.x, ey = _axisY * _extents.y;
    out[0] = _center - ex - ey;
    out[1] = _center + ex - ey;
    out[2] = _center + ex + ey;
    out[3] = _center - ex + ey;
}

namespace {
// Projection interval of a box onto a unit axis.
void project(const OBB2D& b, const Vec2& axis, double& lo, double& hi) {
    // The interval is the centre's projection plus or minus a radius. The radius is the sum of
    // each half extent times the absolute cosine between that box axis and the given one.
    const double c = double(b.getCenter().x) * axis.x + double(b.getCenter().y) * axis.y;
    const double r = b.getExtents().x * std::fabs(double(b.getAxisX().x) * axis.x + double(b.getAxisX().y) * axis.y) +
                     b.getExtents().y * std::fabs(double(b.getAxisY().x) * axis.x + double(b.getAxisY().y) * axis.y);
    lo = c - r;
    hi = c + r;
}
}  // namespace

bool OBB2D::intersects(const OBB2D& other) const {
    if (_empty || other._empty) return false;
    // For two rectangles, a gap on none of these four axes means they overlap.
    const Vec2 axes[4] = {_axisX, _axisY, other._axisX, other._axisY};
    for (const Vec2& axis : axes) {
        double lo1, hi1, lo2, hi2;
        project(*this, axis, lo1, hi1);
        project(other, axis, lo2, hi2);
        // A small tolerance absorbs the rounding of the axes, so touching boxes overlap.
        const double tol = 1e-6 * std::max({1.0, std::fabs(lo1), std::fabs(hi1), std::fabs(lo2), std::fabs(hi2)});
        if (hi1 + tol < lo2 || hi2 + tol < lo1) return false;
    }
    return true;
}

bool OBB2D::containsPoint(const Vec2& p) const {
    if (_empty) return false;
    // p is taken into box coordinates by projecting its offset from the centre onto the two unit
    // axes.
    const Vec2 d = p - _center;
    const double u = double(d.x) * _axisX.x + double(d.y) * _axisX.y;
    const double v = double(d.x) * _axisY.x + double(d.y) * _axisY.y;
    const double tol = 1e-6 * std::max({1.0, double(_extents.x), double(_extents.y)});
    return std::fabs(u) <= _extents.x + tol && std::fabs(v) <= _extents.y + tol;
}

}  // namespace qv

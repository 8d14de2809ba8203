/*
 * Shared finishing steps of the loaders. measureContours merges the bounds of the contours that
 * are long enough into one extent. centredPath moves a contour onto that centre in path units.
 * unionWithinBudget checks a letter's point total before it is united.
 */
#include "document/loaders/loader_base.h"

#include <algorithm>

#include "geometry/polygon_ops.h"
#include "geometry/units.h"

namespace qv {

DrawingExtent measureContours(const std::vector<Contour>& contours, std::size_t minPoints) {
    DrawingExtent extent;
    bool any = false;
    Vec4 bounds;
    for (const Contour& c : contours) {
        // The empty test keeps empty contours out even when minPoints is 0.
        if (c.empty() || c.size() < minPoints) continue;
        const Vec4 b = pointListBounds(c);
        if (!any) {
            bounds = b;
            any = true;
        } else {
            bounds.x = std::min(bounds.x, b.x);
            bounds.y = std::min(bounds.y, b.y);
            bounds.z = std::max(bounds.z, b.z);
            bounds.w = std::max(bounds.w, b.w);
        }
    }
    if (any) {
        extent.width = bounds.z - bounds.x;
        extent.height = bounds.w - bounds.y;
        // For example, bounds with x from -2 to 8 and y from 0 to 4 give width 10, height 4 and
        // centre (3, 2).
        extent.centre = Vec3((bounds.x + bounds.z) / 2.0f, (bounds.y + bounds.w) / 2.0f, 0.0f);
    }
    return extent;
}

bool unionWithinBudget(const IntPaths& paths) {
    std::size_t n = 0;
    for (const IntPath& p : paths) {
        n += p.size();
        if (n > kMaxUnionPoints) return false;
    }
    return true;
}

IntPath centredPath(Contour& c, const Vec3& centre) {
    IntPath path;
    path.reserve(c.size());
    for (Vec2& p : c) {
        p.x -= centre.x;
        p.y -= centre.y;
        const IntPoint ip(mmToPathUnits(p.x), mmToPathUnits(p.y));
        // Points that round to the same path point are kept once, while the contour itself keeps
        // them all, only moved.
        if (!path.empty() && path.back() == ip) continue;
        path.push_back(ip);
    }
    return path;
}

}  // namespace qv

/*
 * Plain value types for sizes and axis-aligned rectangles, with arithmetic, edge accessors, point
 * and overlap tests and union. A rectangle is its origin corner plus a size, so its max edges are
 * the origin plus the width or height.
 */
#pragma once
// 2-D size and rectangle in points, as the scene graph and layouts use them.

#include <algorithm>

#include "platform/math/vec.h"

namespace qv {

struct Size {
    float width = 0.0f;
    float height = 0.0f;

    constexpr Size() = default;
    constexpr Size(float w, float h) : width(w), height(h) {}
    explicit constexpr Size(const Vec2& v) : width(v.x), height(v.y) {}

    constexpr Size operator+(const Size& o) const { return {width + o.width, height + o.height}; }
    constexpr Size operator-(const Size& o) const { return {width - o.width, height - o.height}; }
    constexpr Size operator*(float s) const { return {width * s, height * s}; }
    constexpr Size operator/(float s) const { return {width / s, height / s}; }
    constexpr bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    constexpr bool operator!=(const Size& o) const { return !(*this == o); }
    explicit constexpr operator Vec2() const { return {width, height}; }

    void setSize(float w, float h) { width = w; height = h; }
    bool equals(const Size& o) const { return *this == o; }

    static const Size ZERO;
};

// The min and max accessors read the origin and the origin plus the size, so they are the true
// edges only for non-negative sizes.
struct Rect {
    Vec2 origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
    constexpr Rect(const Vec2& o, const Size& s) : origin(o), size(s) {}

    constexpr bool operator==(const Rect& o) const { return origin == o.origin && size == o.size; }
    constexpr bool operator!=(const Rect& o) const { return !(*this == o); }

    void setRect(float x, float y, float w, float h) { origin.set(x, y); size.setSize(w, h); }
    float getMinX() const { return origin.x; }
    // Example: origin x 10 and width 4 give 12.
    float getMidX() const { return origin.x + size.width * 0.5f; }
    float getMaxX() const { return origin.x + size.width; }
    float getMinY() const { return origin.y; }
    float getMidY() const { return origin.y + size.height * 0.5f; }
    float getMaxY() const { return origin.y + size.height; }
    bool equals(const Rect& o) const { return *this == o; }
    // Edges count as inside.
    bool containsPoint(const Vec2& p) const {
        return p.x >= getMinX() && p.x <= getMaxX() && p.y >= getMinY() && p.y <= getMaxY();
    }
    // The strict comparisons let rectangles that only share an edge count as intersecting;
    // (0,0,2,2) and (2,0,2,2) meet at x = 2.
    bool intersectsRect(const Rect& r) const {
        return !(getMaxX() < r.getMinX() || r.getMaxX() < getMinX() || getMaxY() < r.getMinY() ||
                 r.getMaxY() < getMinY());
    }
    // Smallest rectangle holding both.
    Rect unionWithRect(const Rect& r) const {
        // Example: (0,0,2,2) and (3,1,1,4) give x0 = 0, y0 = 0, x1 = 4, y1 = 5, so the union is
        // (0,0,4,5).
        const float x0 = std::min(getMinX(), r.getMinX()), y0 = std::min(getMinY(), r.getMinY());
        const float x1 = std::max(getMaxX(), r.getMaxX()), y1 = std::max(getMaxY(), r.getMaxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }

    static const Rect ZERO;
};

// Inline constexpr definitions, so every translation unit shares the one default-constructed
// value.
inline constexpr Size Size::ZERO{};
inline constexpr Rect Rect::ZERO{};

}  // namespace qv

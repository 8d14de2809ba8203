#pragma once
// One loaded glyph as the text outliner needs it, whichever decoder produced it: FreeType's
// glyph slot for ordinary fonts, or our compact-glyph decoder. Coordinates are font units
// for unscaled loads and 26.6 pixels for scaled ones, y growing upwards.

#include <cstdint>
#include <vector>

namespace qv {

struct GlyphOutlineView {
    struct Point {
        std::int64_t x = 0;
        std::int64_t y = 0;
        bool operator==(const Point&) const = default;
    };

    std::vector<Point> points;
    // One tag per point: 1 on the curve, 0 second-order control point, 2 third-order
    // control point (other values are passed on as they are).
    std::vector<std::uint8_t> tags;
    // Index of the last point of each contour, ascending.
    std::vector<int> contourEnds;

    std::int64_t advanceX = 0;  // horizontal advance
    std::int64_t height = 0;    // height of the outline's control box
    std::int64_t bearingX = 0;  // left of the control box
    std::int64_t bearingY = 0;  // top of the control box

    void clear() { *this = GlyphOutlineView(); }
};

}  // namespace qv

#pragma once
// Where one more body fits on the print bed beside the bodies that already have their
// place. A body is the rectangle of its footprint (the x and y extents of its bounds). Two
// bodies keep the printer's margins apart, in x or in y (their word boxes, each footprint
// widened by half the margins, do not overlap), and a body lies within the part of the bed
// the caller gives (the bed less a rim).

#include <optional>
#include <vector>

#include "platform/math/rect.h"

namespace qv {

// Whether footprint a comes closer to footprint b than gapX in x and gapY in y at once
// (exactly the gap apart, give or take a micrometre, is not too close).
bool footprintsCrowd(const Rect& a, const Rect& b, float gapX, float gapY);

// The lower-left corner for a width x depth footprint within area: the frontmost, then
// leftmost place that keeps the gaps to every taken footprint; none when there is no room.
std::optional<Vec2> findBedSpot(float width, float depth, const std::vector<Rect>& taken, const Rect& area, float gapX,
                                float gapY);

}  // namespace qv

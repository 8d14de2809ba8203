#pragma once
// Pieces of one letter that touch: a cedilla resting on its stem, two squares of a logo
// meeting at a corner. Where pieces share a stretch of edge the even-odd union already
// makes them one outline; where the region narrows to a single point, every wall built
// along the outline would stand on one vertical edge with four faces. Such points are
// found here and the region is parted there by a small notch, so that the pieces become
// bodies of their own a hair apart.
//
// Pieces that overlap over an area are a different matter: under the even-odd rule their
// common area would fall out of the letter, so the builders refuse them instead.

#include <vector>

#include "geometry/contour.h"

namespace qv {

// Radius of the notch that parts pieces meeting in a point (mm). Far above the cleaning
// distance (0.05 mm), so that cleaning cannot close the gap again; far below anything a
// printer draws.
inline constexpr float kTouchNotchRadiusMm = 0.15f;

// The points where the region of a union's paths (unitePaths) pinches to nothing: a
// position that two stretches of outline share as a vertex, or a vertex that lies inside
// another stretch's edge. Each point once, in no particular order.
std::vector<IntPoint> touchingPoints(const IntPaths& united);

// The region of united with a regular octagon of radiusMm cut out around each point
// (Clipper's difference; not cleaned).
IntPaths notchedAt(const IntPaths& united, const std::vector<IntPoint>& points, float radiusMm);

// True when two of the paths, each taken as the area it encloses on its own, share more
// than toleranceMm2 of area while neither lies within the other: pieces drawn over each
// other rather than beside or inside each other.
bool piecesOverlap(const IntPaths& paths, double toleranceMm2 = 0.01);
// The same, given the paths' even-odd union (unitePaths), which answers at little cost for
// paths that lie beside or inside each other.
bool piecesOverlap(const IntPaths& paths, const IntPaths* united, double toleranceMm2 = 0.01);

}  // namespace qv

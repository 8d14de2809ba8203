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

// How pieces of a letter lie over each other. Two paths, each taken as the area it encloses
// on its own, overlap when they share more than toleranceMm2 of area while neither lies
// within the other. Drawn: some common area is wider than 2 thinMm, a piece drawn over
// another. Slight: all common areas are thinner, seams of pieces that touch (a drawing's
// rounding, or a vertex moved off the point where two pieces met). united, the paths'
// even-odd union (unitePaths), answers at little cost for paths beside or inside each other.
enum class PieceOverlap { None, Slight, Drawn };
PieceOverlap pieceOverlap(const IntPaths& paths, const IntPaths* united = nullptr, double toleranceMm2 = 0.01,
                          float thinMm = 0.1f);
// True when pieces are drawn over each other (PieceOverlap::Drawn).
bool piecesOverlap(const IntPaths& paths, double toleranceMm2 = 0.01);

// The region of the pieces with their holes taken out, by how the paths nest rather than by
// the even-odd rule: pieces that overlap a little are united whole (not cut where they
// overlap). Not cleaned.
IntPaths unitePieces(const IntPaths& paths, double toleranceMm2 = 0.01);

// The whole touching-outline pass over one letter's paths: united (pieces that share a
// stretch of edge become one outline, seams of pieces that overlap a hair are closed),
// then parted by a notch wherever the region pinches to a point. The region is left empty
// when pieces are drawn over each other (overlap Drawn): such a letter is refused, not
// joined. Not cleaned.
struct JoinedPieces {
    PieceOverlap overlap = PieceOverlap::None;
    IntPaths region;
};
JoinedPieces joinTouchingPieces(const IntPaths& paths);

}  // namespace qv

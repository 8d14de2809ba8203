#pragma once
// The two forms of every outline: float contours in millimetres and integer paths in
// path units (see units.h).

#include <vector>

#include "platform/clipper.h"
#include "platform/math/vec.h"

namespace qv {

// Closed implicitly (the first point is not repeated). Counter-clockwise: outer boundary;
// clockwise (negative shoelace sum): hole.
using Contour = std::vector<Vec2>;
// One letter: its outer contours and holes, in any order.
using LetterContours = std::vector<Contour>;

using IntPoint = ClipperLibX::IntPoint;
// Closed implicitly, in path units.
using IntPath = ClipperLibX::Path;
using IntPaths = ClipperLibX::Paths;

}  // namespace qv

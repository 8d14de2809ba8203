#pragma once
// Turns the letter groups of a CorelDRAW page into outlines: every path is flattened,
// converted from page points to centred millimetres with the y axis pointing up, united by
// its own fill rule, and each group is united with the even-odd rule into one letter.

#include <vector>

#include "document/loaders/svg_loader.h"
#include "document/outline_set.h"
#include "geometry/contour.h"
#include "platform/math/vec.h"

namespace qv {

// The centre of all the groups' points, in millimetres (page orientation). An arc takes
// part with its start and end points only.
Vec3 shapeCentre(const std::vector<ShapeGroup>& groups);

class ShapeContourBuilder {
public:
    // Empties out, then appends one letter group per shape group (also when empty).
    bool build(const std::vector<ShapeGroup>& groups, OutlineSet& out);
    IntPaths uniteGroup(const ShapeGroup& group);
    IntPaths pathToPaths(const ShapePath& path);

    // Every flattened sub-path in order, in millimetres.
    std::vector<Contour> contours;
    Vec3 centre;
};

}  // namespace qv

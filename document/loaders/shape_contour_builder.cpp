/*
 * Builds letters from shape groups in two passes. shapeCentre first averages the groups' points in
 * millimetres. Then each path is flattened, moved onto that centre with y turned up, and united by
 * its own fill rule. Each group's united paths are then united again with even-odd. Every
 * flattened sub-path is also kept in contours, including those of paths the union budget refuses.
 */
#include "document/loaders/shape_contour_builder.h"

#include <iterator>

#include "document/loaders/loader_base.h"
#include "geometry/point_ops.h"
#include "geometry/polygon_ops.h"
#include "geometry/spline.h"
#include "platform/log.h"

namespace qv {

Vec3 shapeCentre(const std::vector<ShapeGroup>& groups) {
    std::vector<Vec3> pts;
    for (const ShapeGroup& g : groups)
        for (const ShapePath& path : g.paths)
            for (const std::vector<CSpline>& sub : path.subPaths)
                for (const CSpline& seg : sub) {
                    // An arc segment stores start, radii, rotation, flags and end in that order,
                    // so only indices 0 and 4 are positions.
                    if (seg.kind == CSpline::kArc) {
                        // Radii, rotation and flags are no positions.
                        if (seg.points.size() >= 5) {
                            pts.push_back(seg.points[0] * kMmPerPageUnit);
                            pts.push_back(seg.points[4] * kMmPerPageUnit);
                        }
                        continue;
                    }
                    for (const Vec3& p : seg.points) pts.push_back(p * kMmPerPageUnit);
                }
    return centroid(pts);
}

bool ShapeContourBuilder::build(const std::vector<ShapeGroup>& groups, OutlineSet& out) {
    out.clear();
    // The centre must be known before uniteGroup, because pathToPaths subtracts it from every
    // point.
    centre = shapeCentre(groups);
    for (const ShapeGroup& g : groups) out.push_back(uniteGroup(g));
    return true;
}

IntPaths ShapeContourBuilder::uniteGroup(const ShapeGroup& group) {
    IntPaths paths;
    for (const ShapePath& path : group.paths) {
        IntPaths united = pathToPaths(path);
        paths.insert(paths.end(), std::make_move_iterator(united.begin()), std::make_move_iterator(united.end()));
    }
    // The group check runs on its members' already united paths; a group over budget becomes an
    // empty letter.
    if (!unionWithinBudget(paths)) {
        qvLog("Drawing import: a letter of %zu points is beyond the union budget and is left out",
              outlinePointCount({paths}));
        return {};
    }
    return unitePaths(paths, FillRule::EvenOdd);
}

IntPaths ShapeContourBuilder::pathToPaths(const ShapePath& path) {
    std::vector<Contour> flat;
    flat.reserve(path.subPaths.size());
    for (const std::vector<CSpline>& sub : path.subPaths) {
        std::vector<Vec2> pts;
        flattenSplines(sub, pts, 1.0f, 0.05f);
        // Page points to millimetres about the centre, y turned to point up.
        for (Vec2& p : pts) p = Vec2(p.x * kMmPerPageUnit - centre.x, -(p.y * kMmPerPageUnit - centre.y));
        flat.push_back(std::move(pts));
    }
    const IntPaths paths = pathsFromContours(flat);
    contours.insert(contours.end(), std::make_move_iterator(flat.begin()), std::make_move_iterator(flat.end()));
    if (!unionWithinBudget(paths)) {
        qvLog("Drawing import: a path of %zu points is beyond the union budget and is left out",
              outlinePointCount({paths}));
        return {};
    }
    // A fill rule outside 0 to 3 is treated as 0.
    const int rule = path.fillRule >= 0 && path.fillRule <= 3 ? path.fillRule : 0;
    return unitePaths(paths, static_cast<FillRule>(rule));
}

}  // namespace qv

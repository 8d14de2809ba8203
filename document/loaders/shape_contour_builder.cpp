#include "document/loaders/shape_contour_builder.h"

#include "geometry/point_ops.h"
#include "geometry/spline.h"
#include "geometry/units.h"
#include "platform/clipper.h"

namespace qv {

Vec3 shapeCentre(const std::vector<ShapeGroup>& groups) {
    std::vector<Vec3> pts;
    for (const ShapeGroup& g : groups)
        for (const ShapePath& path : g.paths)
            for (const std::vector<CSpline>& sub : path.subPaths)
                for (const CSpline& seg : sub) {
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
    centre = shapeCentre(groups);
    for (const ShapeGroup& g : groups) out.push_back(uniteGroup(g));
    return true;
}

IntPaths ShapeContourBuilder::uniteGroup(const ShapeGroup& group) {
    ClipperLibX::Clipper clipper;
    for (const ShapePath& path : group.paths) clipper.AddPaths(pathToPaths(path), ClipperLibX::ptSubject, true);
    IntPaths result;
    clipper.Execute(ClipperLibX::ctUnion, result, ClipperLibX::pftEvenOdd, ClipperLibX::pftEvenOdd);
    return result;
}

IntPaths ShapeContourBuilder::pathToPaths(const ShapePath& path) {
    IntPaths paths;
    for (const std::vector<CSpline>& sub : path.subPaths) {
        std::vector<Vec2> pts;
        flattenSplines(sub, pts, 1.0f, 0.05f);
        IntPath ip;
        ip.reserve(pts.size());
        for (Vec2& p : pts) {
            p = Vec2(p.x * kMmPerPageUnit - centre.x, -(p.y * kMmPerPageUnit - centre.y));
            ip.emplace_back(mmToPathUnits(p.x), mmToPathUnits(p.y));
        }
        contours.push_back(std::move(pts));
        paths.push_back(std::move(ip));
    }
    ClipperLibX::Clipper clipper;
    clipper.AddPaths(paths, ClipperLibX::ptSubject, true);
    IntPaths result;
    const int rule = path.fillRule >= 0 && path.fillRule <= 3 ? path.fillRule : 0;
    const auto fill = static_cast<ClipperLibX::PolyFillType>(rule);
    clipper.Execute(ClipperLibX::ctUnion, result, fill, fill);
    return result;
}

}  // namespace qv

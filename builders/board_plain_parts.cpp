// The board part (a solid slab), the plain part (a flat ring of wall width) and the arched
// top.
#include <algorithm>
#include <cmath>

#include "builders/model3d_base.h"
#include "builders/part_operations.h"
#include "geometry/polygon_ops.h"
#include "geometry/triangulate.h"

namespace qv {
namespace {

bool triangulatePaths(const IntPaths& paths, BodyMesh& mesh) {
    return triangulateContours(contoursFromPaths(paths), mesh, kCapSwitches);
}

}  // namespace

Part Model3DBase::buildBoardPart(const LetterLevels& levels, float offset, const IntPaths& in,
                                 const Color4F& colour, float z, bool topSide, InsetMemo& insets,
                                 const IntPaths* floor) const {
    Part part;
    part.levels = levels;
    BodyMesh parts[2];
    BodyMesh& a = parts[0];
    BodyMesh& b = parts[1];
    if (!triangulatePaths(in, a)) return Part::failed("the board's outline does not triangulate");
    setZAndColour(a, z, colour);
    addBandSection(part.bands, z, in, BodySection::kRing, 0.0f, 0.0f, 0.0f, z, 0.0f, 0.0f);
    part.out = floor ? *floor : insets.inset(in, offset);
    if (part.out.empty()) return Part::failed(insetVanishedIn(in, offset));
    if (!triangulatePaths(part.out, b)) return Part::failed("the board's inner outline does not triangulate");

    const float pen = params.penWidth;
    float otherZ = z;
    if (!topSide) {
        const float zt = z + params.bottomBoardHeight;
        part.levels.floorTop = part.levels.wallBase = zt;
        setZAndColour(b, zt, colour);
        a.flipFaceWinding();  // the underside faces down; links stay as triangulated
        addBandSection(part.bands, zt, in, BodySection::kRing, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        addRingSection(part.bands, pen, zt + 0.000005f, 0.0f, in, offset, 0.5f * pen, zt, 0.0f, offset);
        otherZ = zt;
    } else {
        const float zb = z - params.topBoardHeight;
        part.levels.topStart = zb;
        part.levels.totalHeight = params.leanOn && params.leanAngle > 0.0f ? z : zb;
        setZAndColour(b, zb, colour);
        b.flipFaceWinding();  // the ceiling of the hollow faces down
        addBandSection(part.bands, z, in, BodySection::kRing, 0.0f, 0.0f, 0.0f, zb, 0.0f, 0.0f);
        addRingSection(part.bands, pen, zb, 0.0f, in, offset, 0.5f * pen, zb - 0.000005f, 0.0f, offset);
        otherZ = zb;
    }
    std::vector<BodyMesh> walls;
    capSideWalls(a, otherZ, nullptr, topSide, walls);
    mergePartMeshes(part.mesh, parts, 2, walls);
    return part;
}

Part Model3DBase::buildPlainPart(const LetterLevels& levels, const IntPaths& baseOutline, const IntPaths& in,
                                 float offset, float z, float endOffset, bool topSide, float leanOffset,
                                 InsetMemo& insets) const {
    Part part;
    part.levels = levels;
    part.out = insets.inset(baseOutline, offset);
    if (part.out.empty()) return Part::failed(insetVanishedIn(baseOutline, offset, leanOffset));
    if (!triangulateContours(unionToContours(in, part.out), part.mesh, kCapSwitches))
        return Part::failed("the ring between the outline and its inset does not triangulate");
    setZ(part.mesh, z);

    const float g = leanOffset;
    float z1 = z, offset1 = g;
    if (topSide) {
        if (!params.leanOn) {
            z1 = 0.0f;
            offset1 = g;
        } else if (params.leanTopEnd) {
            if (params.leanDistance > 0.0f) {
                z1 = z - params.leanDistance;
                offset1 = g;
            } else {
                z1 = 0.0f;
                offset1 = 0.0f;
            }
        } else {
            z1 = params.leanDistance;
            offset1 = endOffset;
        }
    }
    addRingSection(part.bands, params.penWidth, z, g, in, offset, 0.5f * params.penWidth, z1, offset1, offset - g);
    return part;
}

// Height the arched top adds above its base at y: the top rises from the design's lower and
// upper edges (contourBounds) to `rise` along its middle, bent about the x axis.
static float archLift(float y, float rise, const Vec4& bounds) {
    if (!(rise > 0.0f)) return 0.0f;
    const double g = rise;
    const double m = (static_cast<double>(bounds.y) + bounds.w) / 2.0;
    const double h = (static_cast<double>(bounds.w) - bounds.y) / 2.0;
    const double u = y - m;
    if (h > g) {
        // The circle through (+-h, 0) and (0, g); the point where the ray from its centre
        // (0, -d) through (u, 0) meets the arc.
        const double r = (g * g + h * h) / (2.0 * g);
        const double d = r - g;
        return static_cast<float>(d * (r / std::sqrt(u * u + d * d) - 1.0));
    }
    if (h > 0.0) {
        // Rise at least half the design's height: that circle would bulge past the edges
        // (and its centre would sit on the base line), so an elliptic arc takes its place.
        const double t = u / h;
        return static_cast<float>(g * std::sqrt(std::max(0.0, 1.0 - t * t)));
    }
    return 0.0f;
}

Part Model3DBase::buildArchedTop(const LetterLevels& levels, float offset, const IntPaths& in, float z,
                                 const Color4F& colour, InsetMemo& insets) const {
    Part part;
    part.levels = levels;
    BodyMesh parts[2];
    BodyMesh& a = parts[0];
    BodyMesh& b = parts[1];
    if (!triangulatePaths(in, a)) return Part::failed("the arch's outline does not triangulate");
    const float g = params.topBoardHeight;
    for (MeshVertex& v : a.vertices) v.position.z = z + archLift(v.position.y, g, params.contourBounds);
    a.boundsValid = false;
    part.out = insets.inset(in, offset);
    if (part.out.empty()) return Part::failed(insetVanishedIn(in, offset));
    if (!triangulatePaths(part.out, b)) return Part::failed("the arch's inner outline does not triangulate");
    const float zb = z - g;
    part.levels.topStart = part.levels.totalHeight = zb;
    setZAndColour(b, zb, colour);
    b.flipFaceWinding();
    std::vector<BodyMesh> walls;
    capSideWalls(a, zb, &colour, true, walls);
    mergePartMeshes(part.mesh, parts, 2, walls);
    return part;
}

}  // namespace qv

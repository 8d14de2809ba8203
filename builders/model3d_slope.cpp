#include "builders/model3d_slope.h"

#include <cmath>

#include "builders/part_operations.h"
#include "geometry/units.h"
#include "platform/math/mat4.h"

namespace qv {

LetterLevels Model3DSlope::computeLevels() {
    // Only the step and the board tops have a builder under the slope; every other top is
    // the plain top, and its levels must be the plain ones too, or the walls would stop
    // short of it (a fillet's levels end the walls a radius below the top).
    if (params.upMode != kUpStep && params.upMode != kUpBoard) params.upMode = kUpPlain;
    return Model3DBase::computeLevels();
}

float Model3DSlope::Plane::map(float y, float z) const {
    const float target = (hi - lo) * ((y - minY) / depth) + lo;
    return (z - minZ) * (target - minZ) / span + minZ;
}

void Model3DSlope::flattenOutlineSet(float angle, IntPaths& set, const Plane& plane, float totalHeight) {
    const Mat4 R = Mat4::createRotation(Vec3(1.0f, 0.0f, 0.0f), -angle);
    for (IntPath& path : set)
        for (IntPoint& pt : path) {
            Vec3 p(pathUnitsToMm(pt.X), pathUnitsToMm(pt.Y), totalHeight);
            p.z = plane.map(p.y, p.z);
            const Vec3 q = R.transformVector(p);
            pt.X = mmToPathUnits(q.x);
            pt.Y = mmToPathUnits(q.y);
        }
}

float Model3DSlope::applySlope(BodyMesh& T, LetterOutlines& o, float totalHeight) const {
    const AABB box = T.getMeshBounds();
    Plane plane;
    plane.minY = box._min.y;
    plane.minZ = box._min.z;
    plane.depth = box._max.y - box._min.y;
    plane.span = box._max.z - box._min.z;
    if (params.slopeDirection) {
        plane.lo = params.slopeHeight;
        plane.hi = box._max.z;
    } else {
        plane.lo = box._max.z;
        plane.hi = params.slopeHeight;
    }
    // A letter without depth or height has no plane to follow.
    if (!(plane.depth > 0.0f) || !(plane.span > 0.0f)) return 0.0f;

    // Signed: a slope height above the body turns the plane the other way, and whoever lays
    // the part down on its slope must know which way.
    const float angle = static_cast<float>(std::atan2(static_cast<double>(plane.hi) - plane.lo, plane.depth));

    for (MeshVertex& v : T.vertices) v.position.z = plane.map(v.position.y, v.position.z);
    T.boundsValid = false;

    flattenOutlineSet(angle, o.topOut, plane, totalHeight);
    flattenOutlineSet(angle, o.topIn, plane, totalHeight);
    flattenOutlineSet(angle, o.topInner, plane, totalHeight);
    return angle;
}

bool Model3DSlope::build(const IntPaths& letter, ModelItem& item) {
    if (!startLetter(letter)) return false;
    LetterLevels& levels = last_.levels;
    LetterOutlines& outlines = last_.outlines;

    InsetMemo insets;
    Part bottom = buildBottom(levels, outlines, insets);
    if (!acceptBottom(bottom)) return false;

    Part top = buildTop(levels, outlines, insets);
    if (!acceptTop(top)) return false;
    if (!levelsHold(levels)) return false;

    Joined joined = joinParts(levels, bottom.mesh, top.mesh, outlines.bottomIn, outlines.bottomOut, outlines.topIn);
    if (!joined.failure.empty()) return fail("walls", joined.failure);
    levels = joined.levels;

    // The walls and the top take the slope together; the bottom stays where it is.
    std::vector<BodyMesh*> upper;
    for (BodyMesh& w : joined.walls) upper.push_back(&w);
    upper.push_back(&top.mesh);
    BodyMesh T;
    mergeMeshes(T, upper);
    item.profileAngle = applySlope(T, outlines, levels.totalHeight);

    std::vector<BodyMesh> none;
    item.mainMesh = mergeIntoModel(bottom.mesh, T, none);
    if (std::string why = closedMeshFault(item.mainMesh); !why.empty()) return fail("body", why);

    // No bands: the item keeps the ones it was made with (none), and the support takes its
    // pieces from the mesh.
    buildSupportMesh(outlines.bottomIn, item);
    if (!item.mainMesh.faces.empty()) {
        if (params.downMode != kDownBoard) item.interiorPoints = pieceInteriorPoints(outlines.bottomOut);
        fillOutlineSets(outlines, item);
        finishBuild(levels, outlines, item);
    }
    return true;
}

}  // namespace qv

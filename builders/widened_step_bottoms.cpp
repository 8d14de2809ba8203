// The shaped bottoms: the widened bottom (a flange 0.5 mm high reaching beyond the outline
// or inside the wall) and the step bottom (open below, with a narrow ledge at the step
// height whose sloped faces run inward).
//
// The inner outline at the wall comes from insetOutline, so that the inner wall and the
// top part meet exactly the outline this part leaves.
#include <cmath>

#include "builders/model3d_base.h"
#include "builders/part_operations.h"
#include "geometry/polygon_ops.h"
#include "geometry/triangulate.h"
#include "platform/math/angles.h"

namespace qv {
namespace {

constexpr float kFlangeHeight = 0.5f;

// The flat region between an outline and an inner one. An inner outline that vanished
// (a stroke narrower than the inset) leaves the whole region, as the triangulation of the
// two gives it.
bool ringBetween(const IntPaths& a, const IntPaths& b, BodyMesh& mesh) {
    if (a.empty()) return false;
    IntPaths united;
    std::vector<Contour> contours;
    unionToContours(a, b, united, contours);
    return triangulateContours(contours, mesh, kCapSwitches) && !mesh.faces.empty();
}

}  // namespace

bool Model3DBase::buildWidenOutward(float b, const IntPaths& baseOutline, const IntPaths& in, float z, BodyMesh& mesh,
                                    const Color4F& colour, IntPaths& out) {
    const float P = params.penWidth;
    const float W = params.wallWidth;
    const float G = params.widenWidth;
    // A flange needs a width.
    if (!std::isfinite(G) || !(G > 0.0f)) return false;
    const float A = G + b;
    const IntPaths F = offsetBy(baseOutline, A);
    if (!insetOutline(baseOutline, b - W, out)) return false;

    // Parts in merge order: flange, bottom ring, flange copy.
    BodyMesh parts[3];
    BodyMesh& flange = parts[0];
    BodyMesh& bottomRing = parts[1];
    BodyMesh& flangeTop = parts[2];
    if (!ringBetween(in, out, bottomRing)) return false;
    setZAndColour(bottomRing, z, colour);
    if (!ringBetween(F, in, flange)) return false;
    setZAndColour(flange, z, colour);
    const float zt = z + kFlangeHeight;
    floorTop = wallBase = zt;
    flangeTop.assignBodyMesh(flange);
    setZ(flangeTop, zt);
    flangeTop.flipFaceWinding();

    VertexKeyMap fSet, outSet;
    outlinePointSet(F, fSet);
    outlinePointSet(out, outSet);
    std::vector<BodyMesh> wallsOuter, wallsInner;
    // The flange's outer edge stands on the bed, wherever the part itself is built.
    buildWallsOnSet(wallsOuter, flange, fSet, 0.0f, zt);
    buildWallsOnSet(wallsInner, bottomRing, outSet, 0.0f, zt);

    const bool thin = W < 1.35f * P;
    const float w = thin ? -G : -G - W;
    addBandSection(z, in, 1, A, w, 0.0f, 0.0f, A, w);
    addBandSection(zt, in, 1, A, w, 0.0f, z, A, w);
    addRingSection(zt + 0.000005f, 0.0f, in, b, thin ? 0.0f : b - W, zt, b, thin ? 0.0f : -W);

    mesh.clearBodyMesh();
    mergePartMeshes2(mesh, parts, 3, wallsOuter, wallsInner);
    // Faces down at the bottom. The merged links stay as they are (see model3d_base.h).
    mesh.flipFaceWinding();
    return true;
}

bool Model3DBase::buildWidenInward(float b, const IntPaths& baseOutline, const IntPaths& in, float z, BodyMesh& mesh,
                                   const Color4F& colour, IntPaths& out) {
    const float P = params.penWidth;
    const float W = params.wallWidth;
    const float G = params.widenWidth;
    if (!std::isfinite(G) || !(G > 0.0f)) return false;
    const IntPaths E = offsetBy(baseOutline, b - W - G);
    if (!insetOutline(baseOutline, b - W, out)) return false;

    BodyMesh parts[2];
    BodyMesh& bottomFace = parts[0];
    BodyMesh& flangeTop = parts[1];
    if (!ringBetween(in, E, bottomFace)) return false;
    setZAndColour(bottomFace, z, colour);
    if (!ringBetween(out, E, flangeTop)) return false;
    const float zt = z + kFlangeHeight;
    floorTop = wallBase = zt;
    setZAndColour(flangeTop, zt, colour);
    flangeTop.flipFaceWinding();

    const bool thin = W < 1.35f * P;
    const float m = thin ? -G : -G - W;
    addBandSection(z, in, 1, b, m, 0.0f, 0.0f, b, m);
    addBandSection(zt, in, 1, b, m, 0.0f, z, b, m);
    addRingSection(zt + 0.000005f, b, in, b - W, 0.0f, zt, b, thin ? b - W : -W);

    // Walls along every boundary loop of the bottom face, up to the flange top.
    std::vector<BodyMesh> walls;
    capSideWalls(bottomFace, zt, &colour, true, walls);
    mesh.clearBodyMesh();
    mergePartMeshes(mesh, parts, 2, walls);
    // As built, the bottom face looks up and the flange top down (the walls follow them):
    // the part is inside out. Turned over whole, like the outward flange and the step
    // bottom, without rebuilding its links (see model3d_base.h), it faces outward and its
    // loops meet the join walls.
    mesh.flipFaceWinding();
    return true;
}

bool Model3DBase::buildDownStepPart(const IntPaths& in, IntPaths& out, BodyMesh& mesh) {
    const float P = params.penWidth;
    const float W = params.wallWidth;
    const float D = params.downStepHeight;
    // The ledge needs room under it: a step at the bed has no inner wall.
    if (!std::isfinite(D) || !(D > 0.0f)) return false;

    const bool thin = 1.35f * P > W;
    const float h = thin ? -1.35f * P : -W;
    const float Za = D + 0.6f;
    const float Zb = D + 1.0f;
    const float a = std::tan(30.0f * kDegToRad);
    const float t = h - 0.6f * a;
    const float u = t - 1.0f * a;
    floorTop = wallBase = Za;
    bottomStepLevels[0] = D;
    bottomStepLevels[1] = Zb;

    if (!insetOutline(in, -W, out)) return false;

    // Parts in merge order: bottom ring, L, L', tread, lower slope, upper slope.
    BodyMesh parts[6];
    BodyMesh& bottomRing = parts[0];
    BodyMesh& ledge = parts[1];
    BodyMesh& ledgeTop = parts[2];
    BodyMesh& tread = parts[3];
    BodyMesh& lowerSlope = parts[4];
    BodyMesh& upperSlope = parts[5];
    if (!ringBetween(in, out, bottomRing)) return false;
    setZ(bottomRing, 0.0f);
    addRingSection(0.0f, 0.0f, in, -W, 0.5f * P, 0.0f, 0.0f, -W);

    VertexKeyMap outSet, inSet;
    outlinePointSet(out, outSet);
    outlinePointSet(in, inSet);
    std::vector<BodyMesh> innerWalls, outerWalls;
    buildWallsOnSet(innerWalls, bottomRing, outSet, 0.0f, D);
    buildWallsOnSet(outerWalls, bottomRing, inSet, 0.0f, Za);

    IntPaths S;
    if (thin) {
        S = offsetBy(in, h);
        if (!ringBetween(out, S, ledge)) return false;
        ledgeTop.assignBodyMesh(ledge);
        setZ(ledge, D);
        setZ(ledgeTop, Za);
        BodySection below;
        below.kind = 0;
        below.z0 = D - 0.000005f;
        below.z1 = 0.0f;
        below.paths = in;
        below.pathCount = static_cast<std::int32_t>(below.paths.size());  // as every other band
        sections.push_back(below);
        addBandSection(D, in, 1, 0.0f, h, 0.485f * P, D, 0.0f, h);
        addBandSection(Za, in, 1, 0.0f, h, 0.485f * P, D, 0.0f, h);
        BodySection above;
        above.kind = 0;
        above.z0 = Za + 0.000005f;
        above.z1 = D;
        above.paths = in;
        above.pathCount = static_cast<std::int32_t>(above.paths.size());
        sections.push_back(above);
        addBandSection(Za + 0.000005f, S, 0, h, 0.0f, 0.485f * P, D, h, 0.0f);
    } else {
        S = out;
        addBandSection(D, in, 1, 0.0f, -W, 0.5f * P, 0.0f, 0.0f, -W);
        addBandSection(Za, in, 1, 0.0f, -W, 0.5f * P, D, 0.0f, -W);
        addBandSection(Za, S, 0, h - 0.5f * P, 0.0f, 0.5f * P, D, h - 0.5f * P, 0.0f);
    }

    const IntPaths U = offsetBy(in, u);
    const IntPaths V = offsetBy(in, t);
    if (!ringBetween(V, U, tread)) return false;
    setZ(tread, Zb);

    std::vector<BodySection> scratch;
    if (!buildChamferRing(in, S, V, h, t, Za, Zb, upperSlope, scratch)) return false;
    if (!buildChamferRing(in, S, U, h, u, D, Zb, lowerSlope, scratch)) return false;

    if (thin) {
        addBandSection(Zb, in, 0, 0.0f, 0.0f, 0.0f, Za, 0.0f, 0.0f);
        addBandSection(Zb, U, 0, u, 0.0f, 0.5f * P, Za, h - 0.2f * P, 0.0f);
    } else {
        addBandSection(Zb, in, 1, 0.0f, -W, 0.5f * P, Za, 0.0f, -W);
        addBandSection(Zb, U, 0, u, 0.0f, 0.5f * P, Za, h - 0.5f * P, 0.0f);
    }

    ledgeTop.flipFaceWinding();
    tread.flipFaceWinding();
    lowerSlope.flipFaceWinding();
    mesh.clearBodyMesh();
    mergePartMeshes2(mesh, parts, 6, innerWalls, outerWalls);
    mesh.flipFaceWinding();
    bottomStepBuilt = true;
    return true;
}

bool Model3DBase::shapedPartsApart() const {
    // The step bottom's tread must stay below the underside of the top part.
    if (bottomStepBuilt && !(bottomStepLevels[1] < topStart)) return false;
    return true;
}

}  // namespace qv

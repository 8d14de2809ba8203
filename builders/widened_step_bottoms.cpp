// The shaped bottoms: the widened bottom (a flange 0.5 mm high reaching beyond the outline
// or inside the wall) and the step bottom (open below, with a narrow ledge at the step
// height whose sloped faces run inward).
//
// The inner outline at the wall comes from the letter's inset memo, so that the inner wall
// and the top part meet exactly the outline this part leaves.
#include <cmath>

#include "builders/model3d_base.h"
#include "builders/part_operations.h"
#include "geometry/polygon_ops.h"
#include "geometry/triangulate.h"
#include "platform/math/angles.h"

namespace qv {

namespace {


constexpr float kFlangeHeight = 0.5f;

}  // namespace

Part Model3DBase::buildWidenOutward(const LetterLevels& levels, float b, const IntPaths& baseOutline,
                                    const IntPaths& in, float z, const Color4F& colour, InsetMemo& insets) const {
    Part part;
    part.levels = levels;
    std::vector<BodySection>& bands = part.bands;
    const float P = params.penWidth;
    const float W = params.wallWidth;
    const float G = params.widenWidth;
    // A flange needs a width.
    if (!std::isfinite(G) || !(G > 0.0f)) return Part::failed(partSizeNotPositive("the flange has no width"));
    const float A = G + b;
    const IntPaths F = offsetBy(baseOutline, A);
    const IntPaths& out = part.out = insets.inset(baseOutline, b - W);
    if (out.empty()) return Part::failed(insetVanishedIn(baseOutline, b - W, b));

    // Parts in merge order: flange, bottom ring, flange copy.
    BodyMesh parts[3];
    BodyMesh& flange = parts[0];
    BodyMesh& bottomRing = parts[1];
    BodyMesh& flangeTop = parts[2];
    if (!ringBetween(in, out, bottomRing)) return Part::failed("the bottom ring does not triangulate");
    setZAndColour(bottomRing, z, colour);
    if (!ringBetween(F, in, flange)) return Part::failed("the flange does not triangulate");
    setZAndColour(flange, z, colour);
    const float zt = z + kFlangeHeight;
    part.levels.floorTop = part.levels.wallBase = zt;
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
    addBandSection(bands, z, in, BodySection::kRing, A, w, 0.0f, 0.0f, A, w);
    addBandSection(bands, zt, in, BodySection::kRing, A, w, 0.0f, z, A, w);
    addRingSection(bands, P, zt + 0.000005f, 0.0f, in, b, thin ? 0.0f : b - W, zt, b, thin ? 0.0f : -W);

    mergePartMeshes2(part.mesh, parts, 3, wallsOuter, wallsInner);
    // Faces down at the bottom. The merged links stay as they are (see model3d_base.h).
    part.mesh.flipFaceWinding();
    return part;
}

Part Model3DBase::buildWidenInward(const LetterLevels& levels, float b, const IntPaths& baseOutline,
                                   const IntPaths& in, float z, const Color4F& colour, InsetMemo& insets) const {
    Part part;
    part.levels = levels;
    std::vector<BodySection>& bands = part.bands;
    const float P = params.penWidth;
    const float W = params.wallWidth;
    const float G = params.widenWidth;
    if (!std::isfinite(G) || !(G > 0.0f)) return Part::failed(partSizeNotPositive("the flange has no width"));
    const IntPaths E = offsetBy(baseOutline, b - W - G);
    const IntPaths& out = part.out = insets.inset(baseOutline, b - W);
    if (out.empty()) return Part::failed(insetVanishedIn(baseOutline, b - W, b));

    BodyMesh parts[2];
    BodyMesh& bottomFace = parts[0];
    BodyMesh& flangeTop = parts[1];
    if (!ringBetween(in, E, bottomFace)) return Part::failed("the bottom face does not triangulate");
    setZAndColour(bottomFace, z, colour);
    if (!ringBetween(out, E, flangeTop)) return Part::failed("the flange top does not triangulate");
    const float zt = z + kFlangeHeight;
    part.levels.floorTop = part.levels.wallBase = zt;
    setZAndColour(flangeTop, zt, colour);
    flangeTop.flipFaceWinding();

    const bool thin = W < 1.35f * P;
    const float m = thin ? -G : -G - W;
    addBandSection(bands, z, in, BodySection::kRing, b, m, 0.0f, 0.0f, b, m);
    addBandSection(bands, zt, in, BodySection::kRing, b, m, 0.0f, z, b, m);
    addRingSection(bands, P, zt + 0.000005f, b, in, b - W, 0.0f, zt, b, thin ? b - W : -W);

    // Walls along every boundary loop of the bottom face, up to the flange top.
    std::vector<BodyMesh> walls;
    capSideWalls(bottomFace, zt, &colour, true, walls);
    mergePartMeshes(part.mesh, parts, 2, walls);
    // As built, the bottom face looks up and the flange top down (the walls follow them):
    // the part is inside out. Turned over whole, like the outward flange and the step
    // bottom, without rebuilding its links (see model3d_base.h), it faces outward and its
    // loops meet the join walls.
    part.mesh.flipFaceWinding();
    return part;
}

Part Model3DBase::buildDownStepPart(const LetterLevels& levels, const IntPaths& in, InsetMemo& insets,
                                    std::optional<float> lowerSlopeEnd, const IntPaths* base,
                                    float baseOffset) const {
    Part part;
    part.levels = levels;
    std::vector<BodySection>& bands = part.bands;
    const float P = params.penWidth;
    const float W = params.wallWidth;
    const float D = params.downStepHeight;
    // The ledge needs room under it: a step at the bed has no inner wall.
    if (!std::isfinite(D) || !(D > 0.0f)) return Part::failed(partSizeNotPositive("the step has no height"));

    const bool thin = 1.35f * P > W;
    const float h = thin ? -1.35f * P : -W;
    const float Za = D + 0.6f;
    const float Zb = D + 1.0f;
    const float a = std::tan(30.0f * kDegToRad);
    const float t = h - 0.6f * a;
    const float u = lowerSlopeEnd ? *lowerSlopeEnd : t - 1.0f * a;
    part.levels.floorTop = part.levels.wallBase = Za;
    part.levels.bottomStepLevels[0] = D;
    part.levels.bottomStepLevels[1] = Zb;

    // The outlines inside the wall, as offsets of in or of the base outline. A grown end
    // has its narrow slots closed, and insetting it would not open them again where the
    // walls above keep clear of them: their faces would cross.
    const IntPaths& source = base ? *base : in;
    const float shift = base ? baseOffset : 0.0f;
    const IntPaths& out = part.out = insets.inset(source, shift - W);
    if (out.empty()) return Part::failed(insetVanishedIn(source, shift - W, shift));

    // Parts in merge order: bottom ring, L, L', tread, lower slope, upper slope.
    BodyMesh parts[6];
    BodyMesh& bottomRing = parts[0];
    BodyMesh& ledge = parts[1];
    BodyMesh& ledgeTop = parts[2];
    BodyMesh& tread = parts[3];
    BodyMesh& lowerSlope = parts[4];
    BodyMesh& upperSlope = parts[5];
    if (!ringBetween(in, out, bottomRing)) return Part::failed("the bottom ring does not triangulate");
    setZ(bottomRing, 0.0f);
    addRingSection(bands, P, 0.0f, 0.0f, in, -W, 0.5f * P, 0.0f, 0.0f, -W);

    VertexKeyMap outSet, inSet;
    outlinePointSet(out, outSet);
    outlinePointSet(in, inSet);
    std::vector<BodyMesh> innerWalls, outerWalls;
    buildWallsOnSet(innerWalls, bottomRing, outSet, 0.0f, D);
    buildWallsOnSet(outerWalls, bottomRing, inSet, 0.0f, Za);

    IntPaths S;
    if (thin) {
        S = offsetBy(source, shift + h);
        if (!ringBetween(out, S, ledge)) return Part::failed("the ledge under a thin wall does not triangulate");
        ledgeTop.assignBodyMesh(ledge);
        setZ(ledge, D);
        setZ(ledgeTop, Za);
        addBandSection(bands, D - 0.000005f, in, BodySection::kFilled, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        addBandSection(bands, D, in, BodySection::kRing, 0.0f, h, 0.485f * P, D, 0.0f, h);
        addBandSection(bands, Za, in, BodySection::kRing, 0.0f, h, 0.485f * P, D, 0.0f, h);
        addBandSection(bands, Za + 0.000005f, in, BodySection::kFilled, 0.0f, 0.0f, 0.0f, D, 0.0f, 0.0f);
        addBandSection(bands, Za + 0.000005f, S, BodySection::kFilled, h, 0.0f, 0.485f * P, D, h, 0.0f);
    } else {
        S = out;
        addBandSection(bands, D, in, BodySection::kRing, 0.0f, -W, 0.5f * P, 0.0f, 0.0f, -W);
        addBandSection(bands, Za, in, BodySection::kRing, 0.0f, -W, 0.5f * P, D, 0.0f, -W);
        addBandSection(bands, Za, S, BodySection::kFilled, h - 0.5f * P, 0.0f, 0.5f * P, D, h - 0.5f * P, 0.0f);
    }

    const IntPaths U = offsetBy(source, shift + u);
    const IntPaths V = offsetBy(source, shift + t);
    // Strokes narrower than the ledge are closed by it; a letter with no stroke wider would
    // be closed whole.
    if (U.empty()) return Part::failed(strokesTooThinIn(source, -(shift + u), "the opening inside the step",
                                                      RefusalKind::StepTooWide));
    if (!ringBetween(V, U, tread)) return Part::failed("the tread does not triangulate");
    setZ(tread, Zb);

    std::vector<BodySection> scratch;
    if (!buildChamferRing(source, S, V, shift + h, shift + t, Za, Zb, upperSlope, scratch))
        return Part::failed("the upper slope of the step cannot be swept");
    if (!buildChamferRing(source, S, U, shift + h, shift + u, D, Zb, lowerSlope, scratch))
        return Part::failed("the lower slope of the step cannot be swept");

    if (thin) {
        addBandSection(bands, Zb, in, BodySection::kFilled, 0.0f, 0.0f, 0.0f, Za, 0.0f, 0.0f);
        addBandSection(bands, Zb, U, BodySection::kFilled, u, 0.0f, 0.5f * P, Za, h - 0.2f * P, 0.0f);
    } else {
        addBandSection(bands, Zb, in, BodySection::kRing, 0.0f, -W, 0.5f * P, Za, 0.0f, -W);
        addBandSection(bands, Zb, U, BodySection::kFilled, u, 0.0f, 0.5f * P, Za, h - 0.5f * P, 0.0f);
    }

    ledgeTop.flipFaceWinding();
    tread.flipFaceWinding();
    lowerSlope.flipFaceWinding();
    mergePartMeshes2(part.mesh, parts, 6, innerWalls, outerWalls);
    part.mesh.flipFaceWinding();
    part.levels.bottomStepBuilt = true;
    return part;
}

std::string Model3DBase::shapedPartsFault(const LetterLevels& l) const {
    // The step bottom's tread must stay below the underside of the top part.
    if (l.bottomStepBuilt && !(l.bottomStepLevels[1] < l.topStart))
        return "the step bottom's tread reaches the underside of the top part";
    return {};
}

}  // namespace qv

#include "builders/model3d_up_bump.h"

#include <cmath>

#include "builders/part_operations.h"
#include "geometry/polygon_ops.h"

namespace qv {
namespace {

// z + 0.000005, added in double precision: the bands keep the part's levels apart by that.
float justAbove(float z) { return static_cast<float>(static_cast<double>(z) + 0.000005); }

// The flat ring between outline x and outline y inside it, at height z.
bool faceAt(const IntPaths& x, const IntPaths& y, float z, BodyMesh& mesh) {
    if (!ringBetween(x, y, mesh) || mesh.faces.empty()) return false;
    setZ(mesh, z);
    return true;
}

// Vertical walls along the loops of mesh that lie on outline x, from za to zb. A wall of no
// height would be nothing but degenerate faces, so none is made then.
void wallsOn(std::vector<BodyMesh>& walls, BodyMesh& mesh, const IntPaths& x, float za, float zb) {
    walls.clear();
    if (za == zb) return;
    VertexKeyMap set;
    outlinePointSet(x, set);
    buildWallsOnSet(walls, mesh, set, za, zb);
}

void append(std::vector<BodySection>& to, std::vector<BodySection>&& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

bool Model3DUpBump::narrowWall(float penWidth, float wallWidth) {
    const float rim = penWidth + 1.2f;  // summed in single precision, compared in double
    return static_cast<double>(rim) - 0.005 > static_cast<double>(wallWidth);
}

Part Model3DUpBump::buildBumpTopWide(const LetterLevels& levels, const LetterOutlines& o, InsetMemo& insets) const {
    Part part;
    part.levels = levels;
    const float P = params.penWidth, W = params.wallWidth, H = params.letterHeight, hB = params.upBumpHeight;
    const float wb = 2.0f > W ? 2.0f : W;
    const float low = H - hB;
    part.levels.topStart = H;
    part.levels.totalHeight = low;

    const IntPaths& S2 = o.topIn;
    part.out = insets.inset(S2, -W);
    if (part.out.empty()) return Part::failed(strokesTooThinIn(S2, W, "the wall"));
    const IntPaths rimOuter = insets.inset(S2, -1.2f);
    const IntPaths rimInner = insets.inset(S2, -wb);
    if (rimOuter.empty()) return Part::failed(strokesTooThinIn(S2, 1.2f, "the rim"));
    if (rimInner.empty()) return Part::failed(strokesTooThinIn(S2, wb, "the rim"));

    BodyMesh faces[3];
    BodyMesh& lowRing = faces[0];
    BodyMesh& rimTop = faces[1];
    BodyMesh& underside = faces[2];
    if (!faceAt(S2, rimOuter, low, lowRing)) return Part::failed("the low ring outside the rim does not triangulate");
    if (!faceAt(rimOuter, rimInner, H, rimTop)) return Part::failed("the rim's top does not triangulate");

    std::vector<BodyMesh> outerSide, innerSide;
    wallsOn(outerSide, lowRing, rimOuter, low, H);

    std::vector<BodySection>& bands = part.bands;
    addBandSection(bands, H, rimInner, BodySection::kRing, -wb, wb - W, 0.5f * P, justAbove(low), -wb, wb - W);
    addBandSection(bands, justAbove(low), rimInner, BodySection::kRing, -wb, wb - W, 0.5f * P, low, -wb, wb - W);
    addBandSection(bands, low, S2, BodySection::kRing, 0.0f, -W, 0.5f * P, 0.0f, 0.0f, -W);

    if (2.0f > W) {
        // The rim reaches past the wall's inner face: a ring under it closes the hollow.
        // A ring that does not triangulate leaves a hole the closedness check will report.
        faceAt(part.out, rimInner, low, underside);
        wallsOn(innerSide, underside, rimInner, low, H);
        part.levels.topStart = low;
        underside.flipFaceWinding();
    }
    for (BodyMesh& w : innerSide)
        if (w.faces.size() > 1) w.flipFaceWinding();
    mergePartMeshes2(part.mesh, faces, 3, outerSide, innerSide);
    return part;
}

Part Model3DUpBump::buildBumpTopNarrow(const LetterLevels& levels, const LetterOutlines& o, InsetMemo& insets,
                                       float a) const {
    Part part;
    part.levels = levels;
    const float P = params.penWidth, W = params.wallWidth, H = params.letterHeight, hB = params.upBumpHeight;
    const bool thin = 1.35f * P > W;
    float wi = thin ? 1.35f * P : W;
    part.levels.topStart = H;
    const float hb0 = H - hB;
    const float zT = hb0 - static_cast<float>(static_cast<double>(a) * static_cast<double>(1.3f));
    part.levels.totalHeight = zT;

    const IntPaths& S2 = o.topIn;
    const IntPaths rimOuter = insets.inset(S2, -a);
    const IntPaths rimInner = insets.inset(S2, -(P + a));
    part.out = insets.inset(S2, -W);
    if (rimOuter.empty()) return Part::failed(strokesTooThinIn(S2, a, "the rim"));
    if (rimInner.empty()) return Part::failed(strokesTooThinIn(S2, P + a, "the rim"));
    if (part.out.empty()) return Part::failed(strokesTooThinIn(S2, W, "the wall"));
    IntPaths Lw = part.out;
    IntPaths foot;
    if (thin) {
        foot = insets.inset(S2, -1.35f * P);
        if (foot.empty()) return Part::failed(strokesTooThinIn(S2, 1.35f * P, "the wall"));
    }
    BodyMesh lowRing, rimTop, underside, sweep;
    if (!faceAt(S2, rimOuter, hb0, lowRing)) return Part::failed("the low ring outside the rim does not triangulate");
    if (!faceAt(rimOuter, rimInner, H, rimTop)) return Part::failed("the rim's top does not triangulate");
    if (thin) {
        // Under a thin wall the ceiling starts a printed width inside the letter, on a ring
        // that closes the hollow from below, or at the wall's inset where that ring cannot
        // be drawn (thinWallFootRing); the bands are the same either way.
        switch (thinWallFootRing(part.out, foot, 1.35f * P - W, underside)) {
        case ThinWallFoot::Failed: return Part::failed("the ring under the thin wall's ceiling does not triangulate");
        case ThinWallFoot::AtWall: wi = W; break;
        case ThinWallFoot::Ring:
            Lw = std::move(foot);
            setZ(underside, zT);
            break;
        }
    }
    std::vector<BodySection> scratch;
    if (!buildChamferRing(S2, Lw, rimInner, -wi, -(P + a), zT, hb0, sweep, scratch))
        return Part::failed("the ceiling under the rim cannot be swept");

    std::vector<BodyMesh> rimOuterSide, rimInnerSide, outerSide;
    wallsOn(rimOuterSide, rimTop, rimOuter, hb0, H);
    wallsOn(rimInnerSide, rimTop, rimInner, hb0, H);
    wallsOn(outerSide, lowRing, S2, zT, hb0);

    std::vector<BodySection>& bands = part.bands;
    addBandSection(bands, H, rimOuter, BodySection::kFilled, -a, -P, 0.5f * P, justAbove(hb0), -a, -P);
    addBandSection(bands, justAbove(hb0), rimOuter, BodySection::kFilled, -a, -P, 0.5f * P, hb0, -a, -P);
    addBandSection(bands, hb0, S2, BodySection::kRing, 0.0f, -a, 0.5f * P, justAbove(zT), 0.0f, -W);
    addBandSection(bands, justAbove(zT), S2, BodySection::kRing, 0.0f, -W, 0.5f * P, zT, 0.0f, -W);
    if (thin)
        addBandSection(bands, zT, S2, BodySection::kFilled, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    else
        addBandSection(bands, zT, S2, BodySection::kRing, 0.0f, -W, 0.5f * P, zT, 0.0f, -W);

    // The ring under a thin wall's ceiling closes the hollow from below: it faces down.
    underside.flipFaceWinding();
    std::vector<BodyMesh*> list;
    if (lowRing.faces.size() >= 2) list.push_back(&lowRing);
    if (rimTop.faces.size() >= 2) list.push_back(&rimTop);
    if (underside.faces.size() > 1) list.push_back(&underside);
    if (sweep.faces.size() > 1) list.push_back(&sweep);
    for (std::vector<BodyMesh>* walls : {&rimOuterSide, &rimInnerSide, &outerSide})
        for (BodyMesh& w : *walls)
            if (w.faces.size() > 1) {
                w.flipFaceWinding();
                list.push_back(&w);
            }
    mergeMeshes(part.mesh, list);
    part.levels.topStart = zT;
    return part;
}

bool Model3DUpBump::build(const IntPaths& letter, ModelItem& item) {
    if (!startLetter(letter)) return false;
    LetterLevels& levels = last_.levels;
    LetterOutlines& outlines = last_.outlines;

    InsetMemo insets;
    Part bottom = buildBottom(levels, outlines, insets);
    if (!acceptBottom(bottom)) return false;
    append(last_.bands, std::move(bottom.bands));

    if (params.upMode == kUpStep) {
        // The step top is built only for what it leaves besides its mesh: its bands, its
        // step levels and its innermost outline stay while the rim replaces the mesh, so the
        // slicer still sees the step the body does not have. Kept as the step top mode has
        // always behaved; the design screen does not offer this combination.
        Part step = buildUpStepPart(levels, outlines.base, outlines.topIn, insets);
        if (step.ok()) {
            levels.topStepLevels[0] = step.levels.topStepLevels[0];
            levels.topStepLevels[1] = step.levels.topStepLevels[1];
            outlines.topInner = step.inner;
            append(last_.bands, std::move(step.bands));
        }
    }

    Part top = narrowWall(params.penWidth, params.wallWidth)
                   ? buildBumpTopNarrow(levels, outlines, insets, kRimInset)
                   : buildBumpTopWide(levels, outlines, insets);
    // A rim that could not be built fails the letter: a body without it is not what was
    // asked for.
    if (!top.ok()) return fail("top part", top);
    if (top.mesh.faces.empty()) return fail("top part", "no faces");
    levels = top.levels;
    outlines.topOut = top.out;
    append(last_.bands, std::move(top.bands));
    if (!levelsHold(levels)) return false;

    Joined joined = joinParts(levels, bottom.mesh, top.mesh, outlines.bottomIn, outlines.bottomOut, outlines.topIn);
    if (!joined.failure.empty()) return fail("walls", joined.failure);
    levels = joined.levels;
    item.mainMesh = mergeIntoModel(bottom.mesh, top.mesh, joined.walls);
    if (std::string why = closedMeshFault(item.mainMesh); !why.empty()) return fail("body", why);

    finishItem(levels, outlines, last_.bands, item);
    return true;
}

}  // namespace qv

// The bottom and top parts of a leaning body: the board and the step bottom under a grown
// top end, the step bottom of a grown bottom end, and the three step tops (the general one,
// the steep one with upright ledge walls, and the one over a straight top band).
//
// Offsets are measured from the base outline O; every height of a step's profile has its
// own offset, so that the step follows the lean. Outlines that two surfaces share are
// computed once and handed to both, so their seam welds.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "builders/lean_surfaces.h"
#include "builders/body_param_table.h"
#include "builders/model3d_lean.h"
#include "builders/part_operations.h"
#include "geometry/polygon_ops.h"
#include "geometry/primitives.h"
#include "geometry/triangulate.h"
#include "platform/math/angles.h"

namespace qv {
namespace {

Refusal ledgeVanished() {
    return stepVanished("nothing is left of the step's ledge (the letter is too thin for the step)");
}

// The refusal of a step whose ledge vanished: its outline inset by the deepest of the
// ledge's offsets left nothing, so the person learns the widest stroke and the width the
// ledge needs (tooThin(deepest) tells them).
template <class TooThin>
Refusal ledgeVanished(const TooThin& tooThin, std::initializer_list<float> offsets) {
    const float deepest = -std::min(offsets);
    if (!(deepest > 0.0f)) return ledgeVanished();
    return tooThin(deepest);
}

// A step top's refusal: its ledge lies the step width inside the wall, so above the panel's
// least width that width stands in the way.
Refusal byStepWidth(Refusal why, float stepWidth) {
    if (stepWidth > bodyParamRow("3DPARA_UPSTEP_W").minimum) why.obstacle = Obstacle::StepWidth;
    return why;
}

// O offset by x (O itself for no offset, so that an unleaned step reuses it exactly), without
// sliver paths: an outline may stand as an upright wall as well as bound a ring, and a ring
// leaves them out.
IntPaths off(const IntPaths& O, float x) { return x == 0.0f ? O : withoutSlivers(offsetBy(O, x)); }

// A surface is swept from outline `from` (at offset fromOffset) to outline `to`. A lean of a
// degree or two moves the wall by hundredths of a millimetre over the heights of a step,
// less than the cleaning of an offset moves its points: two outlines that close can touch
// or cross each other, and no surface runs between them. Then `to` gives way to `from` (and
// its offset to fromOffset), and the surface between them stands upright. So it does where
// the two offsets lie within a hundredth of a millimetre (the outer wall between the ledge
// and the upper foot, a twentieth of a millimetre high at a degree): the outlines are then
// one outline cleaned twice, their points a micrometre apart in most places and apart by the
// cleaning in a few, and a strip walked between them can leave a face out there.
constexpr float kOneOffsetBelow = 0.01f;

void sweptFrom(const IntPaths& from, float fromOffset, IntPaths& to, float& toOffset) {
    if (from.empty() || to.empty()) return;
    if (std::fabs(toOffset - fromOffset) < kOneOffsetBelow || stripFolds(from, to) || stripFolds(to, from)) {
        to = from;
        toOffset = fromOffset;
    }
}

// A sweep lays its rings 0.05 mm apart in offset (buildChamferRing), between its two ends:
// outlines closer than two of those steps have no ring between them.
constexpr float kSeamReach = 0.1f;

// The ledge of a step top stands on a base at least this wide between its two sloped sides:
// each side's strips stray from its slope by up to a ring's step where the outline turns
// sharply (buildChamferRing), and a third step keeps them clear of each other.
constexpr float kLedgeBase = 0.15f;

// The outlines of a step top's walls: the outer wall runs from the top outline S2 (at offset
// top) down through the ledge's heights (offsets oS, oA) to the lower foot (oG), the lid's
// inner wall from the upper foot (eA) up to S3 (oT). An offset moves with its outline where
// that gives way (sweptFrom).
struct StepWallOutlines {
    IntPaths OS, OA, OG, EA;
};
StepWallOutlines stepWallOutlines(const IntPaths& O, const IntPaths& S2, float top, const IntPaths& S3, float oT,
                                  float& oS, float& oA, float& oG, float& eA) {
    StepWallOutlines w{off(O, oS), off(O, oA), off(O, oG), off(O, eA)};
    sweptFrom(S2, top, w.OS, oS);
    sweptFrom(w.OS, oS, w.OA, oA);
    sweptFrom(w.OA, oA, w.OG, oG);
    sweptFrom(S3, oT, w.EA, eA);
    // A seam of the outer wall, its offset a hundredth or two from the outlines above and
    // below, can hold a path neither of them holds: a pocket between two strokes whose
    // mouth is a hair narrower than its inside is a hole only between the offset that
    // closes the mouth and the one that closes the inside. The sweeps on both sides would
    // each close it with a flat face on the seam, the same face twice; the seam gives way
    // to the outline above it. Only to an outline that lies at its offset, though: one no
    // ring of a sweep would come between (kSeamReach). Further apart, the sweep between
    // the two lays rings, and the path opens or closes on one of them, not on the seam;
    // taken from far above, the outline would put the seam where the wall is not (the top
    // outline millimetres inside the ledge's seam at a steep lean, and the wall between
    // them turned inside out).
    const auto seamGivesWay = [](const IntPaths& above, float aboveOffset, IntPaths& seam, float& seamOffset,
                                 const IntPaths& below) {
        if (std::fabs(seamOffset - aboveOffset) < kSeamReach && seam.size() != above.size() &&
            seam.size() != below.size() && above.size() == below.size()) {
            seam = above;
            seamOffset = aboveOffset;
        }
    };
    seamGivesWay(S2, top, w.OS, oS, w.OA);
    seamGivesWay(w.OS, oS, w.OA, oA, w.OG);
    return w;
}

// Shifts of band heights by which neighbouring bands are told apart.
float below(float z) { return static_cast<float>(static_cast<double>(z) - 0.000005); }
float belowF(float z) { return z - 0.000005f; }

struct Lean {
    float t = 0.0f;  // tan of the lean angle
    float c = 1.0f;  // cos of the lean angle
};

Lean leanOf(float degrees) {
    Lean l;
    if (degrees > 0.0f) {
        const double radians = static_cast<double>(degrees * kDegToRad);
        l.t = static_cast<float>(std::tan(radians));
        l.c = static_cast<float>(std::cos(radians));
    }
    return l;
}

// The height of the ledge's upper foot above its lower foot g, below the ledge height s.
float upperFoot(float g, float s, float P) {
    float a = P > 0.6f ? g + 0.6f : g + P;
    if (a >= s) a = s - 0.1f;
    return a;
}

void colourTop(BodyMesh& mesh, float z, const Color4F& c) { mesh.setVerticesZAndColor(z, c.r, c.g, c.b, c.a); }

bool mergeParts(BodyMesh& target, BodyMesh* parts, int count, std::vector<BodyMesh>& wallsA,
                std::vector<BodyMesh>& wallsB) {
    mergePartMeshes2(target, parts, count, wallsA, wallsB);
    return !target.faces.empty();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Bottoms

// The board under a grown bottom end. Its floor is the letter's own outline offset as the
// leaning inner wall's outlines are, not the grown end inset by the wall: growing closes
// slots and counters narrower than twice the lean offset, and insetting does not open them
// again, so a floor cut from the grown end would pass over a slot that the inner wall a
// few millimetres higher keeps clear of, and the wall between the two would run through
// the slot's sides.
Part Model3DLean::buildBoardBottom(const LetterLevels& levels, const LetterOutlines& o, InsetMemo& insets) const {
    const float W = params.wallWidth;
    const IntPaths floor = insets.inset(o.base, o.bottomOffset - W);
    if (floor.empty()) return Part::failed(insetVanishedIn(o.base, o.bottomOffset - W, o.bottomOffset));
    return buildBoardPart(levels, -W, o.bottomIn, params.partColours.layerBands.colors[0], levels.wallBase, false,
                          insets, &floor);
}

Part Model3DLean::buildBoardBottomUpperEnd(const LetterLevels& levels, const LetterOutlines& o) const {
    Part part;
    part.levels = levels;
    const float P = params.penWidth, W = params.wallWidth, b = params.bottomBoardHeight;
    const float t = leanOf(params.leanAngle).t;
    const IntPaths& S0 = o.bottomIn;

    BodyMesh parts[2];
    BodyMesh& underside = parts[0];
    BodyMesh& floor = parts[1];
    if (!triangulateContours(contoursFromPaths(S0), underside, kCapSwitches) || underside.faces.empty())
        return Part::failed("the board's outline does not triangulate");
    setZ(underside, 0.0f);
    faceVertically(underside, false);
    // The inner wall leans from the board's top, so the floor is the outline at that lean.
    const float f = b * t;
    IntPaths S1 = off(S0, f - W);
    if (S1.empty()) return Part::failed(insetVanishedIn(S0, f - W));
    if (!triangulateContours(contoursFromPaths(S1), floor, kCapSwitches) || floor.faces.empty())
        return Part::failed("the board's inner outline does not triangulate");
    setZ(floor, b);
    faceVertically(floor, true);
    part.levels.floorTop = b;

    std::vector<BodySection>& bands = part.bands;
    addBandSection(bands, 0.0f, S0, BodySection::kRing, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    addBandSection(bands, b, S0, BodySection::kRing, f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    addRingSection(bands, P, static_cast<float>(static_cast<double>(b) + 0.000005), 0.0f, S0, f, 0.5f * P, b, 0.0f,
                   f);

    std::vector<BodyMesh> none, none2;
    mergeParts(part.mesh, parts, 2, none, none2);
    part.out = std::move(S1);
    return part;
}

Part Model3DLean::buildStepBottomUpperEnd(const LetterLevels& levels, const LetterOutlines& o) const {
    Part part;
    part.levels = levels;
    const float P = params.penWidth, W = params.wallWidth, h = params.downStepHeight;
    if (!std::isfinite(h) || !(h > 0.0f)) return Part::failed(partSizeNotPositive("the step has no height"));
    const float t = leanOf(params.leanAngle).t;
    const bool thin = 1.35f * P > W;
    const IntPaths& S0 = o.bottomIn;
    const float z6 = h + 0.6f, z10 = h + 1.0f;
    part.levels.wallBase = 0.0f;
    part.levels.floorTop = z6;
    part.levels.bottomStepLevels[0] = h;
    part.levels.bottomStepLevels[1] = z10;
    part.levels.bottomStepBuilt = true;

    const float J = (h * t - W) - (thin ? 1.35f * P : 0.5f * P);
    const IntPaths S1 = off(S0, -W);
    IntPaths Hh = off(S0, h * t - W);
    IntPaths I6 = off(S0, z6 * t - W);
    const IntPaths Sj = off(S0, J);
    const IntPaths I2 = off(S0, J - 0.5f * P);
    if (S1.empty() || Hh.empty() || I6.empty() || Sj.empty() || I2.empty())
        return Part::failed(ledgeVanished(ledgeTooThin(S0), {-W, h * t - W, z6 * t - W, J, J - 0.5f * P}));
    // Under a low step at a slight lean the inner wall leans by hundredths of a millimetre:
    // its two outlines are one outline cleaned twice, and it stands upright where they
    // touch or cross (sweptFrom).
    float hOffset = h * t - W;
    sweptFrom(S1, -W, Hh, hOffset);

    // Parts in merge order: bottom ring, inner wall, ledge underside, ledge top, lip top,
    // chamfer.
    BodyMesh parts[6];
    BodyMesh& ring = parts[0];
    BodyMesh& innerWall = parts[1];
    BodyMesh& ledgeUnder = parts[2];
    BodyMesh& ledgeTop = parts[3];
    BodyMesh& lipTop = parts[4];
    BodyMesh& chamfer = parts[5];
    if (!flatRing(S0, S1, 0.0f, false, ring)) return Part::failed("the bottom ring does not triangulate");
    // A strip spanning more offsets than half the wall would stray from the lean where the
    // outline turns sharply (a tall step at a steep lean moves the wall by millimetres).
    if (!sweep(S0, S1, -W, 0.0f, Hh, hOffset, h, false, innerWall, 0.5f * W))
        return Part::failed("the step's inner wall cannot be swept");
    // The ledges are as narrow as 0.08 mm for a thin wall: one that does not triangulate
    // would leave a hole, so it fails the part.
    if (!flatRing(Hh, Sj, h, false, ledgeUnder) || !flatRing(I6, Sj, z6, true, ledgeTop) ||
        !flatRing(Sj, I2, z10, true, lipTop))
        return Part::failed("a ledge of the step does not triangulate");
    std::vector<BodyMesh> walls;
    wallsOn(lipTop, Sj, z6, z10, true, walls);
    if (!sweep(S0, Sj, J, h, I2, J - 0.5f * P, z10, false, chamfer))
        return Part::failed("the step's chamfer cannot be swept");

    std::vector<BodySection>& bands = part.bands;
    addRingSection(bands, P, 0.0f, 0.0f, S0, -W, 0.0f, 0.0f, 0.0f, -W);
    if (thin) {
        addBandSection(bands, h, S0, BodySection::kFilled, h * t, 0, 0, 0, 0, 0);
        addBandSection(bands, z6, S0, BodySection::kFilled, z6 * t, 0, 0, h, h * t, 0);
        addBandSection(bands, belowF(z10), S0, BodySection::kFilled, z10 * t, 0, 0, z6, z6 * t, 0);
        addBandSection(bands, z6, S0, BodySection::kFilled, J + W, 0, 0.5f * P, h, J + W, 0);
        addBandSection(bands, belowF(z10), S0, BodySection::kFilled, J - 0.5f * P + W, 0, 0.5f * P, z6, J + W, 0);
    } else {
        addBandSection(bands, h, S0, BodySection::kRing, h * t, -W, 0.5f * P, 0, 0, -W);
        addBandSection(bands, z6, S0, BodySection::kRing, z6 * t, -W, 0.5f * P, h, h * t, -W);
        // This band alone is shifted by 0.00005: the stored bands of this step have it so.
        addBandSection(bands, z10 - 4.999999873689376e-05f, S0, BodySection::kRing, z10 * t, -W, 0.5f * P, z6,
                       z6 * t, -W);
        addBandSection(bands, z6, S0, BodySection::kFilled, J, 0, 0, h, 0, J);
        addBandSection(bands, belowF(z10), S0, BodySection::kFilled, J - 0.5f * P, 0, 0, z6, J, 0);
    }

    std::vector<BodyMesh> none;
    mergeParts(part.mesh, parts, 6, walls, none);
    // The inner wall above starts on the ledge top's outer edge.
    part.out = std::move(I6);
    return part;
}

Part Model3DLean::buildStepBottom(const LetterLevels& levels, const LetterOutlines& o, InsetMemo& insets) const {
    const float P = params.penWidth, W = params.wallWidth, h = params.downStepHeight;
    const bool thin = 1.35f * P > W;
    const float Wi = thin ? -1.35f * P : -W;
    const float t30 = static_cast<float>(std::tan(0.5235987901687622));
    const float e1 = Wi - ((h + 0.6f) - h) * t30;
    // The tread's inner edge lies 1.0 tan 30 degrees inside the wall, where the base's step
    // has 1.6: the straight band above the step starts right at the tread.
    const float e2 = e1 - ((h + 1.0f) - (h + 0.6f)) * t30;
    const IntPaths& S0 = o.bottomIn;
    Part part = buildDownStepPart(levels, S0, insets, e2, &o.base, o.bottomOffset);
    if (!part.ok()) return part;

    const float L0 = leanOffset_;
    const float a = static_cast<double>(params.leanDistance) < 0.0001 ? L0 - 0.5f * P : L0;
    const float z6 = h + 0.6f, z10 = h + 1.0f;
    const IntPaths D2 = off(S0, e2);
    std::vector<BodySection>& bands = part.bands;
    bands.clear();
    addRingSection(bands, P, 0.0f, a, S0, a - W, 0.0f, 0.0f, a, -W);
    if (thin) {
        addBandSection(bands, belowF(h), S0, BodySection::kFilled, a, 0, 0, 0, a, 0);
        addBandSection(bands, z6, S0, BodySection::kRing, a, Wi, 0.5f * P, belowF(h), a, Wi);
        addBandSection(bands, belowF(z10), S0, BodySection::kFilled, a, 0, 0, z6, a, 0);
        addBandSection(bands, belowF(z10), D2, BodySection::kFilled, e1 + a, 0, 0, z6, Wi + a - 0.015f * P, 0);
    } else {
        addBandSection(bands, h, S0, BodySection::kRing, a, -W, 0.5f * P, 0, a, -W);
        addBandSection(bands, z6, S0, BodySection::kRing, a, -W, 0.5f * P, h, a, -W);
        addBandSection(bands, z10, S0, BodySection::kRing, a, -W, 0.5f * P, z6, a, -W);
        addBandSection(bands, z6, D2, BodySection::kFilled, e2 + a, 0, 0.5f * P, h, Wi + a - 0.5f * P, 0);
    }
    return part;
}

// ---------------------------------------------------------------------------------------
// Tops

Part Model3DLean::buildStepTop(const LetterLevels& levels, const LetterOutlines& o, IntPaths& outerFoot) const {
    Part part;
    part.levels = levels;
    const float P = params.penWidth, W = params.wallWidth, uH = params.upStepHeight, uW = params.upStepWidth;
    const Lean lean = leanOf(params.leanAngle);
    const float t = lean.t, c = lean.c;
    const bool grownTop = params.leanTopEnd != 0;
    const float z0 = levels.wallBase, zB = levels.floorTop, zS = levels.topStart;
    const float s = zS - uH;
    if (!std::isfinite(uH) || !std::isfinite(uW) || !(uH > 0.0f) || !(uW > 0.0f))
        return Part::failed(partSizeNotPositive("the step has no width or height for its ledge"));

    float g, a, oT, oS, oL, oG, kG, oA, eA, q, Lb;
    if (grownTop) {
        g = static_cast<double>(P) + 0.1 > static_cast<double>(c * uW) ? (s - P) - 0.1f : s - c * uW;
        // Offsets are measured from the wall's base, as the leaning walls measure theirs:
        // measured from the floor, the foot would sit the floor's lean inside the wall.
        oT = (zS - z0) * t - W;
        oS = (s - z0) * t;
        oL = oS - W - uW;
        oG = (g - z0) * t;
        kG = oG - W;
        q = oS - W;
        Lb = 0.0f;
        if ((s - g) * t > 0.8f * P) oL = kG - P;
    } else {
        // The top is the plain end: offsets are measured down from it.
        const float Lc = t * uH;
        g = s - c * (Lc + uW);
        oL = Lc - W - uW;
        oG = (zS - g) * t;
        kG = oG - W;
        Lb = (zS - zB) * t;
        oS = (zS - s) * t;
        q = oS - W;
        oT = -W;
    }
    const bool thin = 1.35f * P > W;
    const float Q = thin ? kG - 0.4f * P : kG;
    // The upper foot rises until the ledge's base, between its two sides, is kLedgeBase wide.
    // The room between the lid's inner wall and the ledge's lower side grows from nothing
    // (or the thin wall's foot ring) at the lower foot to the ledge's width at its top; at
    // the upper foot it holds the foot ring and the ledge's base. With the lower end grown
    // at a steep lean the lower foot lies millimetres below the ledge and the room grows by
    // a tenth of a millimetre per millimetre: a pen's width up, the ledge's two sides stood
    // hundredths of a millimetre apart, and the strips of the two sweeps passed through
    // each other where a script curve turns.
    a = upperFoot(g, s, P);
    {
        const auto innerWallAt = [&](float z) { return grownTop ? (z - z0) * t - W : (zS - z) * t - W; };
        const float roomG = innerWallAt(g) - Q, roomS = innerWallAt(s) - oL;
        // The foot ring takes 0.4 pen widths beside a thin wall, at most half the room beside
        // a thicker one (fromR below).
        const float needed = thin ? kLedgeBase + 0.4f * P : std::min(kLedgeBase + 0.4f * P, 2.0f * kLedgeBase);
        if (roomS > roomG && s > g)
            a = std::max(a, std::min(g + (needed - roomG) / (roomS - roomG) * (s - g), s - 0.1f));
    }
    oA = grownTop ? (a - z0) * t : (zS - a) * t;
    eA = oA - W;
    float m = 0.5f * P + oL;
    float R = thin ? eA - 0.4f * P : eA;
    if (m >= R) m = R - 0.1f;
    // The ledge's two sides must not cross in the profile.
    if (segmentsIntersect2D(Vec2(Q, g), Vec2(oL, s), Vec2(R, a), Vec2(m, s))) R = Q;

    const IntPaths& O = o.base;
    const IntPaths& S2 = o.topIn;
    const IntPaths S3 = off(O, oT);
    if (S3.empty()) return Part::failed(insetVanishedIn(O, oT));
    const Color4F colour = params.partColours.layerBands.colors[kLayerBandCount - 1];

    IntPaths Lm = off(O, m), LoL = off(O, oL);
    if (Lm.empty() || LoL.empty()) return Part::failed(byStepWidth(ledgeVanished(ledgeTooThin(O), {m, oL}), uW));
    const StepWallOutlines wallLines = stepWallOutlines(O, S2, oT + W, S3, oT, oS, oA, oG, eA);
    const IntPaths &EA = wallLines.EA, &OS = wallLines.OS, &OA = wallLines.OA, &OG = wallLines.OG;
    const IntPaths KG = off(O, kG);
    q = oS - W;
    const IntPaths footQ = thin ? off(O, Q) : KG;
    // The ledge's upper side leaves a foot ring of its own, inside the lid's inner wall:
    // leaving the same outline, the two sloped surfaces closed over a narrow stroke with the
    // same faces, and where they part at a small angle their strips crossed. The ring takes
    // at most half the room the ledge's lower side leaves at the foot's height.
    const float lowerSideAtA = Q + (oL - Q) * (a - g) / (s - g);
    float fromR = R;
    if (!thin) {
        fromR = eA - std::min(0.4f * P, 0.5f * (eA - lowerSideAtA));
        if (!(fromR < eA)) fromR = eA;
    }
    const IntPaths footR = fromR == eA ? EA : off(O, fromR);
    const float fromQ = thin ? Q : kG;
    if (footR.empty()) return Part::failed(byStepWidth(ledgeVanished(ledgeTooThin(O), {fromR}), uW));
    // The ledge's sides run from the feet up to its two edges.
    sweptFrom(footR, fromR, Lm, m);
    sweptFrom(footQ, fromQ, LoL, oL);

    // Parts in merge order: top face, foot at g, foot at a, ledge, lower and upper ledge side.
    BodyMesh parts[6];
    BodyMesh& topFace = parts[0];
    BodyMesh& footG = parts[1];
    BodyMesh& footA = parts[2];
    BodyMesh& ledge = parts[3];
    BodyMesh& lowerSide = parts[4];
    BodyMesh& upperSide = parts[5];
    if (!flatRing(S2, S3, zS, true, topFace)) return Part::failed("the top ring does not triangulate");
    colourTop(topFace, zS, colour);
    std::vector<BodySection>& bands = part.bands;
    addRingSection(bands, P, zS, oT + W, S2, oT, 0.5f * P, s, oS, -W);

    if (!flatRing(Lm, LoL, s, true, ledge)) return Part::failed("the ledge does not triangulate");

    // The lid's inner wall and the outer wall run a wall's width apart, and the inner wall
    // leaves the foot ring's width away from the ledge's upper side: a strip spanning more
    // offsets than half the one or all the other would stray into its neighbour where the
    // outline turns sharply or a stroke runs out, at a steep lean.
    std::vector<BodyMesh> walls(4);
    if (!sweep(O, EA, eA, a, S3, oT, zS, false, walls[0], std::min(0.5f * W, std::max(eA - fromR, 0.05f))))
        return Part::failed("the inner wall of the step's lid cannot be swept");
    if (!sweep(O, S2, oT + W, zS, OS, oS, s, true, walls[1], 0.5f * W) || !sweep(O, OS, oS, s, OA, oA, a, true, walls[2], 0.5f * W) ||
        !sweep(O, OA, oA, a, OG, oG, g, true, walls[3], 0.5f * W))
        return Part::failed("the outer wall of the step cannot be swept");

    const double halfPen = 0.5 * static_cast<double>(P);
    if (thin) {
        if (!flatRing(KG, footQ, g, false, footG) || !flatRing(EA, footR, a, true, footA))
            return Part::failed("a foot of the ledge does not triangulate");
        addBandSection(bands, below(g), OG, BodySection::kFilled, oG, 0, 0, zB, Lb, 0);
        addBandSection(bands, g, OG, BodySection::kRing, oG, Q - oG, 0.5f * P - 0.015f, g, oG, Q - oG);
        addBandSection(bands, below(a), OG, BodySection::kRing, oA, R - oA, 0.5f * P - 0.015f, g, oG, Q - oG);
        addBandSection(bands, a, OA, BodySection::kFilled, oA, 0, 0, g, oG, 0);
        addBandSection(bands, a, footR, BodySection::kFilled, R, 0, 0.5f * P - 0.015f, g, Q, 0);
    } else {
        if (footR != EA && !flatRing(EA, footR, a, true, footA))
            return Part::failed("a foot of the ledge does not triangulate");
        addBandSection(bands, below(g), OG, BodySection::kRing, oG, -W, 0.5f * P, zB, Lb, -W);
        addBandSection(bands, g, OG, BodySection::kRing, oG, -W, 0.5f * P, zB, Lb, -W);
        addBandSection(bands, a, OA, BodySection::kRing, oA, -W, 0.5f * P, zB, Lb, -W);
        addBandSection(bands, a, KG, BodySection::kFilled, static_cast<float>(eA - 1.3 * halfPen), 0, 0.5f * P, g,
                       static_cast<float>(Q - 1.1 * halfPen), 0);
    }

    // The ledge's two sides part at a small angle from its thinnest place, above the upper
    // foot: a strip of either spanning more offsets than the ledge is thick there would stray
    // into the other where the outline turns sharply (a steep lean makes it a tenth of a
    // millimetre; then every ring gets a strip of its own).
    const float ledgeSpan = std::max(fromR - lowerSideAtA, 0.01f);
    if (!sweep(O, footR, fromR, a, Lm, m, s, true, upperSide, ledgeSpan))
        return Part::failed("the upper side of the ledge cannot be swept");
    if (!sweep(O, footQ, fromQ, g, LoL, oL, s, false, lowerSide, ledgeSpan))
        return Part::failed("the lower side of the ledge cannot be swept");
    if (thin) {
        addBandSection(bands, s, OS, BodySection::kFilled, oS, 0, 0, g, oG, 0);
        addBandSection(bands, s, LoL, BodySection::kFilled, oL, 0, 0.5f * P - 0.015f, a, R, 0);
    } else {
        addBandSection(bands, s, OS, BodySection::kRing, oS, q - oS, 0.5f * P, g, oG, q - oS);
        addBandSection(bands, s, LoL, BodySection::kFilled, oL, 0, 0.5f * P - 0.015f, a,
                       static_cast<float>(R - 1.3 * halfPen), 0);
    }

    part.levels.topStart = part.levels.totalHeight = g;
    part.levels.topStepLevels[0] = g;
    part.levels.topStepLevels[1] = s;
    std::vector<BodyMesh> none;
    // The ledge's outline may hold more or fewer paths than the wall's foot: the two are the
    // outline grown by different amounts, and a counter or slot between strokes closes at
    // one and not at the other. That is no fault of the step (a wider step or a thicker wall
    // moves the two apart and builds): the ledge's sides sweep across the change as the
    // leaning walls do, and a stroke too narrow for the ledge is closed by it, as on an
    // upright step top.
    mergeParts(part.mesh, parts, 6, walls, none);
    part.inner = S3;
    part.out = KG;
    outerFoot = OG;
    return part;
}

Part Model3DLean::buildStepTopSteep(const LetterLevels& levels, const LetterOutlines& o,
                                    IntPaths& outerFoot) const {
    Part part;
    part.levels = levels;
    const float P = params.penWidth, W = params.wallWidth, uH = params.upStepHeight, uW = params.upStepWidth;
    const Lean lean = leanOf(params.leanAngle);
    const float t = lean.t, c = lean.c;
    const float z0 = levels.wallBase, zB = levels.floorTop, zS = levels.topStart;
    const float s = zS - uH;
    if (!std::isfinite(uH) || !std::isfinite(uW) || !(uH > 0.0f) || !(uW > 0.0f))
        return Part::failed(partSizeNotPositive("the step has no width or height for its ledge"));

    // The ledge stands at least 0.9 mm above its lower foot, and its upper foot keeps
    // 0.3 mm below the ledge.
    const float X = static_cast<double>(P) + 0.2 <= static_cast<double>(c * uW) ? c * uW : P;
    float g = s - X;
    if (static_cast<double>(s) - static_cast<double>(g) < 0.8999999999999999) g = s - 0.9f;
    float a = P > 0.6f ? g + 0.6f : g + P;
    if (static_cast<double>(a) >= static_cast<double>(s) - 0.3) a = s - 0.3f;
    const float oT = (zS - z0) * t - W, kG = (g - z0) * t - W;
    float oG = (g - z0) * t, oA = (a - z0) * t, oS = (s - z0) * t;
    float eA = oA - W;
    const bool thin = 1.35f * P > W;
    const float Rr = thin ? eA - 0.4f * P : eA;
    const float Kk = thin ? kG - 0.4f * P : kG;

    const IntPaths& O = o.base;
    const IntPaths& S2 = o.topIn;
    const IntPaths S3 = off(O, oT);
    if (S3.empty()) return Part::failed(insetVanishedIn(O, oT));
    const Color4F colour = params.partColours.layerBands.colors[kLayerBandCount - 1];

    // Parts in merge order: top face, foot at g, foot at a, ledge.
    BodyMesh parts[4];
    BodyMesh& topFace = parts[0];
    BodyMesh& footG = parts[1];
    BodyMesh& footA = parts[2];
    BodyMesh& ledge = parts[3];
    if (!flatRing(S2, S3, zS, true, topFace)) return Part::failed("the top ring does not triangulate");
    colourTop(topFace, zS, colour);
    const StepWallOutlines wallLines = stepWallOutlines(O, S2, oT + W, S3, oT, oS, oA, oG, eA);
    const IntPaths &EA = wallLines.EA, &OS = wallLines.OS, &OA = wallLines.OA, &OG = wallLines.OG;
    const IntPaths KG = off(O, kG);
    const float q = oS - W;
    std::vector<BodySection>& bands = part.bands;
    addRingSection(bands, P, zS, oT + W, S2, oT, 0.5f * P, s, oS, -W);

    // The lid's inner wall and the outer wall run a wall's width apart: a strip of either
    // spanning more offsets than half that would stray into the other where the outline
    // turns sharply, at a steep lean.
    std::vector<BodyMesh> walls(4);
    if (!sweep(O, EA, eA, a, S3, oT, zS, false, walls[0], 0.5f * W))
        return Part::failed("the inner wall of the step's lid cannot be swept");
    if (!sweep(O, S2, oT + W, zS, OS, oS, s, true, walls[1], 0.5f * W) || !sweep(O, OS, oS, s, OA, oA, a, true, walls[2], 0.5f * W) ||
        !sweep(O, OA, oA, a, OG, oG, g, true, walls[3], 0.5f * W))
        return Part::failed("the outer wall of the step cannot be swept");

    const IntPaths LK = thin ? off(O, Kk) : KG;
    const IntPaths LR = thin ? off(O, Rr) : EA;
    if (thin && (!flatRing(KG, LK, g, false, footG) || !flatRing(EA, LR, a, true, footA)))
        return Part::failed("a foot of the ledge does not triangulate");
    if (LK.empty() || LR.empty()) return Part::failed(byStepWidth(ledgeVanished(ledgeTooThin(O), {Kk, Rr}), uW));
    if (!flatRing(LK, LR, s, true, ledge)) return Part::failed("the ledge does not triangulate");
    // A steep lean gives the ledge upright sides.
    std::vector<BodyMesh> upper, lower;
    wallsOn(ledge, LR, s, a, true, upper);
    wallsOn(ledge, LK, s, g, false, lower);
    for (BodyMesh& w : upper) walls.push_back(std::move(w));

    const double P7 = 0.7 * static_cast<double>(P);
    if (thin) {
        addBandSection(bands, s, OS, BodySection::kFilled, oS, 0, 0, a, oA, 0);
        addBandSection(bands, below(g), OG, BodySection::kFilled, oG, 0, 0, zB, 0, 0);
        addBandSection(bands, a, OG, BodySection::kFilled, oA, 0, 0, g, oG, 0);
        addBandSection(bands, a, OG, BodySection::kFilled, Rr, 0, 0.5f * P - 0.015f, g, kG + P / 10.0f, 0);
        addBandSection(bands, s, LR, BodySection::kFilled, Kk, 0, 0.5f * P - 0.015f, a, Rr, 0);
    } else {
        addBandSection(bands, below(g), OG, BodySection::kRing, oG, -W, 0.5f * P, zB, 0, -W);
        addBandSection(bands, g, OG, BodySection::kRing, oG, -W, 0.5f * P, zB, 0, -W);
        addBandSection(bands, a, OA, BodySection::kRing, oA, -W, 0.5f * P, g, oG, -W);
        addBandSection(bands, s, OS, BodySection::kRing, oS, q - oS, 0.5f * P, g, oG, q - oS);
        addBandSection(bands, a, LK, BodySection::kFilled, static_cast<float>(Kk - P7), 0, 0.5f * P, g,
                       Kk - 0.5f * P, 0);
        addBandSection(bands, s, LR, BodySection::kFilled, static_cast<float>(Kk - P7), 0, 0.5f * P, a,
                       static_cast<float>(Kk - P7), 0);
    }

    part.levels.topStart = part.levels.totalHeight = g;
    part.levels.topStepLevels[0] = g;
    part.levels.topStepLevels[1] = s;
    // The ledge's and the foot's paths may differ in number, as on the general step top.
    mergeParts(part.mesh, parts, 4, walls, lower);
    part.inner = S3;
    part.out = KG;
    outerFoot = OG;
    return part;
}

Part Model3DLean::buildStepTopStraightEnd(const LetterLevels& levels, const LetterOutlines& o) const {
    Part part;
    part.levels = levels;
    const float P = params.penWidth, W = params.wallWidth, H = params.letterHeight, uH = params.upStepHeight;
    const float B = params.leanDistance;
    const float L0 = leanOffset_;
    if (!std::isfinite(uH) || !(uH > 0.0f))
        return Part::failed(partSizeNotPositive("the step has no height for its ledge"));
    const bool thin = 1.35f * P > W;
    const float zLedge = H - uH;
    const float zMid = zLedge - 0.6f;
    const float zLow = static_cast<float>(static_cast<double>(zLedge) - 1.1);
    // The leaning walls end where the straight band begins, never above the step's
    // lower ledge ring.
    const float zS = std::min(static_cast<float>(static_cast<double>((H - B) - uH) - 1.1), zLow);
    part.levels.topStart = part.levels.totalHeight = zS;
    const float Lw = thin ? L0 - 1.35f * P : L0 - W;

    const IntPaths& O = o.base;
    const IntPaths& S2 = o.topIn;
    const IntPaths S3 = off(O, L0 - W);
    const IntPaths L6 = off(O, L0 - W - 0.6f), L10 = off(O, L0 - W - 1.0f);
    if (S3.empty() || L6.empty() || L10.empty()) {
        Refusal why = ledgeVanished(ledgeTooThin(O), {L0 - W, L0 - W - 1.0f});
        // A negative lean offset shrinks this end: the lean takes its share of every stroke
        // first (insetVanishedIn).
        if (L0 < 0.0f) why.obstacle = Obstacle::LeanAngle;
        return Part::failed(why);
    }
    const Color4F colour = params.partColours.layerBands.colors[kLayerBandCount - 1];

    // Parts in merge order: top face, the two ledge rings, ledge, both ledge sides.
    BodyMesh parts[6];
    BodyMesh& topFace = parts[0];
    BodyMesh& ringLow = parts[1];
    BodyMesh& ringMid = parts[2];
    BodyMesh& ledge = parts[3];
    BodyMesh& upperSide = parts[4];
    BodyMesh& lowerSide = parts[5];
    if (!flatRing(S2, S3, H, true, topFace)) return Part::failed("the top ring does not triangulate");
    colourTop(topFace, H, colour);
    if (!flatRing(L6, L10, zLedge, true, ledge)) return Part::failed("the ledge does not triangulate");

    std::vector<BodyMesh> innerWalls, outerWalls, lowerWalls;
    wallsOn(topFace, S3, H, zMid, false, innerWalls);
    if (zLow - zS > 0.0001f) {
        wallsOn(topFace, S3, zS, zLow, false, lowerWalls);
        for (BodyMesh& w : lowerWalls) innerWalls.push_back(std::move(w));
    }
    wallsOn(topFace, S2, H, zS, true, outerWalls);

    IntPaths start = S3;
    if (thin) {
        start = off(O, Lw);
        if (!flatRing(S3, start, zLow, false, ringLow) || !flatRing(S3, start, zMid, true, ringMid))
            return Part::failed("a ledge ring of the step does not triangulate");
    }
    if (!sweep(O, start, Lw, zMid, L6, L0 - W - 0.6f, zLedge, true, upperSide))
        return Part::failed("the upper side of the ledge cannot be swept");
    if (!sweep(O, start, Lw, zLow, L10, L0 - W - 1.0f, zLedge, false, lowerSide))
        return Part::failed("the lower side of the ledge cannot be swept");

    std::vector<BodySection>& bands = part.bands;
    const float fine = static_cast<float>(-static_cast<double>(P) * 0.015);
    if (thin) {
        addBandSection(bands, H, S2, BodySection::kFilled, 0, L0 - W, 0, zLedge, 0, L0 - W);
        addBandSection(bands, zLedge, S2, BodySection::kFilled, 0, L0 - W, 0, zMid, 0, L0 - W);
        addBandSection(bands, below(zMid), S2, BodySection::kRing, 0, Lw, 0.5f * P + fine, zLow, 0, Lw);
        addBandSection(bands, below(zLow), S2, BodySection::kFilled, 0, L0 - W, 0, zS, 0, L0 - W);
    } else {
        addBandSection(bands, below(H), S2, BodySection::kRing, L0, 0.5f * P - W, 0.5f * P, zLedge, L0,
                       0.5f * P - W);
        addBandSection(bands, zLedge, S2, BodySection::kRing, L0, 0.5f * P - W, 0.5f * P, zMid, L0, 0.5f * P - W);
        addBandSection(bands, below(zMid), S2, BodySection::kRing, L0, 0.5f * P - W, 0.5f * P, zLow, L0,
                       0.5f * P - W);
        addBandSection(bands, zLow, S2, BodySection::kRing, L0, 0.5f * P - W, 0.5f * P, zS, L0, 0.5f * P - W);
        addBandSection(bands, zMid, S2, BodySection::kFilled, L0 - W, 0, 0.5f * P, zLow, L0 - W, 0);
    }
    addBandSection(bands, zLedge, L10, BodySection::kFilled, L0 - W - 1.0f, 0, 0.5f * P, zMid, Lw, 0);

    part.levels.topStepLevels[0] = zLow;
    part.levels.topStepLevels[1] = zLedge;
    mergeParts(part.mesh, parts, 6, innerWalls, outerWalls);
    part.out = S3;
    part.inner = S3;
    return part;
}

}  // namespace qv

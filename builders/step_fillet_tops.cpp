// The two shaped tops: the step top (a flat top ring of wall width and, below it inside the
// letter, a narrow ledge with sloped faces) and the fillet top (the top edge rounded with a
// circular profile, open in the middle).
//
// Seams weld by exact position. Where two pieces of a top meet along an outline that the
// construction would compute twice (the inner arc's base and the ledge under it; an arc's
// last ring and the centre part that continues from it), the outline is computed once and
// handed on, and the inner outline at the wall comes from the inset memo so that it is the
// very outline the bottom part left for the inner wall.
#include "builders/step_fillet_tops.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

#include "builders/body_param_table.h"
#include "builders/model3d_base.h"
#include "builders/part_operations.h"
#include "geometry/polygon_ops.h"
#include "geometry/triangulate.h"
#include "platform/math/angles.h"

namespace qv {

namespace {


void setColour(BodyMesh& mesh, const Color4F& c) {
    for (MeshVertex& v : mesh.vertices) v.color = c;
}

bool finiteAll(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

int filletStepCount(float radius) {
    const float steps = radius / 0.1f;
    if (!(steps > 18.0f)) return 18;
    // Far beyond any letter; keeps the conversion defined.
    if (!(steps < 1.0e6f)) return 1000000;
    return static_cast<int>(steps);
}

std::vector<FilletStep> filletArcProfile(float radius, float sweepDegrees) {
    std::vector<FilletStep> kept;
    const int n = filletStepCount(radius);
    float lastInset = 0.0f;
    for (int j = 1; j < n; ++j) {
        const float theta = static_cast<float>(j) * sweepDegrees / static_cast<float>(n) * kDegToRad;
        const float inset = radius - radius * std::cos(theta);
        const float rise = radius * std::sin(theta);
        const bool further = inset - lastInset >= 0.1f;
        const bool lastShort = j == n - 1 && radius - inset > 0.1f;
        if (further || lastShort) {
            kept.push_back({inset, rise});
            lastInset = inset;
        }
    }
    // A quarter circle ends exactly one radius in and one radius up, where the centre part
    // and the top height (base + radius) take over.
    if (sweepDegrees == 90.0f)
        kept.push_back({radius, radius});
    else
        kept.push_back({radius - radius * std::cos(sweepDegrees * kDegToRad), radius * std::sin(sweepDegrees * kDegToRad)});
    return kept;
}

// ---------------------------------------------------------------------------------------
// Step top

Part Model3DBase::buildUpStepPart(const LetterLevels& levels, const IntPaths& baseOutline, const IntPaths& in,
                                  InsetMemo& insets) const {
    Part part;
    part.levels = levels;
    const float P = params.penWidth;
    const float W = params.wallWidth;
    const float H = params.upStepHeight;
    const float T = levels.topStart;
    float I = params.upStepWidth - 0.1f;
    // The person's step width sets the ledge only where a thin wall does not widen it, and
    // making it smaller helps only above the panel's least width.
    bool widthInTheWay = params.upStepWidth > bodyParamRow("3DPARA_UPSTEP_W").minimum;
    const Color4F c = params.partColours.layerBands.colors[kLayerBandCount - 1];

    // Levels.
    const float Zs = T - H;
    const float a = std::tan(40.0f * kDegToRad);
    const bool thin = 1.35f * P > W;
    float v, Z1;
    if (thin) {
        v = -1.35f * P;
        const float e = 1.35f * P - W;
        if (I - e < 0.4f) {
            I = e + 0.5f;
            widthInTheWay = false;
        }
        Z1 = Zs - (I - e) / a;
    } else {
        v = -W;
        Z1 = Zs - I / a;
    }
    const float Z2 = Z1 - 0.5f;
    // A ledge without width or height would turn its slopes inside out.
    if (!finiteAll({Zs, Z1, Z2, I, v}) || !(I > 0.0f) || !(H >= 0.0f) || !(Z1 < Zs))
        return Part::failed(partSizeNotPositive("the step has no width or height for its ledge"));
    part.levels.topStart = Z2;
    const float r1 = -(W + I);
    const float r2 = -(W + I + 0.4f);

    IntPaths& out = part.out;
    out = insets.inset(baseOutline, -W);
    if (out.empty()) return Part::failed(insetVanishedIn(baseOutline, -W));
    part.inner = out;

    // Parts in merge order: top ring, Z2 ledge, Z1 ledge, tread, lower slope, upper slope.
    BodyMesh parts[6];
    BodyMesh& topRing = parts[0];
    BodyMesh& ledgeZ2 = parts[1];
    BodyMesh& ledgeZ1 = parts[2];
    BodyMesh& tread = parts[3];
    BodyMesh& lowerSlope = parts[4];
    BodyMesh& upperSlope = parts[5];

    if (!ringBetween(in, out, topRing)) return Part::failed("the top ring does not triangulate");
    setZ(topRing, T);
    setColour(topRing, c);

    const IntPaths L1 = offsetBy(baseOutline, r2);
    const IntPaths L2 = offsetBy(baseOutline, r1);
    // Strokes narrower than the ledge are closed by it; a letter with no stroke wider would
    // be closed whole.
    if (L1.empty()) {
        Refusal why = strokesTooThinIn(baseOutline, -r2, "the opening inside the step", RefusalKind::StepTooWide);
        if (widthInTheWay) why.obstacle = Obstacle::StepWidth;
        return Part::failed(std::move(why));
    }
    if (!ringBetween(L2, L1, tread)) return Part::failed("the tread does not triangulate");
    setZ(tread, Zs);

    // The inner wall of the top ring, from the top down to the upper slope.
    VertexKeyMap outSet;
    outlinePointSet(out, outSet);
    std::vector<BodyMesh> walls;
    buildWallsOnSet(walls, topRing, outSet, T, Z1);

    // Under a thin wall the ledge starts a printed width (1.35 pens) inside the letter, on a
    // ring inside the wall's inset, or at the inset itself where that ring cannot be drawn
    // (thinWallFootRing); the levels and bands are the same either way.
    IntPaths S = out;
    float sOffset = -W;
    if (thin) {
        IntPaths ledgeFoot = offsetBy(baseOutline, v);
        switch (thinWallFootRing(out, ledgeFoot, 1.35f * P - W, ledgeZ2)) {
        case ThinWallFoot::Failed: return Part::failed("the ledge under a thin wall does not triangulate");
        case ThinWallFoot::AtWall: break;
        case ThinWallFoot::Ring:
            S = std::move(ledgeFoot);
            sOffset = v;
            ledgeZ1.assignBodyMesh(ledgeZ2);
            setZ(ledgeZ2, Z2);
            setZ(ledgeZ1, Z1);
            break;
        }
    }
    std::vector<BodySection> scratch;
    if (!buildChamferRing(baseOutline, S, L2, sOffset, r1, Z1, Zs, upperSlope, scratch))
        return Part::failed("the upper slope of the step cannot be swept");
    if (!buildChamferRing(baseOutline, S, L1, sOffset, r2, Z2, Zs, lowerSlope, scratch))
        return Part::failed("the lower slope of the step cannot be swept");

    std::vector<BodySection>& bands = part.bands;
    const float floorTop = levels.floorTop;
    addRingSection(bands, P, T, 0.0f, in, -W, 0.5f * P, Zs, 0.0f, -W);
    float b;
    if (thin) {
        addBandSection(bands, Z2 - 0.000005f, in, BodySection::kFilled, 0.0f, 0.0f, 0.0f, floorTop, 0.0f, 0.0f);
        addBandSection(bands, Z1, in, BodySection::kRing, 0.0f, v, -0.011f * P + 0.5f * P, Z2 - 0.000005f, 0.0f, v);
        addBandSection(bands, Zs, in, BodySection::kFilled, 0.0f, 0.0f, 0.0f, Z1, 0.0f, 0.0f);
        b = v;
    } else {
        addBandSection(bands, Z1 - 0.000005f, in, BodySection::kRing, 0.0f, -W, 0.5f * P, floorTop, 0.0f, -W);
        addBandSection(bands, Z1, in, BodySection::kRing, 0.0f, -W, 0.5f * P, Z1 - 0.000005f, 0.0f, -W);
        const float k = -W - 0.6f * P;
        addBandSection(bands, Z1, S, BodySection::kFilled, k, 0.0f, 0.5f * P, Z2, k, 0.0f);
        addBandSection(bands, Zs, in, BodySection::kRing, 0.0f, -W, 0.5f * P, Z1, 0.0f, -W);
        b = -W - 0.5f * P;
    }
    addBandSection(bands, Zs, L2, BodySection::kFilled, r1, 0.0f, 0.5f * P, Z1, b, 0.0f);

    part.levels.topStepLevels[0] = Z2;
    part.levels.topStepLevels[1] = Zs;
    ledgeZ2.flipFaceWinding();
    upperSlope.flipFaceWinding();
    mergePartMeshes(part.mesh, parts, 6, walls);
    return part;
}

// ---------------------------------------------------------------------------------------
// Fillet top

bool Model3DBase::filletArc(const IntPaths& in, BodyMesh& mesh, float radius, float sweepDegrees, float offset,
                            float baseZ, const IntPaths* baseRing, IntPaths* lastRing, float* lastZ) const {
    const std::vector<FilletStep> profile = filletArcProfile(radius, sweepDegrees);
    IntPaths outer;
    if (baseRing != nullptr)
        outer = *baseRing;
    else if (std::fabs(offset) > 0.1f)
        outer = offsetBy(in, offset, 0.005f);
    else
        outer = in;
    if (outer.empty()) return false;
    float outerZ = baseZ;
    std::vector<BodyMesh> strips(profile.size());
    // The strips built so far, each with the outline and height it started from.
    std::vector<std::tuple<std::size_t, IntPaths, float>> built;
    bool joined = true;
    for (std::size_t k = 0; k < profile.size(); ++k) {
        IntPaths ring = offsetBy(in, offset - profile[k].inset);
        // A ring that vanished leaves the arc without its inner edge: nothing could meet it.
        if (ring.empty()) return false;
        // Strokes narrower than twice the inset run out between two rings: a serif parts
        // from its stem, a piece vanishes, and the strip between the rings closes what ran
        // out at the outer ring's height. Each strip checks its own region, so any number
        // of such changes may fall between two rings: how many do depends on where the
        // 0.1 mm steps happen to lie, not on the letter, and a letter must not build at one
        // size and fail a hair larger because two serifs parted in one step.
        // Two rings a few hundredths apart can cross where a sharp corner of the deeper one
        // is cut less than the shallower one's: the strip between them would close over the
        // crossing's corners and leave them open. Such a ring is left out, and the strip to
        // the next one, a step further on, spans it. The last ring ends the arc and stays:
        // the strips before it are taken back instead, until it meets one it does not cross.
        if (k + 1 < profile.size()) {
            if (pathsCross(outer, ring)) continue;
        } else {
            while (!built.empty() && pathsCross(outer, ring)) {
                auto& [taken, from, fromZ] = built.back();
                strips[taken].clearBodyMesh();
                outer = std::move(from);
                outerZ = fromZ;
                built.pop_back();
            }
        }
        const float z = baseZ + profile[k].rise;
        joined = buildStripBetween(outer, ring, z, strips[k], outerZ) && !strips[k].faces.empty();
        if (joined) {
            built.emplace_back(k, outer, outerZ);
            outer = std::move(ring);
            outerZ = z;
        }
    }
    // The last strip closes the arc: without it the arc would end short of its inner edge.
    if (!joined) return false;
    std::vector<BodyMesh*> list;
    for (BodyMesh& s : strips)
        if (!s.faces.empty()) list.push_back(&s);
    mesh.clearBodyMesh();
    mergeMeshes(mesh, list);
    if (lastRing != nullptr) *lastRing = outer;
    if (lastZ != nullptr) *lastZ = outerZ;
    return true;
}

bool Model3DBase::filletCentre(const LetterLevels& levels, float sPrime, const IntPaths& in, const IntPaths& out,
                               float zPrime, BodyMesh& mesh, const IntPaths& arcInnerEdge) const {
    const float R = params.filletRadius;
    const float W = params.wallWidth;
    const float Lt = levels.totalHeight + R;
    // The outer arc's inner edge: the outline inset by the radius.
    const IntPaths& N = arcInnerEdge;
    if (N.empty() || out.empty()) return false;
    const float hc = zPrime >= Lt - 2.5f ? zPrime + 0.7f : Lt - 2.5f;
    std::vector<BodySection> scratch;

    if (sPrime < R + 0.6f) {
        const IntPaths M6 = offsetBy(in, -(R + 0.6f));
        const IntPaths M2 = offsetBy(in, -(R + 0.2f));
        BodyMesh parts[3];
        BodyMesh& lip = parts[0];
        BodyMesh& sweepIn = parts[1];
        BodyMesh& sweepOut = parts[2];
        if (!ringBetween(M2, M6, lip)) return false;
        setZ(lip, hc);
        splitFlatFaces(lip, 0.005f);
        const float d = std::min(0.2f * std::fabs((hc - zPrime) / ((R + 0.6f) - sPrime)), (hc - zPrime) - 0.4f);
        // The ring between N and M2 only gives the loops of the wall under the arc's edge.
        BodyMesh edgeRing;
        if (!ringBetween(N, M2, edgeRing)) return false;
        VertexKeyMap nSet;
        outlinePointSet(N, nSet);
        std::vector<BodyMesh> walls, none;
        buildWallsOnSet(walls, edgeRing, nSet, hc - d, Lt);
        // A failed sweep leaves a gap in the surface: it fails the part.
        if (!buildChamferRing(in, N, M2, -R, -(R + 0.2f), hc - d, hc, sweepIn, scratch)) return false;
        sweepIn.flipFaceWinding();
        if (!buildChamferRing(in, out, M6, -sPrime, -(R + 0.6f), zPrime, hc, sweepOut, scratch)) return false;
        mesh.clearBodyMesh();
        mergePartMeshes2(mesh, parts, 3, walls, none);
        return true;
    }

    IntPaths K;
    float k;
    if (params.leanOn && params.leanAngle > 0.0f) {
        K = offsetBy(in, -W);
        k = W;
    } else {
        K = out;
        k = sPrime;
    }
    BodyMesh parts[3];
    BodyMesh& lip = parts[0];
    if (!ringBetween(N, K, lip)) return false;
    setZ(lip, hc);
    splitFlatFaces(lip, 0.005f);
    VertexKeyMap nSet, kSet;
    outlinePointSet(N, nSet);
    outlinePointSet(K, kSet);
    std::vector<BodyMesh> wallsA, wallsB;
    buildWallsOnSet(wallsA, lip, nSet, hc, Lt);
    if (params.leanOn && params.leanAngle > 0.0f && params.leanTopEnd)
        for (BodyMesh& w : wallsA) w.flipFaceWinding();
    if (std::fabs(k - sPrime) < 0.001f) {
        buildWallsOnSet(wallsB, lip, kSet, hc, zPrime);
    } else if (!buildChamferRing(in, K, out, -k, -sPrime, hc, zPrime, parts[1], scratch)) {
        return false;
    }
    mesh.clearBodyMesh();
    mergePartMeshes2(mesh, parts, 3, wallsA, wallsB);
    return true;
}

Part Model3DBase::buildFilletPart(const LetterLevels& levels, const IntPaths& in, const Color4F& colour,
                                  InsetMemo& insets) const {
    Part part;
    part.levels = levels;
    const float R = params.filletRadius;
    const float W = params.wallWidth;
    const float P = params.penWidth;
    const float totalHeight = levels.totalHeight;
    const float topStart = levels.topStart;
    // No radius (or a negative one, as the levels give letters under 4 mm): no arc.
    if (!std::isfinite(R) || !(R > 0.0f)) return Part::failed(partSizeNotPositive("the fillet has no radius"));

    float s = W;
    if (params.leanOn && params.leanAngle > 0.0f) {
        const float g = (totalHeight - topStart) * std::tan(params.leanAngle * kDegToRad);
        s = params.leanTopEnd ? g + W : W - g;
    }
    // The wall-width inset: it stays the top's inner outline whatever the centre uses.
    part.out = insets.inset(in, -s);
    if (part.out.empty()) return Part::failed(insetVanishedIn(in, -s));
    const IntPaths& out = part.out;

    BodyMesh parts[4];
    BodyMesh& arcOuter = parts[0];
    BodyMesh& arcInner = parts[1];
    BodyMesh& ledge = parts[2];
    BodyMesh& centre = parts[3];
    IntPaths arcEdge;
    float arcTop = 0.0f;
    // A thin wall rounds the inside of the rim too, with an inner arc that reaches deeper
    // than the outer one (see below).
    const bool innerArc = W < R + 0.8f;
    const float innerAngle = W > 0.8f ? std::min(72.0f, std::acos((W - 0.8f) / R) / kDegToRad) : 72.0f;
    const float innerReach = (1.0f - std::cos(innerAngle * kDegToRad)) * R + s + 0.3f * P;
    // A part that reaches `deepest` into the letter and could not be built: when nothing of
    // the letter is left that deep, no stroke is wide enough and the person learns how wide
    // the widest one is; otherwise the narrowest stroke that runs out on the way is named,
    // and only a letter without one is a fault of the program. The need named is never
    // less than the inner arc's: which arc fails first on a stroke narrower than both can
    // turn on how finely its curves are drawn, and the person must learn one need.
    const auto arcFailed = [&](float deepest, const char* fallback) {
        if (innerArc) deepest = std::max(deepest, innerReach);
        std::optional<Refusal> why;
        if (offsetBy(in, -deepest).empty())
            why = strokesTooThinIn(in, deepest, "the fillet");
        else
            why = strokeTooNarrowIn(in, deepest, "the fillet");
        if (!why) return Part::failed(fallback);
        // The radius sets how deep the arcs reach into the strokes: it stands in the way.
        why->obstacle = Obstacle::FilletRadius;
        return Part::failed(std::move(*why));
    };
    if (!filletArc(in, arcOuter, R, 90.0f, 0.0f, totalHeight, nullptr, &arcEdge, &arcTop))
        return arcFailed(R, "the outer arc does not reach its inner edge");

    float sPrime = s;
    float zPrime = topStart;
    IntPaths centreOut = out;
    if (innerArc) {
        // Thin wall: the inside of the rim is rounded too, over a ledge at topStart.
        const float A = innerAngle;
        const float t = 0.3f * P;
        const IntPaths Q = offsetBy(in, -(t + s));
        if (!ringBetween(out, Q, ledge)) return Part::failed("the ledge under the inner arc does not triangulate");
        setZ(ledge, topStart);
        ledge.flipFaceWinding();
        sPrime = innerReach;
        // The inner arc starts on the ledge's inner edge and ends where the centre starts.
        if (!filletArc(in, arcInner, R, A, -s - t, topStart, &Q, &centreOut, &zPrime))
            return arcFailed(sPrime, "the inner arc does not reach its inner edge");
        arcInner.flipFaceWinding();
    }
    part.levels.topStepLevels[0] = zPrime;
    part.levels.topStepLevels[1] = totalHeight + R;
    // The top's innermost outline: the outer arc's inner edge.
    part.inner = arcEdge;
    if (!filletCentre(levels, sPrime, in, centreOut, zPrime, centre, arcEdge))
        return arcFailed(std::max(sPrime, R + 0.6f), "the centre between the arcs cannot be built");
    std::vector<BodyMesh*> list{&arcOuter, &arcInner, &ledge, &centre};
    mergeMeshes(part.mesh, list);
    setColour(part.mesh, colour);
    return part;
}

}  // namespace qv

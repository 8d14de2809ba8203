// The steeple builder: heights, the shaped cap, and the body around it.
//
// The outer roof is the shaped cap split into level terraces along the profile of its kind.
// The inner roof under it is not built yet: until it is, the hollow is closed by a flat
// ceiling a pen width under the roof's foot, so that every letter is a closed, printable
// shell of the right outer shape. The
// bottom is a flat ring under the wall or the stepped bottom with its inward-leaning lip.

#include "builders/model3d_steeple.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "builders/part_operations.h"
#include "geometry/polygon_ops.h"
#include "geometry/triangulate.h"
#include "geometry/units.h"
#include "platform/clipper.h"

namespace qv {

namespace {

// Even-odd union that keeps the points of straight runs: walls stand on every point of the
// roof's edge, and a ring or path missing one of them would leave a crack beside it.
IntPaths uniteKeepingPoints(std::initializer_list<const IntPaths*> sets) {
    IntPaths out;
    try {
        ClipperLibX::Clipper clipper(ClipperLibX::ioPreserveCollinear);
        for (const IntPaths* set : sets) clipper.AddPaths(*set, ClipperLibX::ptSubject, true);
        clipper.Execute(ClipperLibX::ctUnion, out, ClipperLibX::pftEvenOdd, ClipperLibX::pftEvenOdd);
    } catch (const ClipperLibX::clipperException&) {
        out.clear();
    }
    return out;
}

// The flat region between the roof's outline a and an inset b, every point of a kept.
bool ringOnOutline(const IntPaths& a, const IntPaths& b, BodyMesh& mesh) {
    if (a.empty()) return false;
    std::vector<Contour> contours = contoursFromPaths(uniteKeepingPoints({&a, &b}));
    return triangulateContours(contours, mesh, kCapSwitches) && !mesh.faces.empty();
}

}  // namespace

void capOutlinePaths(BodyMesh& cap, IntPaths& out) {
    cap.markBoundaryEdges();
    std::vector<std::vector<std::int32_t>> vertexLoops, edgeLoops;
    cap.traceBoundaryLoops(vertexLoops, edgeLoops);
    for (const auto& loop : vertexLoops) {
        if (loop.empty()) continue;
        IntPath path;
        path.reserve(loop.size());
        for (std::int32_t i : loop) {
            MeshVertex& v = cap.vertices.at(static_cast<std::size_t>(i));
            if ((v.flags & kMeshBoundaryBit) == 0) continue;
            // Rounded, not truncated: x * 1000 of a float that came from a whole number of
            // units often lands just under it, and truncation would move the point a unit
            // off the position the walls keep.
            const IntPoint q(static_cast<std::int64_t>(std::llround(static_cast<double>(v.position.x) * 1000.0)),
                             static_cast<std::int64_t>(std::llround(static_cast<double>(v.position.y) * 1000.0)));
            path.push_back(q);
            v.position.x = pathUnitsToMm(q.X);
            v.position.y = pathUnitsToMm(q.Y);
        }
        out.push_back(std::move(path));
    }
    cap.boundsValid = false;
    out = uniteKeepingPoints({&out});
}

bool Model3DSteeple::buildSteppedBottom(const IntPaths& P, IntPaths& W, BodyMesh& out) {
    LetterLevels& levels = last_.levels;
    const float s = params.downStepHeight;
    const float z1 = s + 0.6f;
    const float z2 = z1 + 0.4f;
    const float pen = params.penWidth, wall = params.wallWidth;
    const bool ledge = 1.35f * pen > wall;
    // Without a ledge the lip starts on the wall's inner line itself: the bands are offsets
    // of that line, so their start offset is zero there.
    const float d = ledge ? -(1.35f * pen - wall) : 0.0f;
    const float tau = static_cast<float>(std::tan(0.4363323152065277));
    const float A = d - (z2 - z1) * tau;
    const float B = d - (z2 - s) * tau;
    levels.wallBase = z1;
    levels.floorTop = z1;
    levels.bottomStepLevels[0] = s;
    levels.bottomStepLevels[1] = z2;
    levels.bottomStepBuilt = true;

    W = offsetBy(P, -wall);
    BodyMesh M[6];
    if (!ringOnOutline(P, W, M[0])) return false;
    setZ(M[0], 0.0f);

    std::vector<BodyMesh> innerWalls, outerWalls;
    VertexKeyMap onInner, onOuter;
    outlinePointSet(W, onInner);
    outlinePointSet(P, onOuter);
    buildWallsOnSet(innerWalls, M[0], onInner, 0.0f, s);
    buildWallsOnSet(outerWalls, M[0], onOuter, 0.0f, z1);

    IntPaths W2 = W;
    if (ledge) {
        W2 = offsetBy(W, d);
        // A ledge too thin to triangulate is left out; the bands still start on W2.
        if (ringBetween(W, W2, M[1])) {
            M[2].assignBodyMesh(M[1]);
            setZ(M[1], s);
            setZ(M[2], z1);
        } else {
            M[1].clearBodyMesh();
        }
    }
    const IntPaths W3 = offsetBy(W, B);
    const IntPaths W4 = offsetBy(W, A);
    if (!ringBetween(W4, W3, M[3])) return false;
    setZ(M[3], z2);

    std::vector<BodySection> scratch;
    if (!buildChamferRing(W, W2, W4, d, A, z1, z2, M[5], scratch)) return false;
    scratch.clear();
    if (!buildChamferRing(W, W2, W3, d, B, s, z2, M[4], scratch)) return false;

    M[2].flipFaceWinding();
    M[3].flipFaceWinding();
    M[4].flipFaceWinding();
    out.clearBodyMesh();
    mergePartMeshes2(out, M, 6, innerWalls, outerWalls);
    out.flipFaceWinding();
    return true;
}

float Model3DSteeple::applyHeightRule(float m, float& v, float& h, LetterLevels& levels) const {
    const float P = params.penWidth;
    const float b = params.kind == kProfileSteepleArc ? m * 1.4f : m + 0.1f;
    if (b > v) v = b;
    if (2.0f * P + v > h) h = 2.0f * P + v;
    const float wallTop = h - v;
    levels.totalHeight = wallTop;
    levels.topStart = wallTop;
    float f = 0.0f, e = 0.0f;
    if (params.downMode == kDownStep) {
        f = params.downStepHeight + 0.6f;
        e = f + 1.2f;
    }
    levels.wallBase = f;
    levels.floorTop = f;
    if (wallTop < e) {
        levels.totalHeight = e;
        levels.topStart = e;
    }
    return levels.totalHeight;
}

bool Model3DSteeple::build(const IntPaths& letter, ModelItem& item) {
    clearWork();
    if (!startLetter(letter)) return false;
    LetterLevels& levels = last_.levels;
    LetterOutlines& outlines = last_.outlines;

    const float P = params.penWidth, W = params.wallWidth;
    IntPaths O;
    for (IntPath path : outlines.base) {
        cleanPath(path, 300.0f);
        if (!path.empty()) O.push_back(std::move(path));
    }
    if (O.empty()) return fail("outline", "nothing is left of the outline after cleaning");

    const float K = P * 1.35f;
    const float J = static_cast<float>(static_cast<double>(P) * 0.3 + static_cast<double>(K));
    const float T = J > W ? J : W;

    BodyMesh cap;
    if (!shapeRoofCap(O, cap)) {
        clearWork();
        return fail("roof cap", shapeFailure());
    }
    cap.computeAverageEdgeLength();
    const float M = meanRidgeFlankLength(cap);
    clearWork();
    if (!std::isfinite(M)) return fail("roof", "the cap has no edge from the outline to a ridge");
    // The inner roof lies T under the outer one; its height (1 - T / M) R is not positive
    // when the strokes are no wider than the shell is thick.
    if (!(M > T)) return fail("roof", "the strokes are too thin for the shell thickness");

    float V = params.steepleValue, H = params.letterHeight;
    const float wallTop = applyHeightRule(M, V, H, levels);
    const float R = V;
    const float ceiling = wallTop - P;

    // Outer roof: the cap at the wall top with its ridge at the roof height.
    BodyMesh m1;
    m1.assignBodyMesh(cap);
    for (MeshVertex& v : m1.vertices) v.position.z = 0.0f;
    for (MeshVertex& v : m1.vertices) if (v.flags & kMeshBoundaryBit) v.cornerAngle = 3.1415927f;
    computeBoundaryCornerAngles(m1);
    std::vector<float> roofLevels;
    if (params.kind == kProfileSteepleArc)
        splitArcLevels(m1, roofLevels, R);
    else
        splitTriLevels(m1, roofLevels, R);
    refineLevelLoops(m1, roofLevels, params.kind == kProfileSteepleArc ? 30 : 20);
    for (MeshVertex& v : m1.vertices) v.position.z += wallTop;
    m1.boundsValid = false;

    // The outline paths everything below the roof is offset from; snapping the roof's
    // edge onto them lets the walls standing on it weld with the bottom's rings.
    IntPaths Pc;
    capOutlinePaths(m1, Pc);
    if (Pc.empty()) return fail("outline", "the roof's outline cannot be traced");

    std::vector<BodyMesh> outerWalls, innerWalls;
    IntPaths Lp;
    buildLoopWalls(m1, outerWalls, levels.wallBase, wallTop, Lp);

    IntPaths Ni = offsetBy(Pc, -W);
    BodyMesh m3;
    if (params.downMode == kDownStep) {
        if (!buildSteppedBottom(Pc, Ni, m3)) return fail("bottom part", "the stepped bottom cannot be built");
    }
    // The flat bottom ring; under a stepped bottom only its inner loops are used, to raise
    // the hollow's walls on.
    BodyMesh ring;
    if (!ringOnOutline(Pc, Ni, ring)) return fail("bottom part", "the bottom ring cannot be triangulated");
    setZ(ring, levels.wallBase);
    ring.flipFaceWinding();

    BodyMesh m2;
    if (!Ni.empty()) {
        std::vector<Contour> inner = contoursFromPaths(Ni);
        if (!triangulateContours(inner, m2, kCapSwitches) || m2.faces.empty())
            return fail("roof", "the ceiling under the roof cannot be triangulated");
        setZ(m2, ceiling);
        m2.flipFaceWinding();
        VertexKeyMap onInset;
        outlinePointSet(Ni, onInset);
        buildWallsOnSet(innerWalls, ring, onInset, levels.floorTop, ceiling);
        // Walked round the hollow, the strips face into the material: the hollow's walls
        // face into the hollow.
        for (BodyMesh& w : innerWalls) w.flipFaceWinding();
    }
    if (params.downMode != kDownStep) m3 = std::move(ring);

    BodyMesh parts[5];
    parts[0] = std::move(m1);
    parts[1] = std::move(m2);
    parts[2] = std::move(m3);
    mergePartMeshes2(item.mainMesh, parts, 5, innerWalls, outerWalls);
    if (item.mainMesh.faces.empty()) return fail("body", "the merged body has no faces");
    if (std::string why = closedMeshFault(item.mainMesh); !why.empty()) return fail("body", why);

    // The slicer finds each piece of the body from a point inside its roof's inner outline.
    if (params.downMode != kDownBoard) item.interiorPoints = pieceInteriorPoints(offsetBy(Pc, -T));
    fillOutlineSets(outlines, item);
    finishBuild(levels, outlines, item);
    return true;
}

}  // namespace qv

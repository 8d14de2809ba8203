// The steeple builder: heights, the shaped cap, and the body around it.
//
// The roof surfaces with their flank levels and the inner roof under them are not built
// yet. Until they are, the outer roof is the shaped cap with its ridge lifted straight to
// the roof height, and the hollow is closed by a flat ceiling a pen width under the roof's
// foot, so that every letter is a closed, printable shell of the right outer shape.

#include "builders/model3d_steeple.h"

#include <algorithm>
#include <cmath>

#include "builders/part_operations.h"
#include "geometry/polygon_ops.h"
#include "geometry/triangulate.h"
#include "geometry/units.h"

namespace qv {

namespace {

// The cap's boundary loops as contours at their exact positions, wound as the cap's
// outline runs (outer loops counter-clockwise, holes clockwise), so that a flat part
// triangulated from them welds with walls standing on the same loops.
std::vector<Contour> capLoopContours(BodyMesh& cap) {
    std::vector<std::vector<std::int32_t>> vertexLoops, edgeLoops;
    cap.traceBoundaryLoops(vertexLoops, edgeLoops);
    std::vector<Contour> out;
    for (const auto& loop : vertexLoops) {
        if (loop.size() < 3) continue;
        Contour c;
        for (std::int32_t v : loop) {
            const Vec3& p = cap.vertices.at(static_cast<std::size_t>(v)).position;
            c.emplace_back(p.x, p.y);
        }
        // Loops are walked against the faces' winding: turn them back.
        std::reverse(c.begin(), c.end());
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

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
    if (params.downMode == kDownStep)
        return fail("bottom part", "the stepped bottom under a steeple roof is not built yet");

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
    for (MeshVertex& v : m1.vertices) v.position.z = wallTop + (isRidgeVertex(v) ? R : 0.0f);
    m1.boundsValid = false;

    std::vector<BodyMesh> outerWalls, innerWalls;
    IntPaths Lp;
    buildLoopWalls(m1, outerWalls, levels.wallBase, wallTop, Lp);

    std::vector<Contour> ring = capLoopContours(m1);
    const IntPaths Ni = offsetBy(O, -W);
    std::vector<Contour> inner = contoursFromPaths(Ni);
    for (Contour& c : inner) {
        std::reverse(c.begin(), c.end());
        ring.push_back(c);
    }
    BodyMesh m3;
    if (!triangulateContours(ring, m3, kCapSwitches) || m3.faces.empty())
        return fail("bottom part", "the bottom ring cannot be triangulated");
    setZ(m3, levels.wallBase);
    m3.flipFaceWinding();

    BodyMesh m2;
    if (!Ni.empty()) {
        for (Contour& c : inner) std::reverse(c.begin(), c.end());
        if (!triangulateContours(inner, m2, kCapSwitches) || m2.faces.empty())
            return fail("roof", "the ceiling under the roof cannot be triangulated");
        setZ(m2, ceiling);
        m2.flipFaceWinding();
        VertexKeyMap onInset;
        outlinePointSet(Ni, onInset);
        buildWallsOnSet(innerWalls, m3, onInset, levels.floorTop, ceiling);
        // Walked round the hollow, the strips face into the material: the hollow's walls
        // face into the hollow.
        for (BodyMesh& w : innerWalls) w.flipFaceWinding();
    }

    BodyMesh parts[5];
    parts[0] = std::move(m1);
    parts[1] = std::move(m2);
    parts[2] = std::move(m3);
    mergePartMeshes2(item.mainMesh, parts, 5, innerWalls, outerWalls);
    if (item.mainMesh.faces.empty()) return fail("body", "the merged body has no faces");
    if (std::string why = closedMeshFault(item.mainMesh); !why.empty()) return fail("body", why);

    // The slicer finds each piece of the body from a point inside its roof's inner outline.
    if (params.downMode != kDownBoard) item.interiorPoints = pieceInteriorPoints(offsetBy(O, -T));
    fillOutlineSets(outlines, item);
    finishBuild(levels, outlines, item);
    return true;
}

}  // namespace qv

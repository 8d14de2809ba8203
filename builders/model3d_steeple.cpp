// The steeple builder: heights, the shaped cap, and the body around it.
//
// The roof is the shaped cap lifted twice: the outer surface from the outline to the ridge,
// and under it the inner surface, cut to the outline inset by the shell thickness and
// lower by the share of the flank the shell takes. The hollow under the inner roof is
// closed by the inner walls, and, where the shell is thicker than the wall, by a chamfer
// ring (and a ledge) from the wall's inner line up to the inner roof's edge. The bottom is
// a flat ring under the wall or the stepped bottom with its inward-leaning lip.

#include "builders/model3d_steeple.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "builders/part_operations.h"
#include "geometry/polygon_ops.h"
#include "geometry/triangulate.h"
#include "geometry/units.h"
#include "platform/math/angles.h"

namespace qv {

namespace {

// Drops the points that lie exactly on the line through their neighbours (and repeated
// points). The stepped bottom meets the wall's inner line with rings that keep every point
// (the floor ring, and the hollow's walls raised on it) and with rings and bands made by
// ordinary unions, which drop such points: a point kept by one and not the other leaves a
// slit beside it.
void dropCollinearPoints(IntPaths& paths) {
    for (IntPath& path : paths) {
        bool dropped = true;
        while (dropped && path.size() >= 3) {
            dropped = false;
            IntPath kept;
            kept.reserve(path.size());
            const std::size_t n = path.size();
            for (std::size_t i = 0; i < n; ++i) {
                const IntPoint& prev = kept.empty() ? path[n - 1] : kept.back();
                const IntPoint& cur = path[i];
                const IntPoint& next = path[(i + 1) % n];
                const __int128 cross = static_cast<__int128>(cur.X - prev.X) * (next.Y - prev.Y) -
                                       static_cast<__int128>(cur.Y - prev.Y) * (next.X - prev.X);
                if (cross == 0) {
                    dropped = true;
                    continue;
                }
                kept.push_back(cur);
            }
            path = std::move(kept);
        }
        if (path.size() < 3) path.clear();
    }
    paths.erase(std::remove_if(paths.begin(), paths.end(), [](const IntPath& p) { return p.empty(); }), paths.end());
}

// The flat region between the roof's outline a and an inset b, every point of a kept (the
// unions here keep the points of straight runs: walls stand on every point of the roof's
// edge, and a ring or path missing one of them would leave a crack beside it).
bool ringOnOutline(const IntPaths& a, const IntPaths& b, BodyMesh& mesh) {
    if (a.empty()) return false;
    std::vector<Contour> contours = contoursFromPaths(uniteKeepingPoints(a, b));
    return triangulateContours(contours, mesh, kCapSwitches) && !mesh.faces.empty();
}

// Joins vertices at exactly the same place into one and drops the faces that collapse.
// Near the foot of an arc flank the first levels lie a few micrometres from their outline
// vertex; where two flanks leave one vertex almost in line (a stroke end seen head on),
// their level vertices can round to the same float, far from the origin. Two vertices
// there would make the roof a folded sheet.
void weldCoincidentVertices(BodyMesh& mesh) {
    // Each vertex welds to the first vertex at its place, found in a table keyed by the exact
    // position (a sort of the whole roof would cost more, and nearly always finds nothing).
    const std::size_t n = mesh.vertices.size();
    auto keyOf = [&](std::size_t i) {
        const Vec3& p = mesh.vertices[i].position;
        // + 0.0f folds -0 into 0, as welding by position does.
        return std::array<float, 3>{p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};
    };
    std::size_t size = 16;
    while (size < 2 * n) size *= 2;
    std::vector<std::int32_t> slots(size, -1);
    std::vector<std::int32_t> remap(n);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::array<float, 3> key = keyOf(i);
        std::uint32_t bits[3];
        std::memcpy(bits, key.data(), sizeof bits);
        std::size_t slot = (bits[0] * 73856093u ^ bits[1] * 19349663u ^ bits[2] * 83492791u) & (size - 1);
        remap[i] = static_cast<std::int32_t>(i);
        while (slots[slot] >= 0) {
            const auto first = static_cast<std::size_t>(slots[slot]);
            if (keyOf(first) == key) {
                remap[i] = static_cast<std::int32_t>(first);
                any = true;
                break;
            }
            slot = (slot + 1) & (size - 1);
        }
        if (remap[i] == static_cast<std::int32_t>(i)) slots[slot] = static_cast<std::int32_t>(i);
    }
    if (!any) return;
    std::vector<std::int32_t> index(mesh.vertices.size(), -1);
    std::vector<MeshVertex> vertices;
    std::vector<MeshFace> faces;
    for (const MeshFace& f : mesh.faces) {
        if (f.flags & kFaceRemoved) continue;
        std::int32_t c[3];
        for (int k = 0; k < 3; ++k) c[k] = remap.at(static_cast<std::size_t>(f.vertices[k]));
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) continue;
        MeshFace face;
        for (int k = 0; k < 3; ++k) {
            std::int32_t& slot = index[static_cast<std::size_t>(c[k])];
            if (slot < 0) {
                slot = static_cast<std::int32_t>(vertices.size());
                MeshVertex v = mesh.vertices[static_cast<std::size_t>(c[k])];
                v.incidentEdges.clear();
                v.incidentFaces.clear();
                vertices.push_back(std::move(v));
            }
            face.vertices[k] = slot;
        }
        faces.push_back(face);
    }
    mesh.clearBodyMesh();
    mesh.vertices = std::move(vertices);
    mesh.faces = std::move(faces);
    mesh.buildMeshTopology();
    mesh.computeVertexNormals();
    mesh.boundaryMarked = false;
    mesh.markBoundaryEdges();
}

bool onPaths(const VertexKeyMap& set, const Vec3& p) { return set.findVertexKey(Vec3(p.x, p.y, 0.0f)).has_value(); }

// The sloped ring from outer (at zOuter) up to inner (at zInner), every point of both kept:
// its inner edge meets the inner roof vertex by vertex, and many of those vertices lie in
// straight runs that an ordinary union would drop.
bool stripKeepingPoints(const IntPaths& outer, const IntPaths& inner, float zInner, float zOuter, BodyMesh& mesh) {
    VertexKeyMap outerSet, innerSet;
    outlinePointSet(outer, outerSet);
    outlinePointSet(inner, innerSet);
    std::vector<Contour> contours = contoursFromPaths(uniteKeepingPoints(outer, inner));
    // A strip that pinched a piece off (fewer contours than outlines) would leave a hole.
    if (contours.size() < outer.size() + inner.size()) return false;
    if (!triangulateContours(contours, mesh, kCapSwitches) || mesh.faces.empty()) return false;
    mesh.markBoundaryEdges();
    for (MeshVertex& v : mesh.vertices) v.label = onPaths(outerSet, v.position) ? 1 : onPaths(innerSet, v.position) ? 2 : 0;
    flipFlatEdges(mesh);
    for (MeshVertex& v : mesh.vertices) v.position.z = onPaths(innerSet, v.position) ? zInner : zOuter;
    splitFlatFaces(mesh, -0.005f);
    mesh.boundsValid = false;
    return true;
}

// The outline the roof is shaped from: the letter's outline with the points that bend it
// least dropped (the ridge follows the strokes, not every point a curve was flattened
// into). The cleaning moves a side by up to several hundredths of a millimetre, so two
// pieces (or two stretches of one path) that come closer than that, as the strokes of a
// bold CJK letter often do, must keep their points there: were they to cross or touch,
// the cap would be triangulated over the crossing with an outline corner inside it, a
// vertex neither on the outline nor on a ridge. The level split cannot lift the faces
// around such a vertex, while the flank edges beside them get their level vertices, and
// the roof is left with a slit.
IntPaths roofOutline(const IntPaths& base) {
    IntPaths cleaned = base;
    cleanPathsApart(cleaned, 300.0f);
    return cleaned;
}

// The width of a piece's widest stroke: twice the radius of the largest circle inside it.
float pieceWidestStroke(const IntPaths& piece) {
    return 2.0f * pathUnitsToMm(std::llround(largestInscribedCircle(piece).radius));
}

// The piece of the letter's drawn outline that a piece of the roof's outline stands on: of
// those it overlaps, the one it overlaps most (the roof's cleaning moves sides, but never
// far enough to take a piece over another's place). Null when it overlaps none.
const IntPaths* drawnPieceUnder(const IntPaths& roofPiece, const std::vector<IntPaths>& drawnPieces) {
    const IntPaths* best = nullptr;
    double bestArea = 0.0;
    for (const IntPaths& drawn : drawnPieces) {
        double area = 0.0;
        for (const IntPath& p : intersectPaths(drawn, roofPiece)) area += pathArea(p);
        if (area > bestArea) {
            bestArea = area;
            best = &drawn;
        }
    }
    return best;
}

// How far before its end a band of the stepped bottom's lip may last change shape.
constexpr float kLipSettle = 0.04f;
// The cleaning of the lip's rings (mm), finer than the usual 0.05: the rings lie 0.05 mm
// apart, and at the usual distance the cleaning can take a ring's sharp tip outside the
// ring before it, which the strip between them does not survive.
constexpr float kLipClean = 0.02f;

// The widest span (path units) of the lip's offsets one strip of a band may cover: the two
// bands lie about 0.28 mm apart across the lip, and a strip's faces keep well within half
// of that from the band's true slope over this span.
constexpr long long kLipStrideUnits = 150;

// An offset of the wall's inner line for the stepped bottom's lip, without the specks a
// stroke leaves just before its offsets vanish (a few hundredths of a square millimetre,
// often three points in a line that the strips' unions drop): the lip closes over them one
// ring earlier instead.
IntPaths lipOffset(const IntPaths& line, float offsetMm) {
    constexpr double kSpeck = 0.02 * kSquarePathUnitsPerSquareMm;
    const auto withoutSpecks = [](IntPaths paths) {
        paths.erase(std::remove_if(paths.begin(), paths.end(),
                                   [](const IntPath& p) { return std::fabs(pathArea(p)) < kSpeck; }),
                    paths.end());
        return paths;
    };
    // Opened by a few micrometres: an offset can touch itself at one point (where a
    // stroke's two sides come within twice the offset of each other), which the float
    // contours then show as a crossing, split by the triangulation. The specks go before
    // the offset grows back too: the cleaning can turn a speck's few points over, and an
    // offset takes all its paths the other way round when its topmost one winds backwards,
    // which would leave only that speck of the whole offset (a light 'y' lost the piece
    // where its arms meet at one ring of the lip and had it again at the next).
    return withoutSpecks(offsetBy(withoutSpecks(offsetBy(line, offsetMm - 0.004f, kLipClean)), 0.004f, kLipClean));
}

// The last strip of a lip band runs from its last ring up to the band's end, where the
// lip's top ring starts. An edge of the strip between two points of the end that is no edge
// of the end itself (a chord across a notch of the end, or between two of its pieces) would
// lie at the end's level over ground the top ring covers too, and the two surfaces would
// touch along it. Such an edge is split, its midpoint half way down to the last ring: the
// strip then rises to the end only at the end's own points and edges.
void keepChordsOffEndLevel(BodyMesh& strip, float zPrev, float zEnd) {
    constexpr int kOnEnd = 2;  // the strip's label of the points of its inner outline
    strip.clearEdgeMarks();
    strip.boundaryMarked = false;
    strip.markBoundaryEdges();
    std::vector<std::int32_t> chords;
    std::vector<Vec3> points;
    for (std::size_t e = 0; e < strip.edges.size(); ++e) {
        MeshEdge& edge = strip.edges[e];
        if ((edge.flags & kMeshBoundaryBit) || edge.face0 < 0 || edge.face1 < 0) continue;
        const MeshVertex& a = strip.vertices.at(static_cast<std::size_t>(edge.start));
        const MeshVertex& b = strip.vertices.at(static_cast<std::size_t>(edge.end));
        if (a.label != kOnEnd || b.label != kOnEnd) continue;
        edge.flags |= kMeshMarkBit;
        chords.push_back(static_cast<std::int32_t>(e));
        Vec3 mid = (a.position + b.position) * 0.5f;
        mid.z = 0.5f * (zPrev + zEnd);
        points.push_back(mid);
    }
    if (chords.empty()) return;
    std::vector<std::int32_t> touched;
    strip.insertEdgePoints(touched, chords, std::move(points));
    strip.clearEdgeMarks();
    strip.boundsValid = false;
}

// How many outer paths and how many holes an outline has.
std::pair<int, int> outlineStructure(const IntPaths& paths) {
    int outer = 0, holes = 0;
    for (const IntPath& p : paths) (isHolePath(p) ? holes : outer) += 1;
    return {outer, holes};
}

// The hollow's walls along the loops of the bottom ring that lie on the wall's inner line
// Ni, from za up to zb. Walked round the hollow, the strips face into the material: the
// hollow's walls face into the hollow.
void raiseHollowWalls(std::vector<BodyMesh>& walls, BodyMesh& ring, const IntPaths& Ni, float za, float zb) {
    VertexKeyMap onInset;
    outlinePointSet(Ni, onInset);
    buildWallsOnSet(walls, ring, onInset, za, zb);
    for (BodyMesh& w : walls) w.flipFaceWinding();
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
            // Rounded, not truncated: truncation would move the point a unit off the
            // position the walls keep.
            const IntPoint q(mmToPathUnitsRounded(v.position.x), mmToPathUnitsRounded(v.position.y));
            path.push_back(q);
            v.position.x = pathUnitsToMm(q.X);
            v.position.y = pathUnitsToMm(q.Y);
        }
        out.push_back(std::move(path));
    }
    cap.boundsValid = false;
    out = uniteKeepingPoints(out);
}

// Legend: P the roof's outline, W the wall's inner line (W2 the lip's start line); s the
// step height, z1 the floor's top where the walls start, z2 the top of the lip; d the lip's
// offset at z2, A and B its offsets at z1 and at s (tau mm further in per mm below z2); M
// the parts.
bool Model3DSteeple::buildSteppedBottom(const IntPaths& P, IntPaths& W, BodyMesh& out, const IntPaths* innerLine) {
    LetterLevels& levels = last_.levels;
    const float s = params.downStepHeight;
    const float z1 = s + 0.6f;
    const float z2 = z1 + 0.4f;
    const float pen = params.penWidth, wall = params.wallWidth;
    const bool ledge = 1.35f * pen > wall;
    // The inner roof's edge carries a point wherever a roof edge meets it, far more than an
    // offset line has, and the lip's offset sweep cannot start from it: a ledge a hair wide
    // takes the lip over to an ordinary offset of it.
    const bool hairLedge = innerLine != nullptr && !ledge;
    // Without a ledge the lip starts on the wall's inner line itself: the bands are offsets
    // of that line, so their start offset is zero there.
    const float d = ledge ? -(1.35f * pen - wall) : hairLedge ? -0.05f : 0.0f;
    // The lip leans 25 degrees (the angle in single precision, its tangent in double).
    const float tau = static_cast<float>(std::tan(static_cast<double>(25.0f * kDegToRad)));
    float A = d - (z2 - z1) * tau;
    float B = d - (z2 - s) * tau;
    levels.wallBase = z1;
    levels.floorTop = z1;
    levels.bottomStepLevels[0] = s;
    levels.bottomStepLevels[1] = z2;
    levels.bottomStepBuilt = true;

    // Without sliver paths: the floor ring keeps every path of W, the ledge and the lip's
    // rings (unions) leave slivers out, and a loop of one would have no wall to meet.
    W = innerLine ? *innerLine : withoutSlivers(offsetBy(P, -wall));
    // The roof's inner edge keeps all its points (the rings below it keep them too); an
    // offset line goes to rings of both sorts.
    if (!innerLine) dropCollinearPoints(W);
    BodyMesh M[6];
    if (!ringOnOutline(P, W, M[0])) return fail("bottom part", "the floor ring under the wall cannot be triangulated");
    setZ(M[0], 0.0f);

    std::vector<BodyMesh> innerWalls, outerWalls;
    VertexKeyMap onInner, onOuter;
    outlinePointSet(W, onInner);
    outlinePointSet(P, onOuter);
    buildWallsOnSet(innerWalls, M[0], onInner, 0.0f, s);
    buildWallsOnSet(outerWalls, M[0], onOuter, 0.0f, z1);

    IntPaths W2 = W;
    if (ledge || hairLedge) {
        W2 = lipOffset(W, d);
        // A ledge too thin to triangulate is left out; the bands still start on W2.
        if (innerLine ? ringOnOutline(W, W2, M[1]) : ringBetween(W, W2, M[1])) {
            M[2].assignBodyMesh(M[1]);
            setZ(M[1], s);
            setZ(M[2], z1);
        } else {
            M[1].clearBodyMesh();
        }
    }
    // Where a stroke is narrower than the lip reaches, the lip's two sides meet and its
    // bands close over the stroke on their own (sweepLipBand). A band must not change shape
    // in its last few hundredths of a millimetre, where its last strip would be too thin to
    // take the change: the band then reaches a little deeper.
    auto settledEnd = [&](float& reach) {
        IntPaths end = lipOffset(W, reach);
        for (int nudge = 0; nudge < 5 && outlineStructure(lipOffset(W, reach + kLipSettle)) != outlineStructure(end);
             ++nudge) {
            reach -= kLipSettle;
            end = lipOffset(W, reach);
        }
        return end;
    };
    const IntPaths W3 = settledEnd(B);
    const IntPaths W4 = settledEnd(A);
    // In a stroke narrower than the lip reaches, its top ring is gone: the lip's two bands
    // close over the stroke on their own.
    if (!W4.empty()) {
        if (!ringBetween(W4, W3, M[3])) return fail("bottom part", "the top of the step's lip cannot be triangulated");
        setZ(M[3], z2);
    }

    // Where the upper band was taken deeper to settle, its last stretch lies over offsets the
    // lower band passes not far under it. A strip of the lower band spanning several offsets
    // there closes a stroke narrower than it reaches with a sloped cap from its first ring
    // to its second: over a long stroke that cap rises through the upper band's end. From a
    // stride short of the upper band's end the lower band keeps every ring, so it closes a
    // stroke within one offset step of where the stroke ends.
    const float denseFrom = A + pathUnitsToMm(kLipStrideUnits);
    if (!sweepLipBand(W, W2, W4, d, A, z1, z2, M[5]) || !sweepLipBand(W, W2, W3, d, B, s, z2, M[4], denseFrom))
        return fail("bottom part", "a band of the step's lip cannot be swept");

    M[2].flipFaceWinding();
    M[3].flipFaceWinding();
    M[4].flipFaceWinding();
    out.clearBodyMesh();
    mergePartMeshes2(out, M, 6, innerWalls, outerWalls);
    out.flipFaceWinding();
    return true;
}

bool Model3DSteeple::sweepLipBand(const IntPaths& source, const IntPaths& start, const IntPaths& end, float startOffset,
                                  float endOffset, float zStart, float zEnd, BodyMesh& mesh, float denseFrom) const {
    mesh.clearBodyMesh();
    const long long span = static_cast<long long>(mmToPathUnits(startOffset - endOffset));
    const int n = static_cast<int>(std::llabs(span) / 50);
    IntPaths prev = start;
    float zPrev = zStart;
    std::vector<BodyMesh> slots(static_cast<std::size_t>(n) + 1);
    int count = 0;
    const float spanMm = std::fabs(endOffset - startOffset);
    int lastRing = 0;
    for (int i = 1; i < n && !prev.empty(); ++i) {
        // Rings within the last stretch before the end, and a little before it, are left to
        // the settled ring below: two rings a hundredth of a millimetre apart cross.
        if (spanMm > kLipSettle && spanMm * static_cast<float>(n - i) / static_cast<float>(n) < kLipSettle + kLipClean)
            break;
        const float offset = startOffset + static_cast<float>(i) * (endOffset - startOffset) / n;
        IntPaths ring = lipOffset(source, offset);
        // A ring like the one before is left out, but never over more than kLipStride: a
        // strip is a ruled surface between its two rings, and over a wider span its long
        // faces across a narrowing stroke (a serif's foot, the point of a V) stray from the
        // band's true slope by more than the lip is thick, through the lip's other band.
        if (offset > denseFrom && sameContourCounts(ring, prev) && (i - lastRing) * 50 < kLipStrideUnits) continue;
        lastRing = i;
        // Where a stroke is narrower than this offset its ring is gone, and the strip
        // closes over it, level at the height of the ring before.
        const float z = zStart + (zEnd - zStart) * static_cast<float>(i) / n;
        buildStripBetween(prev, ring, z, slots[static_cast<std::size_t>(count)], zPrev);
        if (!slots[static_cast<std::size_t>(count)].faces.empty()) {
            prev = std::move(ring);
            zPrev = z;
            ++count;
        }
    }
    if (!prev.empty() && outlineStructure(prev) != outlineStructure(end) && spanMm > kLipSettle) {
        // The band changes shape between its last ring and its end (a stroke narrower than
        // it reaches): a strip straight to the end would span the stroke at zEnd, where the
        // lip's top ring lies. The ring kLipSettle before the end, past the change (the
        // caller keeps changes out of that last stretch), takes the change lower down.
        const float at = 1.0f - kLipSettle / spanMm;
        IntPaths ring = lipOffset(source, startOffset + at * (endOffset - startOffset));
        const float z = zStart + (zEnd - zStart) * at;
        if (!buildStripBetween(prev, ring, z, slots[static_cast<std::size_t>(count)], zPrev)) return false;
        slots.emplace_back();
        ++count;
        prev = std::move(ring);
        zPrev = z;
    }
    if (!prev.empty()) {
        BodyMesh& last = slots[static_cast<std::size_t>(count)];
        if (!buildStripBetween(prev, end, zEnd, last, zPrev) || last.faces.empty()) return false;
        keepChordsOffEndLevel(last, zPrev, zEnd);
    }
    // Every strip, also a single face: the cap over a stroke's last sliver of ring is one.
    std::vector<BodyMesh*> strips;
    for (BodyMesh& slot : slots)
        if (!slot.faces.empty()) strips.push_back(&slot);
    mergeMeshes(mesh, strips);
    for (MeshFace& f : mesh.faces) std::swap(f.vertices[1], f.vertices[2]);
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

bool Model3DSteeple::liftTriSurface(BodyMesh& target, const BodyMesh& cap, float R, RoofSurface surface) {
    target.assignBodyMesh(cap);
    std::vector<float> levels;
    splitTriLevels(target, levels, R, surface);
    refineLevelLoops(target, levels, 20);
    weldCoincidentVertices(target);
    for (MeshVertex& v : target.vertices) v.position.z += last_.levels.totalHeight;
    target.boundsValid = false;
    return true;
}

bool Model3DSteeple::liftArcSurface(BodyMesh& target, const BodyMesh& cap, float R, int limit, RoofSurface surface) {
    target.assignBodyMesh(cap);
    for (MeshVertex& v : target.vertices) v.position.z = 0.0f;
    std::vector<float> levels;
    splitArcLevels(target, levels, R, surface);
    refineLevelLoops(target, levels, limit);
    weldCoincidentVertices(target);
    for (MeshVertex& v : target.vertices) v.position.z += last_.levels.totalHeight;
    target.boundsValid = false;
    return true;
}

bool Model3DSteeple::liftCap(bool arc, float T, float R, BodyMesh& cap, BodyMesh& outer, BodyMesh& inner,
                             const IntPaths& innerPaths) {
    const float M = meanRidgeFlankLength(cap);
    // Every outline corner starts straight and is lowered to what its edges measure.
    cap.markBoundaryEdges();
    for (MeshVertex& v : cap.vertices)
        if (v.flags & kMeshBoundaryBit) v.cornerAngle = 3.1415927f;
    computeBoundaryCornerAngles(cap);
    if (arc)
        liftArcSurface(outer, cap, R, 30);
    else
        liftTriSurface(outer, cap, R);
    if (innerPaths.empty()) return false;

    // Ridge ends come in from the stroke ends, so that every flank reaches the inner outline.
    pullRidgeEnds(cap);
    if (!cutCapAtInnerOutline(cap, innerPaths)) return false;
    cap.computeAverageEdgeLength();
    computeBoundaryCornerAngles(cap);
    // The inner ridge lies lower by the share of the flank the shell takes; the straight
    // roof's inner ridge 0.6 lower still, so that the shell is not thinner under the sharp
    // ridge than on the flanks.
    const float R2 = (1.0f - T / M) * R;
    if (arc)
        liftArcSurface(inner, cap, R2, 20, RoofSurface::Inner);
    else
        liftTriSurface(inner, cap, R2 - 0.6f, RoofSurface::Inner);
    inner.flipFaceWinding();
    clearWork();
    return true;
}

bool Model3DSteeple::liftArcCap(float T, float R, BodyMesh& cap, BodyMesh& outer, BodyMesh& inner,
                                const IntPaths& innerPaths) {
    return liftCap(true, T, R, cap, outer, inner, innerPaths);
}

bool Model3DSteeple::liftTriCap(float T, float R, BodyMesh& cap, BodyMesh& outer, BodyMesh& inner,
                                const IntPaths& innerPaths) {
    return liftCap(false, T, R, cap, outer, inner, innerPaths);
}

bool Model3DSteeple::wallsFitEveryPiece(const IntPaths& outline, const IntPaths& letter) {
    // Each piece of the letter needs a hollow inside its walls; the narrowest piece that
    // has none is the one named. The stepped bottom's lip stands on the hollow's outline,
    // which leaves out a three-point sliver (no ring or band can be made of one): under it a
    // piece whose hollow is only such a sliver has none.
    const float W = params.wallWidth;
    const bool lip = params.downMode == kDownStep;
    float widest = -1.0f;
    const std::vector<IntPaths> pieces = outlinePieces(outline);
    std::vector<IntPaths> drawnPieces;
    for (const IntPaths& piece : pieces) {
        const IntPaths hollow = offsetBy(piece, -W);
        if (!(lip ? withoutSlivers(hollow) : hollow).empty()) continue;
        // The width told is that of the piece as the letter draws it. The roof's outline
        // leaves out points of the letter's curves, a tenth of a millimetre and more off a
        // small round piece, by as much as how finely the curve was drawn lets it (and the
        // cleaned outline it is made from a hundredth or two): measured on it, one dot
        // would be named a different width for every number of points on its curve.
        if (drawnPieces.empty()) drawnPieces = outlinePieces(letter);
        const IntPaths* drawn = drawnPieceUnder(piece, drawnPieces);
        // Measured in full, past the need: a hollow a hair wide goes with the cleaning of the
        // wall's inner line, and such a stroke is then at the limit, not narrower than the need.
        const float w = pieceWidestStroke(drawn ? *drawn : piece);
        if (widest < 0.0f || w < widest) widest = w;
    }
    if (widest < 0.0f) return true;
    return refuseNarrowStrokes("walls", widest, 2.0f * W, "a hollow inside the walls", pieces.size() == 1);
}

bool Model3DSteeple::refuseNarrowStrokes(const char* step, float widthMm, float neededMm, const char* need,
                                         bool wholeLetter) {
    char cause[200];
    // The need is rounded up to the hundredth, the width to the nearest hundredth but never
    // across the need as shown: a stroke narrower than the need (the measure lies a hair
    // under the true width) is not named as wide as it, and one at the limit not as
    // narrower.
    const double shownNeed = std::ceil(static_cast<double>(neededMm) * 100.0 - 1e-3) / 100.0;
    double shownWidth = std::round(static_cast<double>(widthMm) * 100.0) / 100.0;
    if (!(widthMm < neededMm)) {
        // Not narrower than the need: what is left inside the stroke is too thin to keep.
        std::snprintf(cause, sizeof cause, "a stroke is %.2f mm wide, about the %.2f mm %s needs: too little is left "
                      "inside it", std::max(shownWidth, shownNeed), shownNeed, need);
        Refusal why = Refusal::of(RefusalKind::StrokesAtTheLimit, cause, neededMm);
        why.measuredMm = widthMm;
        return refuse(step, std::move(why));
    }
    if (!(shownWidth < shownNeed)) shownWidth = std::floor(static_cast<double>(widthMm) * 100.0) / 100.0;
    std::snprintf(cause, sizeof cause, "a stroke is only %.2f mm wide; %s needs at least %.2f mm", shownWidth, need,
                  shownNeed);
    // The width is that of the narrowest piece: the whole letter's only when it has one.
    Refusal why = Refusal::of(wholeLetter ? RefusalKind::StrokesTooNarrow : RefusalKind::SomeStrokesTooNarrow, cause,
                              neededMm);
    if (wholeLetter) why.measuredMm = widthMm;
    return refuse(step, std::move(why));
}

// The inner roof follows the outer one only where every flank from the outline to the
// ridge crosses the inner outline once: strokes at least twice the shell thickness wide,
// and no turn or junction where a flank crosses it twice. Otherwise (strokes between the
// walls' width and the shell's, F, j, y, z, 1 of a plain sans at sign sizes) the outer roof
// is closed by a flat ceiling a pen width under its foot, over the hollow's walls on the
// wall's inner line, and the roof above the ceiling is solid.
bool Model3DSteeple::buildUnderFlatCeiling(BodyMesh& m1, const IntPaths& letter, ModelItem& item) {
    LetterLevels& levels = last_.levels;
    LetterOutlines& outlines = last_.outlines;
    const float P = params.penWidth, W = params.wallWidth;
    const float wallTop = levels.topStart;
    const float ceiling = wallTop - P;

    IntPaths Pc;
    capOutlinePaths(m1, Pc);
    if (Pc.empty()) return fail("outline", "the roof's outline cannot be traced");
    if (!wallsFitEveryPiece(Pc, letter)) return false;
    // The walls rise at least 1.2 mm above a stepped bottom, more than any pen the panels
    // offer; a wider pen leaves the ceiling no room.
    if (!(ceiling > levels.floorTop))
        return fail("roof", "the pen is too wide for a ceiling between the stepped bottom and the roof");
    std::vector<BodyMesh> outerWalls, innerWalls;
    IntPaths Lp;
    buildLoopWalls(m1, outerWalls, levels.wallBase, wallTop, Lp);

    IntPaths Ni = offsetBy(Pc, -W);
    BodyMesh parts[3];  // outer roof, ceiling, bottom
    if (params.downMode == kDownStep && !buildSteppedBottom(Pc, Ni, parts[2])) return false;
    BodyMesh ring;
    if (!ringOnOutline(Pc, Ni, ring)) return fail("bottom part", "the bottom ring cannot be triangulated");
    setZ(ring, levels.wallBase);
    ring.flipFaceWinding();

    std::vector<Contour> inner = contoursFromPaths(Ni);
    if (!triangulateContours(inner, parts[1], kCapSwitches) || parts[1].faces.empty())
        return fail("roof", "the ceiling under the roof cannot be triangulated");
    setZ(parts[1], ceiling);
    parts[1].flipFaceWinding();
    raiseHollowWalls(innerWalls, ring, Ni, levels.floorTop, ceiling);
    if (params.downMode != kDownStep) parts[2] = std::move(ring);

    parts[0] = std::move(m1);
    mergePartMeshes2(item.mainMesh, parts, 3, innerWalls, outerWalls);
    if (item.mainMesh.faces.empty()) return fail("body", "the merged body has no faces");
    if (std::string why = closedMeshFault(item.mainMesh); !why.empty()) return fail("body", why);
    // One point inside each piece: every piece keeps a hollow inside its walls.
    if (params.downMode != kDownBoard) item.interiorPoints = pieceInteriorPoints(Ni);
    fillOutlineSets(outlines, item);
    finishBuild(levels, outlines, item);
    return true;
}

bool Model3DSteeple::build(const IntPaths& letter, ModelItem& item) {
    clearWork();
    if (!startLetter(letter)) return false;
    LetterLevels& levels = last_.levels;
    LetterOutlines& outlines = last_.outlines;

    const float P = params.penWidth, W = params.wallWidth;
    const IntPaths O = roofOutline(outlines.base);
    if (O.empty()) return fail("outline", "nothing is left of the outline after cleaning");

    const float K = P * 1.35f;
    const float J = static_cast<float>(static_cast<double>(P) * 0.3 + static_cast<double>(K));
    const float T = J > W ? J : W;
    const IntPaths I = offsetBy(O, -T);

    BodyMesh cap;
    if (!shapeRoofCap(O, cap)) {
        clearWork();
        return fail("roof cap", shapeFailure());
    }
    cap.computeAverageEdgeLength();
    const float M = meanRidgeFlankLength(cap);
    if (!std::isfinite(M)) {
        clearWork();
        return fail("roof", "the cap has no edge from the outline to a ridge");
    }
    float V = params.steepleValue, H = params.letterHeight;
    const float wallTop = applyHeightRule(M, V, H, levels);
    const float R = V;

    // The inner roof lies T under the outer one and is (1 - T / M) R high: with flanks no
    // longer than the shell is thick there is none, and the roof closes over a flat ceiling.
    const IntPaths noInnerRoof;
    const IntPaths& innerPaths = M > T ? I : noInnerRoof;
    BodyMesh m1, m2;
    const bool lifted = params.kind == kProfileSteepleArc ? liftArcCap(T, R, cap, m1, m2, innerPaths)
                                                          : liftTriCap(T, R, cap, m1, m2, innerPaths);
    clearWork();
    if (!lifted) return buildUnderFlatCeiling(m1, letter, item);
    // A tenth of a millimetre under the outer roof at least: enough that no face of one
    // touches the other, little enough that only the places where the inner roof strays are
    // touched (elsewhere it lies most of a millimetre and more under the outer one).
    if (!keepInnerRoofUnder(m1, m2, 0.1f, wallTop, innerRoofRounds))
        return fail("inner roof", "the inner roof cannot be shown to stay under the outer one");

    // The outline paths everything below the roof is offset from; snapping the roof's
    // edge onto them lets the walls standing on it weld with the bottom's rings. The
    // inner roof's edge is snapped the same way for the rings and walls that meet it.
    IntPaths Pc, Oi;
    capOutlinePaths(m1, Pc);
    if (Pc.empty()) return fail("outline", "the roof's outline cannot be traced");
    // m1 stays as it is for the flat ceiling, should the shell under the inner roof not close.
    auto underFlatCeiling = [&]() {
        item.mainMesh.clearBodyMesh();
        return buildUnderFlatCeiling(m1, letter, item);
    };
    capOutlinePaths(m2, Oi);
    if (Oi.empty()) return underFlatCeiling();

    const float top = levels.topStart;
    BodyMesh parts[5];  // (outer roof, inner roof: m1, m2), bottom, chamfer ring, ledge
    std::vector<BodyMesh> outerWalls, innerWalls;
    if (top > levels.floorTop) {
        IntPaths Lp;
        buildLoopWalls(m1, outerWalls, levels.wallBase, wallTop, Lp);

        // A shell thicker than the wall closes under the roof with a chamfer (and a ledge
        // where it is thicker still) on the wall's inner line; otherwise the hollow's walls
        // rise straight to the inner roof and stand on its edge.
        const bool chamfer = J > W;
        IntPaths Ni = chamfer ? offsetBy(Pc, -W) : Oi;
        if (params.downMode == kDownStep) {
            if (!buildSteppedBottom(Pc, Ni, parts[2], chamfer ? nullptr : &Oi)) return underFlatCeiling();
        }
        // The flat bottom ring; under a stepped bottom only its inner loops are used, to
        // raise the hollow's walls on.
        BodyMesh ring;
        if (!ringOnOutline(Pc, Ni, ring)) return underFlatCeiling();
        setZ(ring, levels.wallBase);
        ring.flipFaceWinding();

        float innerTop = top;
        if (chamfer) {
            innerTop = top - P;
            IntPaths Q = Ni;
            if (K > W) {
                // The ledge is K - W wide, often a few hundredths of a millimetre: where the
                // inner roof's edge runs a little off its line (chords across the rounded
                // inside of a turn), the offset would cross the wall's inner line. It is
                // kept a hundredth inside that line.
                Q = intersectPaths(offsetBy(Oi, T - K), offsetBy(Ni, -0.01f));
                // A ledge too thin to triangulate is left out, as the stepped bottom's is;
                // the body's closure check then names the gap.
                if (ringOnOutline(Ni, Q, parts[4])) {
                    setZ(parts[4], innerTop);
                    parts[4].flipFaceWinding();
                } else {
                    parts[4].clearBodyMesh();
                }
            }
            if (!stripKeepingPoints(Q, Oi, top, innerTop, parts[3])) return underFlatCeiling();
            parts[3].flipFaceWinding();
        }
        raiseHollowWalls(innerWalls, ring, Ni, levels.floorTop, innerTop);
        if (params.downMode != kDownStep) parts[2] = std::move(ring);
    } else {
        // No room for walls: the roofs meet in a flat ring at their foot.
        if (!ringOnOutline(Pc, Oi, parts[2])) return underFlatCeiling();
        setZ(parts[2], top);
        parts[2].flipFaceWinding();
    }

    // Walls first, then the parts in order (as mergePartMeshes2 merges them); the roofs are
    // read where they are, not copied.
    std::vector<BodyMesh*> sources;
    for (std::vector<BodyMesh>* walls : {&innerWalls, &outerWalls})
        for (BodyMesh& w : *walls)
            if (w.faces.size() > 1) sources.push_back(&w);
    for (BodyMesh* part : {&m1, &m2, &parts[2], &parts[3], &parts[4]}) sources.push_back(part);
    mergeMeshes(item.mainMesh, sources);
    if (item.mainMesh.faces.empty() || !closedMeshFault(item.mainMesh).empty()) return underFlatCeiling();

    // The slicer finds each piece of the body from a point inside its roof's inner outline.
    if (params.downMode != kDownBoard) item.interiorPoints = pieceInteriorPoints(I);
    fillOutlineSets(outlines, item);
    finishBuild(levels, outlines, item);
    return true;
}

}  // namespace qv

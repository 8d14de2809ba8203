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
#include <initializer_list>
#include <map>

#include "builders/part_operations.h"
#include "geometry/polygon_ops.h"
#include "geometry/triangulate.h"
#include "geometry/units.h"
#include "platform/clipper.h"

namespace qv {

namespace {

// Strokes narrower than the roof's shell leaves room for: letters the parameters rule out.
constexpr const char* kTooNarrowForRoof = "the strokes are too narrow for the inner roof under the shell";
constexpr const char* kTooThinForShell = "the strokes are too thin for the shell thickness";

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

// The region both path sets enclose.
IntPaths intersectPaths(const IntPaths& a, const IntPaths& b) {
    IntPaths out;
    try {
        ClipperLibX::Clipper clipper;
        clipper.AddPaths(a, ClipperLibX::ptSubject, true);
        clipper.AddPaths(b, ClipperLibX::ptClip, true);
        clipper.Execute(ClipperLibX::ctIntersection, out, ClipperLibX::pftEvenOdd, ClipperLibX::pftEvenOdd);
    } catch (const ClipperLibX::clipperException&) {
        out.clear();
    }
    return out;
}

// Joins vertices at exactly the same place into one and drops the faces that collapse.
// Near the foot of an arc flank the first levels lie a few micrometres from their outline
// vertex; where two flanks leave one vertex almost in line (a stroke end seen head on),
// their level vertices can round to the same float, far from the origin. Two vertices
// there would make the roof a folded sheet.
void weldCoincidentVertices(BodyMesh& mesh) {
    std::map<std::array<float, 3>, std::int32_t> first;
    std::vector<std::int32_t> remap(mesh.vertices.size());
    bool any = false;
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const Vec3& p = mesh.vertices[i].position;
        const auto [it, fresh] = first.try_emplace({p.x + 0.0f, p.y + 0.0f, p.z + 0.0f}, static_cast<std::int32_t>(i));
        remap[i] = it->second;
        any = any || !fresh;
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
    std::vector<Contour> contours = contoursFromPaths(uniteKeepingPoints({&outer, &inner}));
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
    const float tau = static_cast<float>(std::tan(0.4363323152065277));
    const float A = d - (z2 - z1) * tau;
    const float B = d - (z2 - s) * tau;
    levels.wallBase = z1;
    levels.floorTop = z1;
    levels.bottomStepLevels[0] = s;
    levels.bottomStepLevels[1] = z2;
    levels.bottomStepBuilt = true;

    W = innerLine ? *innerLine : offsetBy(P, -wall);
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
    if (ledge || hairLedge) {
        W2 = offsetBy(W, d);
        // A ledge too thin to triangulate is left out; the bands still start on W2.
        if (innerLine ? ringOnOutline(W, W2, M[1]) : ringBetween(W, W2, M[1])) {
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

bool Model3DSteeple::liftTriSurface(BodyMesh& target, const BodyMesh& cap, float R) {
    target.assignBodyMesh(cap);
    std::vector<float> levels;
    splitTriLevels(target, levels, R);
    refineLevelLoops(target, levels, 20);
    weldCoincidentVertices(target);
    for (MeshVertex& v : target.vertices) v.position.z += last_.levels.totalHeight;
    target.boundsValid = false;
    return true;
}

bool Model3DSteeple::liftArcSurface(BodyMesh& target, const BodyMesh& cap, float R, int limit) {
    target.assignBodyMesh(cap);
    for (MeshVertex& v : target.vertices) v.position.z = 0.0f;
    std::vector<float> levels;
    splitArcLevels(target, levels, R);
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
        liftArcSurface(inner, cap, R2, 20);
    else
        liftTriSurface(inner, cap, R2 - 0.6f);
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

// Where strokes turn or meet, a flank from the outline to the ridge can cross the inner
// outline twice although every stroke is wide enough for the shell, and the inner roof
// cannot be cut. Refusing the letter would refuse common letters (F, j, y, z, 1 of a plain
// sans at sign sizes); instead the outer roof is closed by a flat ceiling a pen width under
// its foot, over the hollow's walls on the wall's inner line.
bool Model3DSteeple::buildUnderFlatCeiling(BodyMesh& m1, const IntPaths& I, ModelItem& item) {
    LetterLevels& levels = last_.levels;
    LetterOutlines& outlines = last_.outlines;
    const float P = params.penWidth, W = params.wallWidth;
    const float wallTop = levels.topStart;
    const float ceiling = wallTop - P;
    if (!(ceiling > levels.floorTop))
        return refuse("roof", Refusal::of(RefusalKind::SomeStrokesTooNarrow, kTooNarrowForRoof));

    IntPaths Pc;
    capOutlinePaths(m1, Pc);
    if (Pc.empty()) return fail("outline", "the roof's outline cannot be traced");
    std::vector<BodyMesh> outerWalls, innerWalls;
    IntPaths Lp;
    buildLoopWalls(m1, outerWalls, levels.wallBase, wallTop, Lp);

    IntPaths Ni = offsetBy(Pc, -W);
    if (Ni.empty()) return refuse("roof", Refusal::of(RefusalKind::StrokesTooNarrow, kTooNarrowForRoof, 2.0f * W));
    BodyMesh parts[3];  // outer roof, ceiling, bottom
    if (params.downMode == kDownStep && !buildSteppedBottom(Pc, Ni, parts[2]))
        return fail("bottom part", "the stepped bottom cannot be built");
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
    if (params.downMode != kDownBoard) item.interiorPoints = pieceInteriorPoints(I);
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
    IntPaths O;
    for (IntPath path : outlines.base) {
        cleanPath(path, 300.0f);
        if (!path.empty()) O.push_back(std::move(path));
    }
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
    // The inner roof lies T under the outer one; its height (1 - T / M) R is not positive
    // when the strokes are no wider than the shell is thick.
    if (!(M > T)) {
        clearWork();
        return refuse("roof", Refusal::of(RefusalKind::StrokesTooNarrow, kTooThinForShell, 2.0f * T));
    }

    float V = params.steepleValue, H = params.letterHeight;
    const float wallTop = applyHeightRule(M, V, H, levels);
    const float R = V;

    BodyMesh m1, m2;
    const bool lifted = params.kind == kProfileSteepleArc ? liftArcCap(T, R, cap, m1, m2, I)
                                                          : liftTriCap(T, R, cap, m1, m2, I);
    clearWork();
    if (!lifted) {
        // Strokes narrower than the shell split or lose loops of the inner outline: such a
        // letter cannot hold the shell and is refused; any other letter keeps its roof.
        if (I.size() != O.size())
            return refuse("roof", Refusal::of(RefusalKind::SomeStrokesTooNarrow, kTooNarrowForRoof, 2.0f * T));
        return buildUnderFlatCeiling(m1, I, item);
    }

    // The outline paths everything below the roof is offset from; snapping the roof's
    // edge onto them lets the walls standing on it weld with the bottom's rings. The
    // inner roof's edge is snapped the same way for the rings and walls that meet it.
    IntPaths Pc, Oi;
    capOutlinePaths(m1, Pc);
    if (Pc.empty()) return fail("outline", "the roof's outline cannot be traced");
    capOutlinePaths(m2, Oi);
    if (Oi.empty()) return fail("roof", "the inner roof's outline cannot be traced");

    const float top = levels.topStart;
    BodyMesh parts[5];  // outer roof, inner roof, bottom, chamfer ring, ledge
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
            if (!buildSteppedBottom(Pc, Ni, parts[2], chamfer ? nullptr : &Oi))
                return fail("bottom part", "the stepped bottom cannot be built");
        }
        // The flat bottom ring; under a stepped bottom only its inner loops are used, to
        // raise the hollow's walls on.
        BodyMesh ring;
        if (!ringOnOutline(Pc, Ni, ring)) return fail("bottom part", "the bottom ring cannot be triangulated");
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
            if (!stripKeepingPoints(Q, Oi, top, innerTop, parts[3]))
                return fail("roof", "the chamfer under the inner roof cannot be built");
            parts[3].flipFaceWinding();
        }
        raiseHollowWalls(innerWalls, ring, Ni, levels.floorTop, innerTop);
        if (params.downMode != kDownStep) parts[2] = std::move(ring);
    } else {
        // No room for walls: the roofs meet in a flat ring at their foot.
        if (!ringOnOutline(Pc, Oi, parts[2])) return fail("bottom part", "the bottom ring cannot be triangulated");
        setZ(parts[2], top);
        parts[2].flipFaceWinding();
    }

    // Kept for the flat ceiling, should the shell under the inner roof not close.
    BodyMesh outer = m1;
    parts[0] = std::move(m1);
    parts[1] = std::move(m2);
    mergePartMeshes2(item.mainMesh, parts, 5, innerWalls, outerWalls);
    if (item.mainMesh.faces.empty() || !closedMeshFault(item.mainMesh).empty()) {
        item.mainMesh.clearBodyMesh();
        return buildUnderFlatCeiling(outer, I, item);
    }

    // The slicer finds each piece of the body from a point inside its roof's inner outline.
    if (params.downMode != kDownBoard) item.interiorPoints = pieceInteriorPoints(I);
    fillOutlineSets(outlines, item);
    finishBuild(levels, outlines, item);
    return true;
}

}  // namespace qv

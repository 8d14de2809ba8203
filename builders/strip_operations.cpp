// Sloped strips between two outlines at two heights, the edge flips and splits that keep
// such strips free of flat triangles, and the offset sweep built from them.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "builders/model3d_base.h"
#include "builders/part_operations.h"
#include "geometry/loop_strip.h"
#include "geometry/polygon_ops.h"
#include "geometry/triangulate.h"
#include "geometry/units.h"

namespace qv {
namespace {

constexpr int kLabelOuter = 1;
constexpr int kLabelInner = 2;

std::size_t keptLoopCount(const IntPaths& paths) {
    return static_cast<std::size_t>(std::count_if(paths.begin(), paths.end(),
                                                  [](const IntPath& p) { return !isSliverPath(p); }));
}

bool inSet(const VertexKeyMap& set, const Vec3& p) {
    return set.findVertexKey(Vec3(p.x, p.y, 0.0f)).has_value();
}

// The corner of face f that is neither a nor b.
std::int32_t thirdCorner(const MeshFace& f, std::int32_t a, std::int32_t b) {
    for (std::int32_t v : f.vertices)
        if (v != a && v != b) return v;
    return -1;
}

float crossZ(const Vec3& a, const Vec3& b, const Vec3& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Turns the interior edge e = a-b of faces (a, b, c) and (b, a, d) into d-c, giving the
// faces (a, d, c) and (d, b, c). Returns false (nothing changed) when either new triangle
// would not face up.
bool flipEdge(BodyMesh& mesh, std::int32_t e) {
    MeshEdge& edge = mesh.edges[e];
    const std::int32_t f0 = edge.face0, f1 = edge.face1;
    const std::int32_t a = edge.start, b = edge.end;
    const std::int32_t c = thirdCorner(mesh.faces.at(f0), a, b);
    const std::int32_t d = thirdCorner(mesh.faces.at(f1), a, b);
    if (c < 0 || d < 0 || c == d) return false;
    const Vec3& pa = mesh.vertices.at(a).position;
    const Vec3& pb = mesh.vertices.at(b).position;
    const Vec3& pc = mesh.vertices.at(c).position;
    const Vec3& pd = mesh.vertices.at(d).position;
    if (!(crossZ(pa, pd, pc) > 0.0f) || !(crossZ(pd, pb, pc) > 0.0f)) return false;

    MeshFace& face0 = mesh.faces[f0];
    MeshFace& face1 = mesh.faces[f1];
    face0.vertices[0] = a; face0.vertices[1] = d; face0.vertices[2] = c;
    face1.vertices[0] = d; face1.vertices[1] = b; face1.vertices[2] = c;
    // The edge keeps its index and now joins d -> c; the kernel's local re-linking then
    // rewires the two faces, their neighbours and their corners' incident lists.
    edge.start = d;
    edge.end = c;
    mesh.vertices[a].removeIncidentEdge(e);
    mesh.vertices[b].removeIncidentEdge(e);
    mesh.vertices[c].addIncidentEdge(e);
    mesh.vertices[d].addIncidentEdge(e);
    mesh.refineRegion({f0, f1}, {});
    return true;
}

// Splits the chords the flips left: interior edges between two points of one outline that
// are not an edge of it (an outline edge is always on the strip's border). Such a chord
// lies at that outline's height along its whole length, where the true slope is already
// on its way to the other outline; where the outline has a gap of no width (two of its
// lines meeting end to end, as two sides of a gap do at half its width), the strips on
// both sides of the outline would meet along the chord. The midpoint is moved a little
// towards the other outline's height, into the strip's own band.
void splitChords(BodyMesh& mesh, float zInner, float zOuter) {
    if (zInner == zOuter) return;
    mesh.clearEdgeMarks();
    std::vector<std::int32_t> listed;
    std::vector<Vec3> points;
    std::vector<Color4F> colors;
    for (std::size_t e = 0; e < mesh.edges.size(); ++e) {
        MeshEdge& edge = mesh.edges[e];
        if (edge.face0 < 0 || edge.face1 < 0) continue;
        const int label = mesh.vertices.at(edge.start).label;
        if ((label != kLabelOuter && label != kLabelInner) || mesh.vertices.at(edge.end).label != label) continue;
        const float z = label == kLabelInner ? zInner : zOuter;
        const float other = label == kLabelInner ? zOuter : zInner;
        Vec3 mid = (mesh.vertices[edge.start].position + mesh.vertices[edge.end].position) * 0.5f;
        mid.z = z + (other > z ? 0.005f : -0.005f);
        edge.flags |= kMeshMarkBit;
        listed.push_back(static_cast<std::int32_t>(e));
        points.push_back(mid);
        colors.push_back(mesh.vertices[edge.start].color);
    }
    if (listed.empty()) return;
    const std::size_t first = mesh.vertices.size();
    std::vector<std::int32_t> touched;
    mesh.insertEdgePoints(touched, listed, std::move(points));
    for (std::size_t i = 0; i < listed.size(); ++i) {
        mesh.vertices[first + i].color = colors[i];
        mesh.vertices[first + i].label = 0;
    }
}

// Whether point p lies on one of the two edges of the loops that meet at point q (exact).
bool onAnEdgeAt(const IntPaths& loops, const IntPoint& q, const IntPoint& p) {
    for (const IntPath& loop : loops)
        for (std::size_t k = 0; k < loop.size(); ++k) {
            if (loop[k] != q) continue;
            for (const IntPoint& r : {loop[(k + 1) % loop.size()], loop[(k + loop.size() - 1) % loop.size()]}) {
                const double cross = static_cast<double>(r.X - q.X) * static_cast<double>(p.Y - q.Y) -
                                     static_cast<double>(r.Y - q.Y) * static_cast<double>(p.X - q.X);
                if (cross == 0.0 && std::min(q.X, r.X) <= p.X && p.X <= std::max(q.X, r.X) &&
                    std::min(q.Y, r.Y) <= p.Y && p.Y <= std::max(q.Y, r.Y))
                    return true;
            }
        }
    return false;
}

// Whether the flat strip's border (its boundary edges marked, its vertices labelled) leaves
// the two outlines: through a point on neither (where the union found them crossing) or
// straight from a point of one outline only to a point of the other only, along an edge of
// neither. Two outlines a micrometre or so apart (one outline offset twice, a hair apart)
// can come out of the union as one contour that crosses the gap there, or cut where their
// cleaning made them cross: the triangulation then covers no band between those two loops,
// and lifted, the strip lacks the faces between them while the parts on either side still
// end on both loops. Where the two outlines touch, the border runs along the edge one of
// them has there, and stays.
bool joinsOutlines(const BodyMesh& mesh, const std::vector<bool>& onInner, const IntPaths& outer,
                   const IntPaths& inner) {
    const auto point = [&](std::int32_t v) {
        const Vec3& p = mesh.vertices[static_cast<std::size_t>(v)].position;
        return IntPoint(mmToPathUnitsRounded(p.x), mmToPathUnitsRounded(p.y));
    };
    for (const MeshEdge& edge : mesh.edges) {
        if (!(edge.flags & kMeshBoundaryBit)) continue;
        if (mesh.vertices[edge.start].label == 0 || mesh.vertices[edge.end].label == 0) return true;
        const bool outerOnly0 = mesh.vertices[edge.start].label == kLabelOuter && !onInner[edge.start];
        const bool outerOnly1 = mesh.vertices[edge.end].label == kLabelOuter && !onInner[edge.end];
        const bool innerOnly0 = mesh.vertices[edge.start].label == kLabelInner;
        const bool innerOnly1 = mesh.vertices[edge.end].label == kLabelInner;
        if (!((outerOnly0 && innerOnly1) || (innerOnly0 && outerOnly1))) continue;
        const IntPoint o = point(outerOnly0 ? edge.start : edge.end), i = point(outerOnly0 ? edge.end : edge.start);
        if (!onAnEdgeAt(outer, o, i) && !onAnEdgeAt(inner, i, o)) return true;
    }
    return false;
}

}  // namespace

void flipFlatEdges(BodyMesh& mesh) {
    mesh.clearEdgeMarks();
    mesh.markBoundaryEdges();
    int previous = -1;
    for (int pass = 0; pass < 20; ++pass) {
        int settled = 0;
        for (size_t e = 0; e < mesh.edges.size(); ++e) {
            const MeshEdge& edge = mesh.edges[e];
            if (edge.face0 < 0 || edge.face1 < 0 || (edge.flags & kMeshBoundaryBit)) {
                ++settled;
                continue;
            }
            if (mesh.vertices.at(edge.start).label != mesh.vertices.at(edge.end).label) {
                ++settled;
                continue;
            }
            const std::int32_t c = thirdCorner(mesh.faces.at(edge.face0), edge.start, edge.end);
            const std::int32_t d = thirdCorner(mesh.faces.at(edge.face1), edge.start, edge.end);
            if (c < 0 || d < 0 || mesh.vertices.at(c).label == mesh.vertices.at(d).label) continue;
            if (flipEdge(mesh, static_cast<std::int32_t>(e))) ++settled;
        }
        if (settled == static_cast<int>(mesh.edges.size())) break;
        if (pass >= 2 && settled == previous) break;
        previous = settled;
    }
}

namespace {

// Splits the inner edges of the faces lying flat on one outline, each midpoint moved by
// nudgeOf(the outline's label).
template <class Nudge>
void splitFlatFacesBy(BodyMesh& mesh, Nudge nudgeOf) {
    mesh.clearEdgeMarks();
    mesh.markBoundaryEdges();
    std::vector<std::int32_t> listed;
    for (const MeshFace& f : mesh.faces) {
        const int l0 = mesh.vertices.at(f.vertices[0]).label;
        const int l1 = mesh.vertices.at(f.vertices[1]).label;
        const int l2 = mesh.vertices.at(f.vertices[2]).label;
        if (!(l0 == l1 && l1 == l2 && (l0 == kLabelOuter || l0 == kLabelInner))) continue;
        for (std::int32_t e : f.edges) {
            if (e < 0) continue;
            MeshEdge& edge = mesh.edges[e];
            if ((edge.flags & kMeshBoundaryBit) || (edge.flags & kMeshMarkBit)) continue;
            edge.flags |= kMeshMarkBit;
            listed.push_back(e);
        }
    }
    if (listed.empty()) return;
    // The listed edges carry the visited bit, so each is kept as its half from the start
    // to the new midpoint.
    std::vector<Vec3> points;
    std::vector<Color4F> colors;
    for (std::int32_t e : listed) {
        const MeshEdge& edge = mesh.edges[e];
        Vec3 mid = (mesh.vertices.at(edge.start).position + mesh.vertices.at(edge.end).position) * 0.5f;
        mid.z += nudgeOf(mesh.vertices[edge.start].label);
        points.push_back(mid);
        colors.push_back(mesh.vertices[edge.start].color);
    }
    const std::size_t first = mesh.vertices.size();
    std::vector<std::int32_t> touched;
    mesh.insertEdgePoints(touched, listed, std::move(points));
    for (std::size_t i = 0; i < listed.size(); ++i) {
        mesh.vertices[first + i].color = colors[i];
        mesh.vertices[first + i].label = 0;
    }
}

// Splits the faces lying flat on one outline of a strip between outlines at zInner and
// zOuter, each midpoint moved towards the other outline's height, into the strip's own band.
void splitFlatFacesIntoBand(BodyMesh& mesh, float zInner, float zOuter) {
    splitFlatFacesBy(mesh, [zInner, zOuter](int label) {
        const float z = label == kLabelInner ? zInner : zOuter, other = label == kLabelInner ? zOuter : zInner;
        return other > z ? 0.005f : -0.005f;
    });
}

}  // namespace

void splitFlatFaces(BodyMesh& mesh, float nudge) {
    splitFlatFacesBy(mesh, [nudge](int) { return nudge; });
}

bool Model3DBase::buildStripBetween(const IntPaths& outer, const IntPaths& inner, float zInner, BodyMesh& mesh,
                                    float zOuter) const {
    return buildStripOver(outer, inner, unionToContours(outer, inner), zInner, mesh, zOuter);
}

bool Model3DBase::buildStripOver(const IntPaths& outer, const IntPaths& inner, const std::vector<Contour>& contours,
                                 float zInner, BodyMesh& mesh, float zOuter, bool zipLoops) const {
    if (zipLoops && zipStrip(outer, inner, zInner, mesh, zOuter)) return true;
    std::vector<Contour> united;
    const std::vector<Contour>* region = &contours;
    if (contours.empty()) {
        united = unionToContours(outer, inner);
        region = &united;
    }
    std::vector<bool> onInner;
    bool joined = false;
    if (!flatStrip(outer, inner, *region, mesh, onInner, &joined))
        // The walk keeps each loop's edges whole whatever the union made of them, where
        // the outlines neither cross nor touch; otherwise there is no band to cover, and the
        // strip fails rather than leave a face out.
        return joined && !zipLoops && !stripFolds(outer, inner) && !stripFolds(inner, outer) &&
               zipStrip(outer, inner, zInner, mesh, zOuter);
    liftFlatStrip(mesh, onInner, zInner, zOuter);
    return true;
}

bool Model3DBase::zipStrip(const IntPaths& outer, const IntPaths& inner, float zInner, BodyMesh& mesh, float zOuter) {
    BodyMesh rest;
    if (!zipLoopStrip(outer, inner, mesh, false) && !zipLoopStripPartly(outer, inner, mesh, rest)) return false;
    // The walk puts the outer outline's points first, one vertex each, and every
    // triangle it makes spans both outlines: nothing is flat, so nothing needs flipping or
    // splitting.
    std::size_t outerPoints = 0;
    for (const IntPath& p : outer) outerPoints += p.size();
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        MeshVertex& v = mesh.vertices[i];
        v.label = i < outerPoints ? kLabelOuter : kLabelInner;
        v.position.z = i < outerPoints ? zOuter : zInner;
    }
    mesh.boundsValid = false;
    if (rest.faces.empty()) return true;
    // The loops that did not pair up were triangulated flat, as a general strip is, and get
    // its flips and splits. Their points are welded to the walked part's by position.
    std::vector<bool> onInner(rest.vertices.size());
    bool outerSide = false, innerSide = false;
    for (std::size_t i = 0; i < onInner.size(); ++i) {
        onInner[i] = rest.vertices[i].label == kLabelInner;
        (onInner[i] ? innerSide : outerSide) = true;
    }
    if (outerSide && innerSide) flipFlatEdges(rest);
    for (std::size_t i = 0; i < rest.vertices.size(); ++i) rest.vertices[i].position.z = onInner[i] ? zInner : zOuter;
    // A face flat on one outline is bent into the strip's own band, towards the other
    // outline: the strip on the outline's other side may lie flat on the very same stretch
    // (a loop that only one slice has), and bent the same way the two would meet.
    splitFlatFacesIntoBand(rest, zInner, zOuter);
    splitChords(rest, zInner, zOuter);
    const auto first = static_cast<std::int32_t>(mesh.vertices.size());
    mesh.vertices.insert(mesh.vertices.end(), std::make_move_iterator(rest.vertices.begin()),
                         std::make_move_iterator(rest.vertices.end()));
    for (const MeshFace& f : rest.faces) {
        MeshFace& g = mesh.faces.emplace_back();
        for (std::size_t k = 0; k < 3; ++k) g.vertices[k] = f.vertices[k] + first;
    }
    return true;
}

bool Model3DBase::flatStrip(const IntPaths& outer, const IntPaths& inner, const std::vector<Contour>& region,
                            BodyMesh& mesh, std::vector<bool>& onInner, bool* joined) const {
    if (joined) *joined = false;
    // A strip that pinched a piece off (fewer contours than outlines) would leave a hole.
    // A sliver loop (where an inset runs out) is left out of every triangulation alike, so
    // it is no piece the strip could lose.
    if (!params.leanOn && region.size() < keptLoopCount(outer) + keptLoopCount(inner)) return false;
    if (!triangulateContours(region, mesh, kCapSwitches)) return false;
    VertexKeyMap outerSet, innerSet;
    outlinePointSet(outer, outerSet);
    outlinePointSet(inner, innerSet);
    mesh.markBoundaryEdges();
    // Flipping edges moves no vertex, so each vertex is looked up in each set once.
    onInner.assign(mesh.vertices.size(), false);
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        MeshVertex& v = mesh.vertices[i];
        onInner[i] = inSet(innerSet, v.position);
        v.label = inSet(outerSet, v.position) ? kLabelOuter : onInner[i] ? kLabelInner : 0;
    }
    if (joinsOutlines(mesh, onInner, outer, inner)) {
        mesh.clearBodyMesh();
        if (joined) *joined = true;
        return false;
    }
    flipFlatEdges(mesh);
    return true;
}

bool exchangeFlatStrip(BodyMesh& mesh, std::vector<bool>& onInner) {
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i)
        if (onInner[i] && mesh.vertices[i].label == kLabelOuter) return false;
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        std::int32_t& label = mesh.vertices[i].label;
        onInner[i] = label == kLabelOuter;
        label = label == kLabelOuter ? kLabelInner : label == kLabelInner ? kLabelOuter : label;
    }
    return true;
}

void Model3DBase::liftFlatStrip(BodyMesh& mesh, const std::vector<bool>& onInner, float zInner, float zOuter) {
    for (size_t i = 0; i < mesh.vertices.size(); ++i) mesh.vertices[i].position.z = onInner[i] ? zInner : zOuter;
    // Each face left flat on an outline is bent into the strip's own band, towards the
    // other outline. Bent downwards from the strip's lower outline, it would reach under
    // the part the strip stands on (a floor or a ledge at that height) and cross its faces.
    splitFlatFacesIntoBand(mesh, zInner, zOuter);
    splitChords(mesh, zInner, zOuter);
    mesh.boundsValid = false;
}

namespace {

size_t pointCount(const IntPaths& paths) {
    size_t n = 0;
    for (const IntPath& p : paths) n += p.size();
    return n;
}

bool pointCountsApart(const IntPaths& a, const IntPaths& b) {
    const long long d = static_cast<long long>(pointCount(a)) - static_cast<long long>(pointCount(b));
    return std::llabs(d) > 60LL * static_cast<long long>(a.size());
}

// Length of all loops, in path units.
double perimeter(const IntPaths& paths) {
    double total = 0.0;
    for (const IntPath& p : paths)
        for (std::size_t i = 0; i < p.size(); ++i) {
            const IntPoint& a = p[i];
            const IntPoint& b = p[(i + 1) % p.size()];
            total += std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y));
        }
    return total;
}

// A stroke that runs out between two neighbouring rings takes both its long sides off the
// outline at once, while a step's inset shortens the outline by only a few steps' widths
// at its corners.
bool strokeRanOut(double before, double after, long long step) {
    return before - after > std::max(1000.0, 20.0 * static_cast<double>(step));
}

}  // namespace

bool Model3DBase::buildChamferRing(const IntPaths& source, const IntPaths& start, const IntPaths& end,
                                   float startOffset, float endOffset, float zStart, float zEnd, BodyMesh& mesh,
                                   std::vector<BodySection>& scratch, float maxSpan) const {
    scratch.clear();
    const long long span = static_cast<long long>(mmToPathUnits(startOffset - endOffset));
    const int n = static_cast<int>(std::llabs(span) / 50);
    IntPaths prev = start;
    float zPrev = zStart;
    // The offsets of the last strip's ring and of the last ring passed over.
    float offsetPrev = startOffset, offsetLast = startOffset;
    std::vector<BodyMesh> slots(static_cast<size_t>(n) + 1);
    int count = 0;
    // The last ring looked at and skipped, kept in case the next one shows a stroke run out.
    IntPaths last;
    float zLast = zStart;
    double lastLength = perimeter(start);
    const long long step = n > 0 ? std::llabs(span) / n : 0;
    // The n-th step's offset is the end's own: that ring is the end outline, which the last
    // strip below reaches. Building a strip to it as well would leave the last strip between
    // two copies of one outline (empty or a sliver), failing the sweep.
    for (int i = 1; i < n; ++i) {
        const float offset = startOffset + static_cast<float>(i) * (endOffset - startOffset) / n;
        // Without sliver paths: what is left where a stroke runs out spans no area, and a
        // strip to it would close the region before it while the strip after it, over a
        // loop no triangulation keeps, had nothing to close.
        IntPaths ring = withoutSlivers(offsetPathsMm(source, offset, 0.05f));
        // A ring where every stroke has run out is no outline to climb to: the strip to the
        // end closes the sweep over the last ring that was left.
        if (ring.empty()) continue;
        // An outline that changed much since the last strip (round joins growing, a stroke
        // running out) gets a strip of its own: one strip across the whole change would
        // stray from the slope.
        const double length = perimeter(ring);
        const bool ranOut = strokeRanOut(lastLength, length, step);
        lastLength = length;
        const float z = zStart + (zEnd - zStart) * static_cast<float>(i) / n;
        // The strip over the rings passed over, ending on the last of them, which starts the
        // next strip (a strip that came out empty starts nothing).
        const auto stripToLast = [&] {
            buildStripBetween(prev, last, zLast, slots[count], zPrev);
            if (slots[count].faces.empty()) return;
            prev = std::move(last);
            zPrev = zLast;
            offsetPrev = offsetLast;
            ++count;
        };
        // A stroke that ran out since the last ring looked at is closed over just there, from
        // the last ring that still had it: one strip from further back would close it with
        // long faces rising across it, far off the slope, and a second slope swept nearby
        // from another offset closes it off its own slope the other way; the two would cross.
        if (ranOut && !last.empty() && !stripFolds(prev, last) && !stripFolds(end, last)) stripToLast();
        // A ring beyond the span is not where the strip over the rings passed over ends: that
        // strip would span the bound and one step more. It ends on the last ring passed over.
        const auto beyondSpan = [&] { return maxSpan > 0.0f && !(std::fabs(offset - offsetPrev) < maxSpan); };
        if (!ranOut && beyondSpan() && !last.empty() && !stripFolds(prev, last) && !stripFolds(end, last)) stripToLast();
        last.clear();
        const bool withinSpan = !beyondSpan();
        if (withinSpan && !ranOut && sameContourCounts(ring, prev) && !pointCountsApart(ring, prev)) {
            last = std::move(ring);
            zLast = z;
            offsetLast = offset;
            continue;
        }
        // Where strokes part, the offset's cleaning can leave a ring touching or crossing
        // itself, the last ring or the end: such a ring is left out, and the next one, a
        // step further on, takes its place.
        if (stripFolds(prev, ring) || stripFolds(end, ring)) continue;
        buildStripBetween(prev, ring, z, slots[count], zPrev);
        if (!slots[count].faces.empty()) {
            prev = ring;
            zPrev = z;
            offsetPrev = offset;
            ++count;
        }
    }
    // A stroke that runs out just before the end is closed over the same way.
    if (!last.empty() && strokeRanOut(lastLength, perimeter(end), step) && !stripFolds(prev, last) &&
        !stripFolds(end, last)) {
        buildStripBetween(prev, last, zLast, slots[count], zPrev);
        if (!slots[count].faces.empty()) {
            prev = std::move(last);
            zPrev = zLast;
            ++count;
        }
    }
    // The last strip closes the sweep: without it the surface would have a gap.
    if (!buildStripBetween(prev, end, zEnd, slots[count], zPrev) || slots[count].faces.empty()) return false;
    // Every strip counts, a single triangle too: where the last strokes run out, the
    // closing strip over the last ring can be one triangle.
    std::vector<BodyMesh*> built;
    for (BodyMesh& slot : slots)
        if (!slot.faces.empty()) built.push_back(&slot);
    mesh.clearBodyMesh();
    mergeMeshes(mesh, built);
    for (MeshFace& f : mesh.faces) std::swap(f.vertices[1], f.vertices[2]);
    return true;
}

}  // namespace qv

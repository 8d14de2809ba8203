// Sloped strips between two outlines at two heights, the edge flips and splits that keep
// such strips free of flat triangles, and the offset sweep built from them.
#include <algorithm>
#include <cmath>
#include <optional>

#include "builders/model3d_base.h"
#include "builders/part_operations.h"
#include "geometry/polygon_ops.h"
#include "geometry/triangulate.h"
#include "geometry/units.h"

namespace qv {
namespace {

constexpr int kLabelOuter = 1;
constexpr int kLabelInner = 2;

bool inSet(const VertexKeyMap& set, const Vec3& p) {
    return set.findVertexKey(Vec3(p.x, p.y, 0.0f)).has_value();
}

// The corner of face f that is neither a nor b.
std::int32_t thirdCorner(const MeshFace& f, std::int32_t a, std::int32_t b) {
    for (std::int32_t v : f.vertices)
        if (v != a && v != b) return v;
    return -1;
}

void replaceFaceOfEdge(MeshEdge& e, std::int32_t from, std::int32_t to) {
    if (e.face0 == from) e.face0 = to;
    else if (e.face1 == from) e.face1 = to;
}

// Rewrites face f's edge and neighbour slots from its corners and tells each neighbour.
// The incident edge lists of the corners must already be right.
void relinkFace(BodyMesh& mesh, std::int32_t f) {
    MeshFace& face = mesh.faces.at(f);
    for (int i = 0; i < 3; ++i) {
        const std::int32_t e = mesh.findEdgeBetween(face.vertices[i], face.vertices[(i + 1) % 3]);
        face.edges[i] = e;
        face.neighbours[i] = -1;
        if (e < 0) continue;
        const MeshEdge& edge = mesh.edges[e];
        const std::int32_t other = edge.face0 == f ? edge.face1 : edge.face0;
        face.neighbours[i] = other;
        if (other < 0) continue;
        MeshFace& g = mesh.faces.at(other);
        for (int j = 0; j < 3; ++j)
            if (g.edges[j] == e) g.neighbours[j] = f;
    }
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

    const std::int32_t ad = mesh.findEdgeBetween(a, d);
    const std::int32_t bc = mesh.findEdgeBetween(b, c);
    MeshFace& face0 = mesh.faces[f0];
    MeshFace& face1 = mesh.faces[f1];
    face0.vertices[0] = a; face0.vertices[1] = d; face0.vertices[2] = c;
    face1.vertices[0] = d; face1.vertices[1] = b; face1.vertices[2] = c;
    edge.start = d;
    edge.end = c;  // runs d -> c in face0
    if (ad >= 0) replaceFaceOfEdge(mesh.edges[ad], f1, f0);
    if (bc >= 0) replaceFaceOfEdge(mesh.edges[bc], f0, f1);

    MeshVertex& va = mesh.vertices[a];
    va.removeIncidentEdge(e);
    va.removeIncidentFace(f1);
    MeshVertex& vb = mesh.vertices[b];
    vb.removeIncidentEdge(e);
    vb.removeIncidentFace(f0);
    mesh.vertices[c].addIncidentEdge(e);
    mesh.vertices[c].addIncidentFace(f1);
    mesh.vertices[d].addIncidentEdge(e);
    mesh.vertices[d].addIncidentFace(f0);
    relinkFace(mesh, f0);
    relinkFace(mesh, f1);
    return true;
}

std::int32_t appendEdge(BodyMesh& mesh, std::int32_t start, std::int32_t end, std::int32_t face0,
                        std::int32_t face1) {
    MeshEdge e;
    e.start = start;
    e.end = end;
    e.face0 = face0;
    e.face1 = face1;
    mesh.edges.push_back(e);
    const auto index = static_cast<std::int32_t>(mesh.edges.size() - 1);
    mesh.vertices.at(start).addIncidentEdge(index);
    mesh.vertices.at(end).addIncidentEdge(index);
    return index;
}

std::int32_t appendFace(BodyMesh& mesh, std::int32_t a, std::int32_t b, std::int32_t c) {
    MeshFace f;
    f.vertices[0] = a;
    f.vertices[1] = b;
    f.vertices[2] = c;
    mesh.faces.push_back(f);
    return static_cast<std::int32_t>(mesh.faces.size() - 1);
}

// Splits edge e = a-b at its midpoint m (z moved by nudge): face (a, b, c) becomes (a, m, c)
// and (m, b, c); the face (b, a, d) on the other side, when there is one, becomes (b, m, d)
// and (m, a, d).
void splitEdge(BodyMesh& mesh, std::int32_t e, float nudge) {
    const MeshEdge old = mesh.edges[e];
    const std::int32_t a = old.start, b = old.end, f0 = old.face0, f1 = old.face1;
    const std::int32_t c = f0 >= 0 ? thirdCorner(mesh.faces.at(f0), a, b) : -1;
    const std::int32_t d = f1 >= 0 ? thirdCorner(mesh.faces.at(f1), a, b) : -1;

    MeshVertex mid;
    const Vec3 pa = mesh.vertices.at(a).position, pb = mesh.vertices.at(b).position;
    mid.position = (pa + pb) * 0.5f;
    mid.position.z += nudge;
    mid.color = mesh.vertices[a].color;
    mid.label = 0;
    mesh.vertices.push_back(mid);
    const auto m = static_cast<std::int32_t>(mesh.vertices.size() - 1);

    // The old edge keeps a-m; m-b is new.
    mesh.edges[e].end = m;
    mesh.vertices[b].removeIncidentEdge(e);
    mesh.vertices[m].addIncidentEdge(e);
    std::vector<std::int32_t> touched;
    // Face f (keep, other, apex) becomes (keep, m, apex); the new face (m, other, apex) takes
    // the other half. Returns the new face.
    auto splitSide = [&](std::int32_t f, std::int32_t keep, std::int32_t other, std::int32_t apex) {
        const std::int32_t otherApex = mesh.findEdgeBetween(other, apex);
        MeshFace& face = mesh.faces[f];
        face.vertices[0] = keep; face.vertices[1] = m; face.vertices[2] = apex;
        const std::int32_t g = appendFace(mesh, m, other, apex);
        if (otherApex >= 0) replaceFaceOfEdge(mesh.edges[otherApex], f, g);
        mesh.vertices[other].removeIncidentFace(f);
        mesh.vertices[other].addIncidentFace(g);
        mesh.vertices[apex].addIncidentFace(g);
        mesh.vertices[m].addIncidentFace(f);
        mesh.vertices[m].addIncidentFace(g);
        appendEdge(mesh, m, apex, f, g);
        touched.push_back(f);
        touched.push_back(g);
        return g;
    };
    std::int32_t g0 = -1, g1 = -1;
    if (f0 >= 0 && c >= 0) g0 = splitSide(f0, a, b, c);
    if (f1 >= 0 && d >= 0) g1 = splitSide(f1, b, a, d);
    mesh.edges[e].face0 = f0 >= 0 ? f0 : g1;
    mesh.edges[e].face1 = f0 >= 0 ? g1 : -1;
    appendEdge(mesh, m, b, g0 >= 0 ? g0 : f1, g0 >= 0 ? f1 : -1);
    if (f0 < 0) {
        // Only the other side existed: a-m is used by (m, a, d) as m -> a.
        mesh.edges[e].start = m;
        mesh.edges[e].end = a;
        MeshEdge& mb = mesh.edges.back();
        mb.start = b;
        mb.end = m;
    }
    for (std::int32_t f : touched) relinkFace(mesh, f);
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

void splitFlatFaces(BodyMesh& mesh, float nudge) {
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
    for (std::int32_t e : listed) splitEdge(mesh, e, nudge);
    if (!listed.empty()) {
        mesh.faceAreasValid = false;
        mesh.boundsValid = false;
    }
}

bool Model3DBase::buildStripBetween(const IntPaths& outer, const IntPaths& inner, float zInner, BodyMesh& mesh,
                                    float zOuter) const {
    VertexKeyMap outerSet, innerSet;
    outlinePointSet(outer, outerSet);
    outlinePointSet(inner, innerSet);
    IntPaths united;
    std::vector<Contour> contours;
    unionToContours(outer, inner, united, contours);
    // A strip that pinched a piece off (fewer contours than outlines) would leave a hole.
    if (!params.leanOn && contours.size() < outer.size() + inner.size()) return false;
    if (!triangulateContours(contours, mesh, kCapSwitches)) return false;
    mesh.markBoundaryEdges();
    for (MeshVertex& v : mesh.vertices)
        v.label = inSet(outerSet, v.position) ? kLabelOuter : inSet(innerSet, v.position) ? kLabelInner : 0;
    flipFlatEdges(mesh);
    for (MeshVertex& v : mesh.vertices) v.position.z = inSet(innerSet, v.position) ? zInner : zOuter;
    splitFlatFaces(mesh, -0.005f);
    mesh.boundsValid = false;
    return true;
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

}  // namespace

bool Model3DBase::buildChamferRing(const IntPaths& source, const IntPaths& start, const IntPaths& end,
                                   float startOffset, float endOffset, float zStart, float zEnd, BodyMesh& mesh,
                                   std::vector<BodySection>& scratch) const {
    scratch.clear();
    const long long span = static_cast<long long>(mmToPathUnits(startOffset - endOffset));
    const int n = static_cast<int>(std::llabs(span) / 50);
    IntPaths prev = start;
    float zPrev = zStart;
    std::vector<BodyMesh> slots(static_cast<size_t>(n) + 1);
    int count = 0;
    // The n-th step's offset is the end's own: that ring is the end outline, which the last
    // strip below reaches. Building a strip to it as well would leave the last strip between
    // two copies of one outline (empty or a sliver), failing the sweep.
    for (int i = 1; i < n; ++i) {
        IntPaths ring;
        offsetPathsMm(source, ring, startOffset + static_cast<float>(i) * (endOffset - startOffset) / n, 0.05f);
        if (pointCountsApart(ring, prev)) return false;
        if (sameContourCounts(ring, prev)) continue;
        const float z = zStart + (zEnd - zStart) * static_cast<float>(i) / n;
        buildStripBetween(prev, ring, z, slots[count], zPrev);
        if (!slots[count].faces.empty()) {
            prev = ring;
            zPrev = z;
            ++count;
        }
    }
    if (pointCountsApart(end, prev)) return false;
    // The last strip closes the sweep: without it the surface would have a gap.
    if (!buildStripBetween(prev, end, zEnd, slots[count], zPrev) || slots[count].faces.empty()) return false;
    mesh.clearBodyMesh();
    mergePartMeshes(mesh, nullptr, 0, slots);
    for (MeshFace& f : mesh.faces) std::swap(f.vertices[1], f.vertices[2]);
    return true;
}

}  // namespace qv

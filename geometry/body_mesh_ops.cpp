// Queries, derived data, boundary loops, pieces and in-place edits of BodyMesh.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <stdexcept>

#include "geometry/body_mesh.h"
#include "geometry/point_ops.h"

namespace qv {

namespace {

// Negative indices become very large std::size_t values, so vector::at rejects them with
// std::out_of_range.
std::size_t idx(std::int32_t i) { return static_cast<std::size_t>(i); }

template <typename List>
bool contains(const List& list, std::int32_t value) {
    // Linear search, so each look-up costs the length of the list.
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool containsSlot(const std::int32_t (&slots)[3], std::int32_t value) {
    // Compares the three fixed slots of a face; a -1 slot matches a value of -1.
    return slots[0] == value || slots[1] == value || slots[2] == value;
}

// The end of edge that is not the vertex it was reached from.
std::int32_t farEnd(const MeshEdge& edge, std::int32_t from) { return edge.start == from ? edge.end : edge.start; }

// Projects onto the XY plane so that containment tests ignore height.
Vec3 flat(const Vec3& p) { return Vec3(p.x, p.y, 0.0f); }

// Index after erasing the sorted list removed: -1 for an erased element, otherwise the
// index less the number of erased elements below it. Negative indices stay as they are.
std::int32_t renumber(std::int32_t index, const std::vector<std::int32_t>& removed) {
    if (index < 0) return index;
    // removed must be ascending without duplicates; lower_bound counts the erased indices below
    // index. With removed = {2, 5}: 5 gives -1, 3 gives 3 - 1 = 2, and 7 gives 7 - 2 = 5.
    auto it = std::lower_bound(removed.begin(), removed.end(), index);
    if (it != removed.end() && *it == index) return -1;
    return index - static_cast<std::int32_t>(it - removed.begin());
}

bool isListed(std::int32_t index, const std::vector<std::int32_t>& sorted) {
    // sorted must be ascending, as sortUnique leaves it.
    return std::binary_search(sorted.begin(), sorted.end(), index);
}

// Compacts items in one pass, keeping the survivors in order and moving rather than copying them.
// sorted must be ascending and duplicate-free. With items a, b, c, d and sorted = {1, 3}, the
// result is a, c.
template <typename T>
void eraseSorted(std::vector<T>& items, const std::vector<std::int32_t>& sorted) {
    if (sorted.empty()) return;
    std::size_t write = 0;
    std::size_t next = 0;
    for (std::size_t read = 0; read < items.size(); ++read) {
        // Because sorted is ascending, only its next entry can match the current read position.
        if (next < sorted.size() && idx(sorted[next]) == read) {
            ++next;
            continue;
        }
        if (write != read) items[write] = std::move(items[read]);
        ++write;
    }
    items.resize(write);
}

// Prepares an index list for renumber, isListed and eraseSorted, which all need ascending order
// without repeats.
void sortUnique(std::vector<std::int32_t>& list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

}  // namespace

// ---- Marks ---------------------------------------------------------------------------

void BodyMesh::clearVertexMarks() {
    // Clears only the mark bit, so the boundary bit and other flag bits survive.
    for (MeshVertex& v : vertices) v.flags &= ~kMeshMarkBit;
}

void BodyMesh::clearEdgeMarks() {
    for (MeshEdge& e : edges) e.flags &= ~kMeshMarkBit;
}

void BodyMesh::clearFaceMarks() {
    for (MeshFace& f : faces) f.flags &= ~kMeshMarkBit;
}

// Resets the mark bit on vertices, edges and faces, but leaves boundaryMarked and the boundary
// bits alone.
void BodyMesh::clearAllMarks() {
    clearVertexMarks();
    clearEdgeMarks();
    clearFaceMarks();
}

// ---- Look-ups ------------------------------------------------------------------------

std::int32_t BodyMesh::findEdgeBetween(std::int32_t u, std::int32_t w) const {
    // Intersects the two incident-edge lists, at a cost of deg(u) x deg(w) comparisons. The first
    // of u's edges that w also lists wins, and -1 means no edge joins them. Out-of-range vertices
    // throw through at().
    const auto& fromU = vertices.at(idx(u)).incidentEdges;
    const auto& fromW = vertices.at(idx(w)).incidentEdges;
    for (std::int32_t e : fromU) {
        if (contains(fromW, e)) return e;
    }
    return -1;
}

// Returns the first of f's edge slots that g also holds, or -1 when they hold none in common.
std::int32_t BodyMesh::sharedEdgeOfFaces(std::int32_t f, std::int32_t g) const {
    const MeshFace& a = faces.at(idx(f));
    const MeshFace& b = faces.at(idx(g));
    for (std::int32_t e : a.edges) {
        if (containsSlot(b.edges, e)) return e;
    }
    return -1;
}

std::int32_t BodyMesh::otherFaceOfEdge(std::int32_t f, std::int32_t e) const {
    const MeshEdge& edge = edges.at(idx(e));
    // An open edge, with a face on one side only, has no other face and gives -1. When both sides
    // are -1 the result is also -1. With two faces, any f other than face0 gets face0.
    if ((edge.face0 >= 0) != (edge.face1 >= 0)) return -1;
    return f == edge.face0 ? edge.face1 : edge.face0;
}

std::int32_t BodyMesh::faceVertexOffEdge(std::int32_t f, std::int32_t e) const {
    // A negative face, as otherFaceOfEdge returns for an open edge, yields -1, so that result can
    // be passed in directly.
    if (f < 0) return -1;
    const MeshFace& face = faces.at(idx(f));
    const MeshEdge& edge = edges.at(idx(e));
    for (std::int32_t c : face.vertices) {
        // Returns the corner that matches neither end of the edge, or -1 when every corner sits on
        // an end, as in a face with repeated corners.
        if (c != edge.start && c != edge.end) return c;
    }
    return -1;
}

Vec3 BodyMesh::edgeMidpoint(std::int32_t e) const {
    const MeshEdge& edge = edges.at(idx(e));
    return (vertices.at(idx(edge.start)).position + vertices.at(idx(edge.end)).position) * 0.5f;
}

Vec3 BodyMesh::faceCentroid(std::int32_t f) const {
    const MeshFace& face = faces.at(idx(f));
    return (vertices.at(idx(face.vertices[0])).position + vertices.at(idx(face.vertices[1])).position +
            vertices.at(idx(face.vertices[2])).position) /
           3.0f;
}

// Scans faces in index order and returns the first whose XY projection holds the point, or -1, so
// where faces overlap the lowest index wins. With the +z normal, only faces whose corners run
// counter-clockwise seen from above can contain a point.
std::int32_t BodyMesh::findFaceAtPoint(const Vec3& p) const {
    const Vec3 up(0.0f, 0.0f, 1.0f);
    const Vec3 q = flat(p);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const MeshFace& face = faces[f];
        if (pointInTriangleXY(q, up, flat(vertices.at(idx(face.vertices[0])).position),
                              flat(vertices.at(idx(face.vertices[1])).position),
                              flat(vertices.at(idx(face.vertices[2])).position))) {
            return static_cast<std::int32_t>(f);
        }
    }
    return -1;
}

bool pointInTriangleXY(const Vec3& p, const Vec3& n, const Vec3& c0, const Vec3& c1, const Vec3& c2) {
    // The tolerance is in position units and widens both the box test and the corner test.
    constexpr float kTol = 0.0001f;
    // Cheap bounding-box rejection runs before any cross product.
    if (p.x < std::min({c0.x, c1.x, c2.x}) - kTol || p.x > std::max({c0.x, c1.x, c2.x}) + kTol) return false;
    if (p.y < std::min({c0.y, c1.y, c2.y}) - kTol || p.y > std::max({c0.y, c1.y, c2.y}) + kTol) return false;
    const Vec3* corners[3] = {&c0, &c1, &c2};
    for (int i = 0; i < 3; ++i) {
        const Vec3& a = *corners[i];
        const Vec3& b = *corners[(i + 1) % 3];
        // Near a corner the side's direction is meaningless: the side passes.
        if (p.distance(b) < kTol || p.distance(a) < kTol) continue;
        // cross(p - a, p - b) equals cross(a - p, b - p), which agrees with n when p lies left of
        // a->b. For corners (0,0), (1,0), (0,1) and p = (0.2, 0.2), the first side gives z = 0.04
        // + 0.16 = 0.2, which is positive. A clockwise triangle gives negative values at an inner
        // point and fails.
        const Vec3 side = Vec3::cross(p - a, p - b).getNormalized();
        if (side.dot(n) < 0.0f) return false;
    }
    return true;
}

// ---- Measures ------------------------------------------------------------------------

float BodyMesh::faceArea(std::int32_t f) const {
    const MeshFace& face = faces.at(idx(f));
    const Vec3& p0 = vertices.at(idx(face.vertices[0])).position;
    const Vec3& p1 = vertices.at(idx(face.vertices[1])).position;
    const Vec3& p2 = vertices.at(idx(face.vertices[2])).position;
    // Each cross product's length is twice the area, so 0.25 times the sum of the two is the area.
    // Legs of 1 along x and y give 0.25 * (1 + 1) = 0.5.
    return 0.25f * (Vec3::cross(p1 - p0, p2 - p0).length() + Vec3::cross(p1 - p2, p0 - p2).length());
}

void BodyMesh::computeFaceAreas() {
    // Areas are cached, so after vertices move, faceAreasValid has to be cleared, as the edits
    // below do, or the stale areas stay.
    if (faceAreasValid) return;
    for (std::size_t f = 0; f < faces.size(); ++f) faces[f].area = faceArea(static_cast<std::int32_t>(f));
    faceAreasValid = true;
}

void BodyMesh::computeFaceAngles(std::int32_t f) {
    MeshFace& face = faces.at(idx(f));
    const Vec3& p0 = vertices.at(idx(face.vertices[0])).position;
    const Vec3& p1 = vertices.at(idx(face.vertices[1])).position;
    const Vec3& p2 = vertices.at(idx(face.vertices[2])).position;
    // Each corner's angle lies between the two sides leaving it, in whatever units Vec3::angle
    // returns, stored in corner order.
    face.cornerAngles[0] = Vec3::angle(p1 - p0, p2 - p0);
    face.cornerAngles[1] = Vec3::angle(p0 - p1, p2 - p1);
    face.cornerAngles[2] = Vec3::angle(p1 - p2, p0 - p2);
}

void BodyMesh::computeAverageEdgeLength() {
    // Nothing is cached on entry: every call refreshes each edge's stored length and the mean. The
    // sum runs in double to limit rounding over many edges. Lengths 1, 2 and 3 give a mean of 2.
    double sum = 0.0;
    for (MeshEdge& e : edges) {
        e.length = vertices.at(idx(e.start)).position.distance(vertices.at(idx(e.end)).position);
        sum += e.length;
    }
    // A mesh without edges has no mean; 0 keeps the value finite.
    meanEdgeLength = edges.empty() ? 0.0f : static_cast<float>(sum / static_cast<double>(edges.size()));
    meanEdgeLengthValid = true;
}

AABB BodyMesh::getMeshBounds() {
    if (boundsValid) return bounds;
    // An empty mesh yields a zero box but leaves boundsValid false, so the next call checks again.
    if (vertices.empty()) {
        bounds.set(Vec3(), Vec3());
        return bounds;
    }
    bounds.reset();
    for (const MeshVertex& v : vertices) bounds.updateMinMax(&v.position, 1);
    boundsValid = true;
    return bounds;
}

Vec3 BodyMesh::getMeshCenter() {
    if (boundsValid) return bounds.getCenter();
    return getMeshBounds().getCenter();
}

// ---- Normals -------------------------------------------------------------------------

namespace {

// Vec3::normalize step for step (the same operations give the same bits), kept here where
// the compiler can inline it: it runs once per face and once per vertex of every mesh.
void normalizeHere(Vec3& v) {
    float n = v.x * v.x + v.y * v.y + v.z * v.z;
    // An exact unit length skips the square root and the division.
    if (n == 1.0f) return;
    n = std::sqrt(n);
    // Zero, tiny and NaN lengths all fail this test (any comparison with NaN is false), so v is
    // left unchanged rather than divided by them.
    if (!(n > 2e-37f)) return;
    v.x /= n;
    v.y /= n;
    v.z /= n;
}

// The unit normal of face; vs holds count vertices, and a corner outside them throws.
// Inlined by request: a call per face costs a sixth of the work.
[[gnu::always_inline]] inline Vec3 faceNormalOf(const MeshVertex* vs, std::size_t count, const MeshFace& face) {
    const std::int32_t c0 = face.vertices[0], c1 = face.vertices[1], c2 = face.vertices[2];
    // Corners are read through a raw pointer, so each is checked here; a negative corner turns
    // into a huge size_t and fails too.
    if (idx(c0) >= count || idx(c1) >= count || idx(c2) >= count) {
        throw std::out_of_range("face normal: a corner lies outside the vertices");
    }
    const Vec3& p0 = vs[c0].position;
    const Vec3& p1 = vs[c1].position;
    const Vec3& p2 = vs[c2].position;
    // p2 - p1 is (p2 - p0) - (p1 - p0), so this cross product equals cross(p1 - p0, p2 - p0) and
    // follows the right-hand rule over corners 0, 1, 2. A degenerate face gives a zero vector,
    // which normalizeHere leaves at zero.
    Vec3 normal = Vec3::cross(p1 - p0, p2 - p1);
    normalizeHere(normal);
    return normal;
}

}  // namespace

// Each face adds its unit normal to its three corners, so every face counts the same whatever its
// area, and the sums are normalized at the end. Stored face normals are refreshed along the way.
void BodyMesh::computeVertexNormals() {
    MeshVertex* const vs = vertices.data();
    const std::size_t count = vertices.size();
    for (MeshVertex& v : vertices) v.normal.setZero();
    for (MeshFace& face : faces) {
        const Vec3 normal = faceNormalOf(vs, count, face);
        face.normal = normal;
        // faceNormalOf has already range-checked these corners, so the raw indexing stays within
        // vertices.
        for (std::int32_t c : face.vertices) vs[c].normal += normal;
    }
    for (MeshVertex& v : vertices) {
        // A vertex with no incident faces is not normalized; if no face uses it, it keeps the zero
        // vector set above.
        if (!v.incidentFaces.empty()) normalizeHere(v.normal);
    }
}

// Refreshes only the listed faces and their corners. Each corner is re-summed from all of its
// incident faces, so unlisted faces contribute their stored normals and incidentFaces must be
// current. Duplicates in faceList only repeat work.
void BodyMesh::updateNormalsForFaces(std::vector<std::int32_t> faceList) {
    // Each corner's normal is summed from face normals that are all current by then, so
    // the order the corners are visited in does not matter.
    std::vector<std::int32_t> corners;
    corners.reserve(3 * faceList.size());
    for (std::int32_t f : faceList) {
        for (std::int32_t c : faces.at(idx(f)).vertices) corners.push_back(c);
    }
    // Deduplication means a corner shared by several listed faces is re-summed only once.
    sortUnique(corners);
    const MeshVertex* const vs = vertices.data();
    const std::size_t count = vertices.size();
    for (std::int32_t f : faceList) {
        // Each f was already checked by faces.at in the loop above, which would have thrown first.
        MeshFace& face = faces[idx(f)];
        face.normal = faceNormalOf(vs, count, face);
    }
    for (std::int32_t c : corners) {
        MeshVertex& v = vertices.at(idx(c));
        Vec3 sum;
        for (std::int32_t f : v.incidentFaces) sum += faces.at(idx(f)).normal;
        // Unlike computeVertexNormals, a corner with no incident faces ends up with the zero
        // vector.
        normalizeHere(sum);
        v.normal = sum;
    }
}

// ---- Boundary ------------------------------------------------------------------------

void BodyMesh::markBoundaryEdges() {
    // Runs only once until boundaryMarked is reset, so edits made since then are not seen.
    if (boundaryMarked) return;
    for (MeshFace& f : faces) f.flags &= ~kMeshBoundaryBit;
    for (MeshVertex& v : vertices) v.flags &= ~kMeshBoundaryBit;
    for (MeshEdge& e : edges) {
        e.flags &= ~kMeshBoundaryBit;
        // An edge counts as open when it has a face in face0 and none in face1; removeVertex moves
        // a lone face into face0 to match. Edges without face0 are skipped.
        if (e.face0 < 0 || e.face1 != -1) continue;
        e.flags |= kMeshBoundaryBit;
        vertices.at(idx(e.start)).flags |= kMeshBoundaryBit;
        vertices.at(idx(e.end)).flags |= kMeshBoundaryBit;
        // The face on the open side and both ends also get the boundary bit, so later passes can
        // test flags instead of edges.
        faces.at(idx(e.face0)).flags |= kMeshBoundaryBit;
    }
    boundaryMarked = true;
}

void BodyMesh::classifyFacesByBoundary() {
    if (!boundaryMarked) markBoundaryEdges();
    for (MeshFace& face : faces) {
        int open = 0;
        for (std::int32_t e : face.edges) {
            if (e >= 0 && (edges.at(idx(e)).flags & kMeshBoundaryBit)) ++open;
        }
        // Two open edges give class 0, one gives class 1, and none or three give class 2.
        face.boundaryClass = open == 2 ? 0 : open == 1 ? 1 : 2;
    }
    boundaryClassesDone = true;
}

// Appends each closed boundary loop as parallel vertex and edge lists, keeping what both outputs
// already hold. Take a hole with open edges e0 (v0-v1), e1 (v1-v2) and e2 (v2-v0): e0 closes, the
// walk from v0 takes e2 then e1 and stops at v1. That yields [v0, v2, v1] and [e2, e1, e0]. The
// only value returned is true.
bool BodyMesh::traceBoundaryLoops(std::vector<std::vector<std::int32_t>>& vertexLoops,
                                  std::vector<std::vector<std::int32_t>>& edgeLoops) {
    // An edge without faces is never open, but it still joins its ends in their incident
    // lists, where a look-up by vertex pair could take it for a live edge.
    compactOrphanEdges();
    if (!boundaryMarked) markBoundaryEdges();
    // Walked marks; inner edges start walked so that only open edges are ever taken. The
    // open edges are listed in index order as well: they are few, and the search for the
    // next loop's closing edge runs along them only.
    std::vector<std::uint8_t> walked(edges.size(), 1);
    std::vector<std::int32_t> openEdges;
    for (std::size_t e = 0; e < edges.size(); ++e) {
        if (edges[e].flags & kMeshBoundaryBit) {
            walked[e] = 0;
            openEdges.push_back(static_cast<std::int32_t>(e));
        }
    }
    auto isOpen = [&](std::int32_t e) {
        // An incident index outside the edge array throws instead of reading walked.
        if (e < 0 || idx(e) >= walked.size()) throw std::out_of_range("traceBoundaryLoops: incident edge out of range");
        return !walked[idx(e)];
    };
    auto hasOpenEdge = [&](std::int32_t v) {
        for (std::int32_t e : vertices.at(idx(v)).incidentEdges) {
            if (isOpen(e)) return true;
        }
        return false;
    };

    const Vec3 up(0.0f, 0.0f, 1.0f);
    std::size_t nextOpen = 0;
    while (true) {
        while (nextOpen < openEdges.size() && walked[idx(openEdges[nextOpen])]) ++nextOpen;
        if (nextOpen == openEdges.size()) return true;
        const std::size_t scan = idx(openEdges[nextOpen]);
        // The lowest unwalked edge closes the loop; the walk goes round the other way.
        walked[scan] = true;
        const MeshEdge& closing = edges[scan];
        std::int32_t s = -1;
        // The start prefers closing.start. An edge with no other open edge at either end is
        // consumed without producing a loop.
        if (hasOpenEdge(closing.start)) {
            s = closing.start;
        } else if (hasOpenEdge(closing.end)) {
            s = closing.end;
        } else {
            continue;
        }

        std::vector<std::int32_t> vertexLoop{s};
        std::vector<std::int32_t> edgeLoop;
        std::int32_t current = s;
        while (true) {
            const auto& incident = vertices.at(idx(current)).incidentEdges;
            std::int32_t chosen = -1;
            // The first step has no incoming direction, so it takes the first open incident edge
            // in list order.
            if (vertexLoop.size() == 1) {
                for (std::int32_t e : incident) {
                    if (isOpen(e)) {
                        chosen = e;
                        break;
                    }
                }
            } else {
                // Where several open edges meet, keep turning the least from the way in.
                const Vec3& here = vertices[idx(current)].position;
                const Vec3& previous = vertices.at(idx(vertexLoop[vertexLoop.size() - 2])).position;
                float best = 100000.0f;
                for (std::int32_t e : incident) {
                    if (!isOpen(e)) continue;
                    const Vec3& q = vertices.at(idx(farEnd(edges[idx(e)], current))).position;
                    const float angle = rotationBetweenVectors(here, previous, q, up);
                    if (angle < best) {
                        best = angle;
                        chosen = e;
                    }
                }
            }
            if (chosen < 0) break;
            // Marking each taken edge keeps the walk from reusing it and bounds the walk by the
            // open-edge count. Edges of a chain that turns out open stay walked.
            walked[idx(chosen)] = true;
            edgeLoop.push_back(chosen);
            current = farEnd(edges[idx(chosen)], current);
            vertexLoop.push_back(current);
        }
        // Closed only when the walk came round to the closing edge's other end. A chain
        // that stops elsewhere is open, even when an inner edge or the edge just walked
        // happens to join its two ends.
        if (edgeLoop.empty() || vertexLoop.back() != farEnd(edges[scan], s)) continue;
        // The closing edge goes last, so edgeLoop[i] joins vertexLoop[i] to vertexLoop[i + 1] and
        // the last edge returns to s, which is not repeated.
        edgeLoop.push_back(static_cast<std::int32_t>(scan));
        vertexLoops.push_back(std::move(vertexLoop));
        edgeLoops.push_back(std::move(edgeLoop));
    }
}

// ---- Pieces --------------------------------------------------------------------------

std::int32_t BodyMesh::labelConnectedParts() {
    clearVertexMarks();
    std::int32_t count = 0;
    std::vector<std::int32_t> stack;
    for (std::size_t v = 0; v < vertices.size(); ++v) {
        if (vertices[v].flags & kMeshMarkBit) continue;
        // Marking on push rather than on pop keeps a vertex from entering the stack twice.
        vertices[v].flags |= kMeshMarkBit;
        vertices[v].label = count;
        stack.push_back(static_cast<std::int32_t>(v));
        ++count;
        while (!stack.empty()) {
            const std::int32_t c = stack.back();
            stack.pop_back();
            const MeshVertex& cv = vertices[idx(c)];
            for (std::int32_t e : cv.incidentEdges) {
                const std::int32_t w = farEnd(edges.at(idx(e)), c);
                MeshVertex& wv = vertices.at(idx(w));
                if (wv.flags & kMeshMarkBit) continue;
                wv.flags |= kMeshMarkBit;
                wv.label = cv.label;
                stack.push_back(w);
            }
        }
    }
    pieceCount = count;
    return count;
}

// Needs labels from labelConnectedParts: a face joins the piece by the label of its first corner.
// A negative piece leaves out untouched.
void BodyMesh::extractPiece(std::int32_t piece, BodyMesh& out) const {
    if (piece < 0) return;
    if (&out == this) {
        // Reading and writing the same arrays would corrupt them: work from a copy.
        const BodyMesh source(*this);
        source.extractPiece(piece, out);
        return;
    }
    // Sized to upper bounds and trimmed once the counts are known.
    out.vertices.resize(vertices.size());
    out.faces.resize(faces.size());
    std::map<std::int32_t, std::int32_t> newIndex;
    std::size_t usedVertices = 0;
    std::size_t usedFaces = 0;
    for (const MeshFace& face : faces) {
        if (vertices.at(idx(face.vertices[0])).label != piece) continue;
        // Only the corners are set; the other fields of copy keep MeshFace's defaults.
        MeshFace copy;
        for (int i = 0; i < 3; ++i) {
            const std::int32_t old = face.vertices[i];
            // Vertices are renumbered in first-use order: faces (5, 7, 9) and (7, 9, 11) become
            // (0, 1, 2) and (1, 2, 3). Vertices that no face of the piece uses are not copied.
            auto [it, inserted] = newIndex.try_emplace(old, static_cast<std::int32_t>(usedVertices));
            if (inserted) out.vertices[usedVertices++] = vertices.at(idx(old));
            copy.vertices[i] = it->second;
        }
        out.faces[usedFaces++] = copy;
    }
    out.vertices.resize(usedVertices);
    out.faces.resize(usedFaces);
    out.edges.clear();
    // computeVertexNormals reads incidentFaces to decide which vertex normals to normalize, so it
    // runs after the topology build.
    out.buildMeshTopology();
    out.computeVertexNormals();
    out.invalidateDerivedData();
}

// ---- Edits ---------------------------------------------------------------------------

void BodyMesh::flipFaceWinding() {
    // Swapping corners 1 and 2 reverses each face's order, which flips the normal faceNormalOf
    // computes. Stored normals, edge slots and neighbours are left as they are.
    for (MeshFace& f : faces) std::swap(f.vertices[1], f.vertices[2]);
}

void BodyMesh::setVerticesZAndColor(float z, float r, float g, float b, float a) {
    const Color4F colour(r, g, b, a);
    for (MeshVertex& v : vertices) {
        v.position.z = z;
        v.color = colour;
    }
    // The shape changed: what was measured on it is stale.
    boundsValid = false;
    meanEdgeLengthValid = false;
    faceAreasValid = false;
}

void setPointsZ(std::vector<Vec3>& points, float z) {
    for (Vec3& p : points) p.z = z;
}

// Positions are taken relative to centre, put through m and shifted back. Normals go through the
// same m and are renormalized, since m may scale.
void BodyMesh::transformMeshAbout(const Mat4& m, const Vec3& centre) {
    for (MeshVertex& v : vertices) {
        v.position = m.transformVector(v.position - centre) + centre;
        v.normal = m.transformVector(v.normal).getNormalized();
    }
    for (MeshFace& f : faces) f.normal = m.transformVector(f.normal).getNormalized();
    meanEdgeLengthValid = false;
    boundsValid = false;
    // A scaling transform changes the areas as well.
    faceAreasValid = false;
}

void BodyMesh::detachFace(std::int32_t f) {
    // Copied by value so its lists stay readable while the links to f are cut. The face entry
    // itself stays in faces.
    const MeshFace face = faces.at(idx(f));
    std::vector<std::int32_t> orphaned;
    for (std::int32_t c : face.vertices) {
        auto& list = vertices.at(idx(c)).incidentFaces;
        const auto before = list.size();
        erase(list, f);
        // Only a corner that really listed f and is now left with no faces counts as orphaned.
        if (list.size() != before && list.empty()) orphaned.push_back(c);
    }
    for (std::int32_t e : face.edges) {
        if (e < 0) continue;
        MeshEdge& edge = edges.at(idx(e));
        if (edge.face0 == f) edge.face0 = -1;
        if (edge.face1 == f) edge.face1 = -1;
    }
    for (std::int32_t g : face.neighbours) {
        if (g < 0) continue;
        for (std::int32_t& slot : faces.at(idx(g)).neighbours) {
            if (slot == f) slot = -1;
        }
    }
    // Highest first, so that each removal still addresses the vertex it means.
    std::sort(orphaned.begin(), orphaned.end(), std::greater<>());
    for (std::int32_t v : orphaned) removeVertex(v);
}

// Removes vertex a together with the edges and faces in its incident lists, then renumbers every
// stored index and erases the array entries. The only value returned is true.
bool BodyMesh::removeVertex(std::int32_t a) {
    const MeshVertex& va = vertices.at(idx(a));
    std::vector<std::int32_t> removedEdges(va.incidentEdges.begin(), va.incidentEdges.end());
    std::vector<std::int32_t> removedFaces(va.incidentFaces.begin(), va.incidentFaces.end());
    std::vector<std::int32_t> neighbours;
    // The far ends of a's edges are the vertices whose incident lists are pruned below.
    for (std::int32_t e : removedEdges) neighbours.push_back(farEnd(edges.at(idx(e)), a));
    std::vector<std::int32_t> opposite;
    // For each removed face, the first edge slot not touching a is the side across from a; that
    // edge survives but loses the face.
    for (std::int32_t f : removedFaces) {
        for (std::int32_t e : faces.at(idx(f)).edges) {
            if (e < 0) continue;
            const MeshEdge& edge = edges.at(idx(e));
            if (edge.start != a && edge.end != a) {
                opposite.push_back(e);
                break;
            }
        }
    }
    // From here on the lists are sorted and unique, as isListed, renumber and eraseSorted require.
    sortUnique(removedEdges);
    sortUnique(removedFaces);

    // The edges across from a lose the removed faces; a remaining face moves to face0.
    for (std::int32_t e : opposite) {
        MeshEdge& edge = edges[idx(e)];
        if (isListed(edge.face0, removedFaces)) edge.face0 = -1;
        if (isListed(edge.face1, removedFaces)) edge.face1 = -1;
        // A remaining face moves into face0, the slot markBoundaryEdges reads for open edges.
        if (edge.face0 == -1) {
            edge.face0 = edge.face1;
            edge.face1 = -1;
        }
    }
    for (std::int32_t n : neighbours) {
        MeshVertex& v = vertices.at(idx(n));
        erase_if(v.incidentEdges, [&](std::int32_t e) { return isListed(e, removedEdges); });
        erase_if(v.incidentFaces, [&](std::int32_t f) { return isListed(f, removedFaces); });
    }

    // Renumber every stored index. A link to an erased edge or face becomes -1 (a face
    // across an opposite edge would otherwise point at whatever moved into the slot).
    auto shiftVertex = [a](std::int32_t v) { return v > a ? v - 1 : v; };
    for (MeshVertex& v : vertices) {
        // With removedFaces = {3, 8}, renumber turns 9 into 7, 5 into 4 and 8 into -1. The -1
        // entries are then erased from every vertex's lists, not only from the neighbours pruned
        // above.
        for (std::int32_t& e : v.incidentEdges) e = renumber(e, removedEdges);
        for (std::int32_t& f : v.incidentFaces) f = renumber(f, removedFaces);
        erase(v.incidentEdges, -1);
        erase(v.incidentFaces, -1);
    }
    for (MeshEdge& edge : edges) {
        edge.start = shiftVertex(edge.start);
        edge.end = shiftVertex(edge.end);
        edge.face0 = renumber(edge.face0, removedFaces);
        edge.face1 = renumber(edge.face1, removedFaces);
    }
    for (MeshFace& face : faces) {
        for (int i = 0; i < 3; ++i) {
            face.vertices[i] = shiftVertex(face.vertices[i]);
            face.edges[i] = renumber(face.edges[i], removedEdges);
            face.neighbours[i] = renumber(face.neighbours[i], removedFaces);
        }
    }

    // The arrays are erased last so that every step above still saw the old layout.
    vertices.erase(vertices.begin() + a);
    // eraseSorted needs removedEdges and removedFaces ascending and unique, which sortUnique
    // ensured.
    eraseSorted(edges, removedEdges);
    eraseSorted(faces, removedFaces);
    return true;
}

}  // namespace qv

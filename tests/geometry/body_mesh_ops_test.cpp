// Queries, derived data, boundary loops, pieces and edits of BodyMesh.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "geometry/body_mesh.h"
#include "testkit/expect_near.h"
#include "testkit/mesh_audit.h"
#include "testkit/mesh_shapes.h"

using namespace qv;
using qv::testkit::auditClosedBody;
using qv::testkit::auditTopology;
using qv::testkit::expectNear;
using qv::testkit::makeBox;
using qv::testkit::makeMesh;
using qv::testkit::makeTetrahedron;
using qv::testkit::makeTorus;
using Loops = std::vector<std::vector<std::int32_t>>;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Takes the mesh by value and links it with buildMeshTopology. Meshes from makeMesh or joined pass
// through this before any test reads their edges, neighbours or incident lists.
BodyMesh built(BodyMesh m) {
    m.buildMeshTopology();
    return m;
}

// One triangle, counter-clockwise seen from +z, whose three edges (0,1), (1,2) and (2,0) are
// numbered 0, 1 and 2, all open.
BodyMesh oneTriangle() { return built(makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})); }

// Unit square as (0,1,2), (2,1,3): edges 0:(0,1) 1:(1,2) shared 2:(2,0) 3:(1,3) 4:(3,2).
BodyMesh twoTriangles() {
    // Edge numbers follow the order in which the faces and their corners first meet each pair, so
    // the second face's pair (2,1) reuses edge 1.
    return built(makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}}));
}

// Appends b's vertices and faces to a.
BodyMesh joined(BodyMesh a, const BodyMesh& b) {
    // b's corner indices are shifted by a's vertex count so they name b's vertices in their new
    // places. The result is unlinked until buildMeshTopology runs.
    const auto offset = static_cast<std::int32_t>(a.vertices.size());
    a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
    for (MeshFace f : b.faces) {
        for (auto& c : f.vertices) c += offset;
        a.faces.push_back(f);
    }
    return a;
}

// A loop is a closed run of open edges: edge k joins vertex k and k+1 (the last one
// closes back to the first).
void expectClosedBoundaryLoop(const BodyMesh& m, const std::vector<std::int32_t>& vs,
                              const std::vector<std::int32_t>& es) {
    // Edge es[k] must join vs[k] and vs[k+1], with the last one wrapping to vs[0], and must carry
    // the boundary bit.
    ASSERT_EQ(vs.size(), es.size());
    for (std::size_t k = 0; k < vs.size(); ++k) {
        const MeshEdge& e = m.edges.at(static_cast<std::size_t>(es[k]));
        const std::int32_t a = vs[k], b = vs[(k + 1) % vs.size()];
        // An edge stores its ends in one direction only, so either order is accepted.
        EXPECT_TRUE((e.start == a && e.end == b) || (e.start == b && e.end == a)) << "edge " << es[k];
        EXPECT_TRUE(e.flags & kMeshBoundaryBit) << "edge " << es[k];
    }
}

// Links described by vertex pairs instead of edge numbers, to compare meshes whose edges
// are numbered differently.
struct PairLinks {
    // Vertex and face numbers are the same in the two meshes compared, so corners and neighbour
    // faces stay plain numbers. Only edge numbers, which the meshes may assign differently, are
    // replaced by sorted end pairs.
    std::vector<std::array<std::int32_t, 3>> corners, neighbours;
    std::vector<std::array<std::pair<int, int>, 3>> faceEdges;
    // The sets drop the order of an edge's two face slots and of each vertex's incident lists, and
    // an empty slot's −1 is left out. Only which faces and edges are linked counts.
    std::map<std::pair<int, int>, std::set<int>> edgeFaces;
    std::vector<std::set<std::pair<int, int>>> vertexEdges;
    std::vector<std::set<int>> vertexFaces;
    bool operator==(const PairLinks&) const = default;
};

// Smaller end first, so an edge stored as (a, b) or as (b, a) gives the same key.
std::pair<int, int> pairOf(const MeshEdge& e) { return {std::min(e.start, e.end), std::max(e.start, e.end)}; }

// Edge numbers are looked up with at(), so a face or vertex naming an edge that no longer exists
// throws out_of_range instead of reading past the array.
PairLinks pairLinks(const BodyMesh& m) {
    PairLinks l;
    for (const MeshFace& f : m.faces) {
        l.corners.push_back({f.vertices[0], f.vertices[1], f.vertices[2]});
        l.neighbours.push_back({f.neighbours[0], f.neighbours[1], f.neighbours[2]});
        l.faceEdges.push_back({pairOf(m.edges.at(f.edges[0])), pairOf(m.edges.at(f.edges[1])),
                               pairOf(m.edges.at(f.edges[2]))});
    }
    for (const MeshEdge& e : m.edges) {
        auto& faces = l.edgeFaces[pairOf(e)];
        for (int f : {e.face0, e.face1}) {
            if (f >= 0) faces.insert(f);
        }
    }
    for (const MeshVertex& v : m.vertices) {
        std::set<std::pair<int, int>> es;
        for (int e : v.incidentEdges) es.insert(pairOf(m.edges.at(e)));
        l.vertexEdges.push_back(es);
        l.vertexFaces.emplace_back(v.incidentFaces.begin(), v.incidentFaces.end());
    }
    return l;
}

// The mesh without vertex a and its faces, linked from scratch.
BodyMesh rebuiltWithout(const BodyMesh& m, std::int32_t a) {
    // Builds the expected result: positions copied without the other vertex fields, the faces that
    // use a dropped, and every corner number above a lowered by one, then all links built from
    // scratch. For the square with vertex 3, face (2,1,3) goes and (0,1,2) stays as it was.
    BodyMesh r;
    for (std::size_t v = 0; v < m.vertices.size(); ++v) {
        if (static_cast<std::int32_t>(v) == a) continue;
        MeshVertex copy;
        copy.position = m.vertices[v].position;
        r.vertices.push_back(copy);
    }
    for (const MeshFace& f : m.faces) {
        if (std::find(std::begin(f.vertices), std::end(f.vertices), a) != std::end(f.vertices)) continue;
        MeshFace copy;
        for (int i = 0; i < 3; ++i) copy.vertices[i] = f.vertices[i] > a ? f.vertices[i] - 1 : f.vertices[i];
        r.faces.push_back(copy);
    }
    r.buildMeshTopology();
    return r;
}

}  // namespace

// The flags hold the mark bit together with the boundary bit, the degenerate bit and an unrelated
// high bit. clearEdgeMarks clears only the mark bit, and only on edges. clearAllMarks clears it on
// vertices, edges and faces. Every other bit survives both.
TEST(BodyMeshMarks, ClearOnlyTheVisitedBit) {
    BodyMesh m = twoTriangles();
    for (auto& v : m.vertices) v.flags = kMeshMarkBit | kMeshBoundaryBit | 0x1000;
    for (auto& e : m.edges) e.flags = kMeshMarkBit | kMeshBoundaryBit;
    for (auto& f : m.faces) f.flags = kMeshMarkBit | kFaceDegenerateBit;
    BodyMesh onlyEdges = m;
    onlyEdges.clearEdgeMarks();
    EXPECT_EQ(onlyEdges.edges[0].flags, kMeshBoundaryBit);
    EXPECT_EQ(onlyEdges.vertices[0].flags & kMeshMarkBit, kMeshMarkBit);
    EXPECT_EQ(onlyEdges.faces[0].flags & kMeshMarkBit, kMeshMarkBit);
    m.clearAllMarks();
    for (auto& v : m.vertices) EXPECT_EQ(v.flags, kMeshBoundaryBit | 0x1000);
    for (auto& e : m.edges) EXPECT_EQ(e.flags, kMeshBoundaryBit);
    for (auto& f : m.faces) EXPECT_EQ(f.flags, kFaceDegenerateBit);
}

// findEdgeBetween answers 1-2 and 2-1 alike with edge 1. It gives −1 for unjoined vertices,
// including a vertex without edges, and for a vertex with itself it gives that vertex's first
// incident edge. sharedEdgeOfFaces(0, 0) likewise gives face 0's first edge, and otherFaceOfEdge
// gives −1 on an open edge.
TEST(BodyMeshLookups, NeighbourhoodQueries) {
    const BodyMesh m = twoTriangles();
    struct EdgeCase { int u, w, edge; } between[] = {
        {1, 2, 1}, {2, 1, 1}, {0, 3, -1}, {3, 2, 4},
        {0, 0, 0},  // a vertex with itself: its first incident edge
    };
    for (const auto& c : between) EXPECT_EQ(m.findEdgeBetween(c.u, c.w), c.edge) << c.u << "-" << c.w;
    BodyMesh withLoner = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2}});
    withLoner.buildMeshTopology();
    EXPECT_EQ(withLoner.findEdgeBetween(3, 0), -1);

    EXPECT_EQ(m.sharedEdgeOfFaces(0, 1), 1);
    EXPECT_EQ(m.sharedEdgeOfFaces(1, 0), 1);
    EXPECT_EQ(m.sharedEdgeOfFaces(0, 0), 0);

    struct OtherCase { int f, e, other; } others[] = {{0, 1, 1}, {1, 1, 0}, {0, 0, -1}, {1, 3, -1}};
    for (const auto& c : others) EXPECT_EQ(m.otherFaceOfEdge(c.f, c.e), c.other) << c.f << "/" << c.e;

    // faceVertexOffEdge gives the corner not on the edge: 0 for face 0 and 3 for face 1 across
    // edge 1. Face −1 gives −1 rather than throwing. Face 1 with edge 0, which it lacks, gives 2.
    struct OffCase { int f, e, vertex; } offs[] = {{0, 1, 0}, {1, 1, 3}, {0, 0, 2}, {-1, 1, -1}, {1, 0, 2}};
    for (const auto& c : offs) EXPECT_EQ(m.faceVertexOffEdge(c.f, c.e), c.vertex) << c.f << "/" << c.e;

    expectNear(m.edgeMidpoint(1), {0.5f, 0.5f, 0});
    // Face 1's corners (0,1), (1,0) and (1,1) average to (2/3, 2/3).
    expectNear(m.faceCentroid(1), {2.0f / 3, 2.0f / 3, 0});

    // Every index past the end, and edge −1, throws out_of_range; of the negative indices, only
    // face −1 of faceVertexOffEdge is answered with −1 instead.
    EXPECT_THROW(m.findEdgeBetween(0, 4), std::out_of_range);
    EXPECT_THROW(m.sharedEdgeOfFaces(0, 2), std::out_of_range);
    EXPECT_THROW(m.otherFaceOfEdge(0, 5), std::out_of_range);
    EXPECT_THROW(m.faceVertexOffEdge(2, 0), std::out_of_range);
    EXPECT_THROW(m.edgeMidpoint(-1), std::out_of_range);
    EXPECT_THROW(m.faceCentroid(2), std::out_of_range);
}

// Edges and corners count as inside, and a point 0.00005 beyond a corner still passes. (1.2, 1.2)
// lies within the bounding box but past the edge x + y = 2.
TEST(BodyMeshLookups, PointInTriangleXY) {
    const Vec3 up(0, 0, 1);
    const Vec3 a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
    struct Case { Vec3 p; bool inside; } cases[] = {
        {{0.5f, 0.5f, 0}, true},
        {{1, 1, 0}, true},             // on the long edge
        {{1, 0, 0}, true},             // on an edge
        {{0, 0, 0}, true},             // a corner
        {{2.00005f, 0, 0}, true},      // just beyond a corner, within the tolerance
        {{1.2f, 1.2f, 0}, false},      // beyond the long edge, inside the box
        {{-0.01f, 0.5f, 0}, false},    // outside the box
        {{0.5f, 3, 0}, false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(pointInTriangleXY(k.p, up, a, b, c), k.inside) << k.p.x << "," << k.p.y;
    }
    // Seen from below, a counter-clockwise triangle holds nothing inside.
    EXPECT_FALSE(pointInTriangleXY({0.5f, 0.5f, 0}, {0, 0, -1}, a, b, c));
    // With two corners swapped the triangle winds clockwise seen along +z, and again nothing is
    // inside, so the answer depends on the winding relative to the given direction.
    EXPECT_FALSE(pointInTriangleXY({0.5f, 0.5f, 0}, up, a, c, b));
}

// Only x and y matter: raising vertex 3 to z = 7 and probing at z = −50 or z = 3 changes nothing.
// A point on the shared edge lies in both faces, and the lower-numbered face is returned.
TEST(BodyMeshLookups, FindFaceAtPointIgnoresHeight) {
    BodyMesh m = twoTriangles();
    m.vertices[3].position.z = 7.0f;
    EXPECT_EQ(m.findFaceAtPoint({0.2f, 0.2f, -50.0f}), 0);
    EXPECT_EQ(m.findFaceAtPoint({0.8f, 0.8f, 3.0f}), 1);
    EXPECT_EQ(m.findFaceAtPoint({0.5f, 0.5f, 0}), 0);  // on the shared edge: the first face
    EXPECT_EQ(m.findFaceAtPoint({1.5f, 0.5f, 0}), -1);
}

// Face 0 is a 3-4 right triangle with area 6; face 1 has legs 4 and 2, so its area is 4. Once
// faceAreasValid is set, computeFaceAreas does not recompute. Moving vertex 3 to z = 4 would make
// face 1's area 8, yet it stays 4.
TEST(BodyMeshMeasures, AreasAnglesAndEdgeLengths) {
    BodyMesh m = built(makeMesh({{0, 0, 0}, {3, 0, 0}, {0, 4, 0}, {0, 0, 2}}, {{0, 1, 2}, {0, 2, 3}}));
    EXPECT_FLOAT_EQ(m.faceArea(0), 6.0f);
    EXPECT_FLOAT_EQ(m.faceArea(1), 4.0f);
    m.computeFaceAreas();
    EXPECT_TRUE(m.faceAreasValid);
    EXPECT_FLOAT_EQ(m.faces[1].area, 4.0f);
    // While the flag is set the stored areas are trusted.
    m.vertices[3].position.z = 4.0f;
    m.computeFaceAreas();
    EXPECT_FLOAT_EQ(m.faces[1].area, 4.0f);

    // Corner 0 of face 0 holds the right angle. At corner 1, (3, 0, 0), the opposite leg is 4 and
    // the adjacent leg 3, hence atan2(4, 3).
    m.computeFaceAngles(0);
    EXPECT_FLOAT_EQ(m.faces[0].cornerAngles[0], kPi / 2);
    EXPECT_NEAR(m.faces[0].cornerAngles[1], std::atan2(4.0f, 3.0f), 1e-6f);
    EXPECT_NEAR(m.faces[0].cornerAngles[2], std::atan2(3.0f, 4.0f), 1e-6f);
    EXPECT_THROW(m.computeFaceAngles(2), std::out_of_range);

    // The triangle's edges measure 1, √2 and 1, so their mean is (2 + √2) / 3; edge 1, (1,2), is
    // the √2 one. A mesh without edges gets a mean of 0 instead of a division by zero.
    BodyMesh tri = oneTriangle();
    tri.computeAverageEdgeLength();
    EXPECT_TRUE(tri.meanEdgeLengthValid);
    EXPECT_FLOAT_EQ(tri.edges[1].length, std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(tri.meanEdgeLength, (2.0f + std::sqrt(2.0f)) / 3.0f);

    BodyMesh noEdges = makeMesh({{1, 1, 1}}, {});
    noEdges.computeAverageEdgeLength();
    EXPECT_EQ(noEdges.meanEdgeLength, 0.0f);
}

TEST(BodyMeshMeasures, BoundsAreCachedUntilInvalidated) {
    // An empty mesh gives a zero box but leaves boundsValid false, so the next call computes
    // again.
    BodyMesh empty;
    const AABB zero = empty.getMeshBounds();
    EXPECT_EQ(zero._min, Vec3::ZERO);
    EXPECT_EQ(zero._max, Vec3::ZERO);
    EXPECT_FALSE(empty.boundsValid);

    BodyMesh m = built(makeBox({1, 2, 3}, {4, 6, 8}));
    EXPECT_EQ(m.getMeshBounds()._max, Vec3(4, 6, 8));
    EXPECT_TRUE(m.boundsValid);
    expectNear(m.getMeshCenter(), {2.5f, 4, 5.5f});
    // Moving vertices directly is the caller's business: the cache answers until cleared.
    m.vertices[6].position = {10, 10, 10};
    EXPECT_EQ(m.getMeshBounds()._max, Vec3(4, 6, 8));
    m.boundsValid = false;
    EXPECT_EQ(m.getMeshBounds()._max, Vec3(10, 10, 10));

    // A transform clears the cache: the next call sees the turned box.
    BodyMesh turned = built(makeBox({0, 0, 0}, {2, 1, 1}));
    turned.getMeshBounds();
    turned.transformMeshAbout(Mat4::createRotationZ(kPi / 2), {0, 0, 0});
    EXPECT_FALSE(turned.boundsValid);
    const AABB after = turned.getMeshBounds();
    // A quarter turn about z maps x in [0, 2] onto y in [0, 2] and y in [0, 1] onto x in [−1, 0];
    // z is unchanged.
    expectNear(after._min, {-1, 0, 0});
    expectNear(after._max, {0, 2, 1});
}

TEST(BodyMeshNormals, FaceAndVertexNormals) {
    BodyMesh torus = built(makeTorus(24, 16));
    torus.computeVertexNormals();
    // Outward: away from the tube's centre line.
    for (std::size_t f = 0; f < torus.faces.size(); ++f) {
        const Vec3 c = torus.faceCentroid(static_cast<std::int32_t>(f));
        const Vec3 ring = Vec3(c.x, c.y, 0).getNormalized() * 10.0f;
        EXPECT_GT(torus.faces[f].normal.dot((c - ring).getNormalized()), 0.9f) << f;
        EXPECT_NEAR(torus.faces[f].normal.length(), 1.0f, 1e-5f);
    }
    for (const MeshVertex& v : torus.vertices) {
        const Vec3 ring = Vec3(v.position.x, v.position.y, 0).getNormalized() * 10.0f;
        expectNear(v.normal, (v.position - ring).getNormalized(), 0.02f);
    }

    // computeVertexNormals gives a vertex without faces a zero normal, overwriting the (5, 5, 5)
    // set here. The flat square's four vertices all get exactly +z.
    BodyMesh square = twoTriangles();
    square.vertices.push_back(MeshVertex{});  // a vertex without faces
    square.vertices.back().normal = {5, 5, 5};
    square.computeVertexNormals();
    for (int v = 0; v < 4; ++v) EXPECT_EQ(square.vertices[v].normal, Vec3(0, 0, 1));
    EXPECT_EQ(square.vertices[4].normal, Vec3::ZERO);

    // Tilting face 1 and updating only it: its corners average both faces, vertex 0 is not touched.
    square.vertices[3].position.z = 1.0f;
    square.updateNormalsForFaces({1});
    // Face 1 is (2,1,3), so its normal is (v1 − v2) × (v3 − v1) = (1, −1, 0) × (0, 1, 1) = (−1,
    // −1, 1), normalised. Vertex 1 also lies on face 0, so its normal is the normalised sum of the
    // two unit face normals, unweighted even though the faces' areas now differ.
    const Vec3 tilted = Vec3::cross(Vec3(1, 0, 0) - Vec3(0, 1, 0), Vec3(1, 1, 1) - Vec3(1, 0, 0)).getNormalized();
    expectNear(square.faces[1].normal, tilted);
    expectNear(square.faces[0].normal, {0, 0, 1});
    expectNear(square.vertices[3].normal, tilted);
    expectNear(square.vertices[1].normal, (tilted + Vec3(0, 0, 1)).getNormalized());
    EXPECT_EQ(square.vertices[0].normal, Vec3(0, 0, 1));
}

// Here the class follows the count of open edges. Faces with two open edges get 0, the fan's
// middle face with one gets 1, and the tetrahedron's faces with none get 2, as does the lone
// triangle with three. The face's boundary bit matches classes 0 and 1, and the lone triangle has
// it too.
TEST(BodyMeshBoundary, MarksAndClasses) {
    struct Case {
        const char* name;
        BodyMesh mesh;
        std::vector<int> classes;
        std::vector<int> boundaryVertices;
    };
    // A fan of three faces around vertex 0: the middle face has one open edge.
    BodyMesh fan = built(makeMesh({{0, 0, 0}, {2, 0, 0}, {1.5f, 1.5f, 0}, {0, 2, 0}, {-1.5f, 1.5f, 0}},
                                  {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}));
    Case cases[] = {
        {"one triangle", oneTriangle(), {2}, {0, 1, 2}},
        {"two triangles", twoTriangles(), {0, 0}, {0, 1, 2, 3}},
        {"fan", fan, {0, 1, 0}, {0, 1, 2, 3, 4}},
        {"closed tetrahedron", built(makeTetrahedron()), {2, 2, 2, 2}, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.mesh.vertices[0].flags |= kMeshBoundaryBit;  // stale bits are cleared first
        c.mesh.classifyFacesByBoundary();
        EXPECT_TRUE(c.mesh.boundaryMarked && c.mesh.boundaryClassesDone);
        std::vector<int> classes, boundary;
        for (const MeshFace& f : c.mesh.faces) {
            classes.push_back(f.boundaryClass);
            EXPECT_EQ((f.flags & kMeshBoundaryBit) != 0, f.boundaryClass != 2 || c.mesh.faces.size() == 1);
        }
        for (std::size_t v = 0; v < c.mesh.vertices.size(); ++v) {
            if (c.mesh.vertices[v].flags & kMeshBoundaryBit) boundary.push_back(static_cast<int>(v));
        }
        EXPECT_EQ(classes, c.classes);
        EXPECT_EQ(boundary, c.boundaryVertices);
        // An edge is marked open exactly when its second face slot is empty, so an edge with one
        // face has it in face0.
        for (const MeshEdge& e : c.mesh.edges) EXPECT_EQ((e.flags & kMeshBoundaryBit) != 0, e.face1 == -1);
    }
}

// In these cases each loop starts at vertex 0 and runs against the faces' winding: the
// counter-clockwise triangle gives 0, 2, 1. The squares touching at a corner give one loop that
// passes vertex 2 twice, not two loops.
TEST(BodyMeshBoundary, TraceLoops) {
    struct Case {
        const char* name;
        BodyMesh mesh;
        Loops vertexLoops;  // empty inner list: only the count and closure are checked
        Loops edgeLoops;
        std::size_t loops;
    };
    // Flat ring: outer square 0-3, inner square 4-7.
    BodyMesh ring = makeMesh({{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}},
                             {});
    // Side k of the ring is the quad between outer edge (k, k+1) and inner edge (4+k, 5+k), split
    // into two faces with the same winding; the mesh stays unlinked until built.
    for (int k = 0; k < 4; ++k) {
        const int o0 = k, o1 = (k + 1) % 4, i0 = 4 + k, i1 = 4 + (k + 1) % 4;
        MeshFace f;
        f.vertices[0] = o0, f.vertices[1] = o1, f.vertices[2] = i1;
        ring.faces.push_back(f);
        f.vertices[0] = o0, f.vertices[1] = i1, f.vertices[2] = i0;
        ring.faces.push_back(f);
    }
    // Two squares touching at vertex 2. Edges: 0:(0,1) 1:(1,2) 2:(2,0) 3:(2,3) 4:(3,0)
    // 5:(2,4) 6:(4,5) 7:(5,2) 8:(5,6) 9:(6,2). Walking 0 -> 3 -> 2 (clockwise round the
    // first square) the open edges at 2 lead to 1 (+90 degrees from the way back to 3),
    // 4 (180) and 6 (-90): the smallest signed angle takes the walk into the second square.
    BodyMesh touching = makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}},
                                 {{0, 1, 2}, {0, 2, 3}, {2, 4, 5}, {2, 5, 6}});
    Case cases[] = {
        {"one triangle", oneTriangle(), {{0, 2, 1}}, {{2, 1, 0}}, 1},
        {"two triangles", twoTriangles(), {{0, 2, 3, 1}}, {{2, 4, 3, 0}}, 1},
        {"flat ring", built(ring), {}, {}, 2},
        {"squares touching at a corner", built(touching), {{0, 3, 2, 6, 5, 4, 2, 1}}, {{4, 3, 9, 8, 6, 5, 1, 0}}, 1},
        {"closed box", built(makeBox({0, 0, 0}, {1, 1, 1})), {}, {}, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The {99} sentinels show that tracing appends to what the lists already hold; they are
        // removed before comparing.
        Loops vs = {{99}}, es = {{99}};  // results are appended
        EXPECT_TRUE(c.mesh.traceBoundaryLoops(vs, es));
        ASSERT_EQ(vs.size(), c.loops + 1);
        ASSERT_EQ(es.size(), c.loops + 1);
        vs.erase(vs.begin());
        es.erase(es.begin());
        if (!c.vertexLoops.empty()) {
            EXPECT_EQ(vs, c.vertexLoops);
            EXPECT_EQ(es, c.edgeLoops);
        }
        // Every loop, including those only counted, must be a closed chain of open edges.
        for (std::size_t k = 0; k < vs.size(); ++k) expectClosedBoundaryLoop(c.mesh, vs[k], es[k]);
    }
    // The ring's loops are its outer and its inner outline.
    Loops vs, es;
    // The outer square comes back as the first loop and the inner square as the second.
    BodyMesh r = built(ring);
    r.traceBoundaryLoops(vs, es);
    ASSERT_EQ(vs.size(), 2u);
    std::set<std::int32_t> first(vs[0].begin(), vs[0].end()), second(vs[1].begin(), vs[1].end());
    EXPECT_EQ(first, (std::set<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(second, (std::set<std::int32_t>{4, 5, 6, 7}));
}

// Unmarking edge 2, (2,0), leaves the chain 0-1-3-2. Unmarking edge 4, (3,2), leaves 2-0-1-3.
// Tracing still reports success but returns no loop for either.
TEST(BodyMeshBoundary, OpenChainsYieldNoLoop) {
    // Boundary bits that do not close (as left by edits that unlink faces) must not come
    // back as loops closed through an inner edge or as a two-vertex "loop".
    for (int unmarked : {2, 4}) {
        SCOPED_TRACE(unmarked);
        BodyMesh m = twoTriangles();
        m.markBoundaryEdges();
        m.edges[static_cast<std::size_t>(unmarked)].flags &= ~kMeshBoundaryBit;
        Loops vs, es;
        EXPECT_TRUE(m.traceBoundaryLoops(vs, es));
        EXPECT_TRUE(vs.empty());
        EXPECT_TRUE(es.empty());
    }
}

// The lone vertex 6 has no edges but still gets a label of its own, 2. Labels follow vertex order:
// 0 for the first triangle, 1 for the second.
TEST(BodyMeshPieces, LabelAndExtract) {
    BodyMesh m = built(makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 1}, {6, 0, 1}, {5, 1, 2}, {9, 9, 9}},
                                {{0, 1, 2}, {3, 4, 5}}));
    EXPECT_EQ(m.labelConnectedParts(), 3);  // the lone vertex is a piece of its own
    EXPECT_EQ(m.pieceCount, 3);
    std::vector<int> labels;
    for (const auto& v : m.vertices) labels.push_back(v.label);
    EXPECT_EQ(labels, (std::vector<int>{0, 0, 0, 1, 1, 1, 2}));

    BodyMesh piece;
    // The piece keeps its vertices in their old order, renumbered from 0, with their records
    // copied whole. Its edges and unit face normals are built afresh, and boundsValid is left
    // false.
    m.extractPiece(1, piece);
    ASSERT_EQ(piece.vertices.size(), 3u);
    ASSERT_EQ(piece.faces.size(), 1u);
    EXPECT_EQ(piece.faces[0].vertices[0], 0);
    EXPECT_EQ(piece.faces[0].vertices[1], 1);
    EXPECT_EQ(piece.faces[0].vertices[2], 2);
    EXPECT_EQ(piece.vertices[0].position, Vec3(5, 0, 1));
    EXPECT_EQ(piece.vertices[2].position, Vec3(5, 1, 2));
    EXPECT_EQ(piece.vertices[0].label, 1);  // records are copied whole
    EXPECT_EQ(piece.edges.size(), 3u);
    EXPECT_FALSE(piece.boundsValid);
    EXPECT_NEAR(piece.faces[0].normal.length(), 1.0f, 1e-6f);
    EXPECT_TRUE(auditTopology(piece).ok) << auditTopology(piece);

    BodyMesh untouched = makeMesh({{1, 2, 3}}, {});
    // Piece −1 leaves the target as it was. A piece without faces, like the lone vertex's, clears
    // the target completely rather than giving a faceless vertex.
    m.extractPiece(-1, untouched);
    EXPECT_EQ(untouched.vertices.size(), 1u);
    BodyMesh none;
    m.extractPiece(2, none);  // the lone vertex has no faces
    EXPECT_TRUE(none.vertices.empty() && none.faces.empty() && none.edges.empty());

    // Extracting into the mesh itself reads from what it was.
    BodyMesh self = m;
    self.extractPiece(0, self);
    EXPECT_EQ(self.vertices.size(), 3u);
    EXPECT_EQ(self.faces.size(), 1u);
}

TEST(BodyMeshPieces, ExtractedBodiesAreClosed) {
    // Pieces are numbered in vertex order: the torus (z from −3 to 3) is 0, the box at x = 30 (z
    // from 0 to 4) is 1, and the tetrahedron (z from 0 to 1) is 2. Each must come out as a closed
    // body between those heights.
    BodyMesh m = joined(joined(makeTorus(20, 12), makeBox({30, 0, 0}, {31, 1, 4})), makeTetrahedron());
    m.buildMeshTopology();
    ASSERT_EQ(m.labelConnectedParts(), 3);
    const float maxZ[] = {3.0f, 4.0f, 1.0f};
    const float minZ[] = {-3.0f, 0.0f, 0.0f};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        BodyMesh piece;
        m.extractPiece(p, piece);
        const auto topo = auditTopology(piece);
        EXPECT_TRUE(topo.ok) << topo;
        const auto body = auditClosedBody(piece, 1, minZ[p], maxZ[p]);
        EXPECT_TRUE(body.ok) << body;
    }
}

TEST(BodyMeshEdits, WindingZColourAndTransform) {
    // After flipFaceWinding the signed volume is negative, so the faces now wind inward. The edges
    // keep their old ends because links are not updated.
    BodyMesh m = built(makeTetrahedron());
    m.flipFaceWinding();
    EXPECT_EQ(m.faces[0].vertices[1], 1);
    EXPECT_EQ(m.faces[0].vertices[2], 2);
    EXPECT_EQ(m.edges[0].start, 0);  // links are left for the caller to rebuild
    EXPECT_LT(auditClosedBody(m).volume, 0.0);

    BodyMesh flat = twoTriangles();
    flat.getMeshBounds();
    // The bounds were cached before this call and read a minimum z of 2.5 afterwards, so
    // setVerticesZAndColor drops the cached bounds.
    flat.setVerticesZAndColor(2.5f, 0.1f, 0.2f, 0.3f, 0.4f);
    for (const auto& v : flat.vertices) {
        EXPECT_EQ(v.position.z, 2.5f);
        EXPECT_EQ(v.color, Color4F(0.1f, 0.2f, 0.3f, 0.4f));
    }
    EXPECT_EQ(flat.getMeshBounds()._min.z, 2.5f);

    std::vector<Vec3> points = {{1, 2, 3}, {4, 5, 6}};
    setPointsZ(points, -1.0f);
    EXPECT_EQ(points[0], Vec3(1, 2, -1));
    EXPECT_EQ(points[1], Vec3(4, 5, -1));

    // Half a turn about z through (1, 1, 0); the matrix's translation is ignored.
    BodyMesh box = built(makeBox({0, 0, 0}, {1, 1, 1}));
    box.computeVertexNormals();
    box.computeAverageEdgeLength();
    Mat4 turn = Mat4::createRotationZ(kPi);
    // m[12] holds the matrix's x translation; setting it to 100 must not move the result.
    turn.m[12] = 100.0f;
    // Half a turn about (1, 1, 0) maps x to 2 − x and y to 2 − y, taking the unit box onto [1, 2]
    // × [1, 2] × [0, 1]. It also clears the mean edge length and the bounds cache.
    box.transformMeshAbout(turn, {1, 1, 0});
    EXPECT_FALSE(box.meanEdgeLengthValid || box.boundsValid);
    const AABB after = box.getMeshBounds();
    expectNear(after._min, {1, 1, 0});
    expectNear(after._max, {2, 2, 1});
    expectNear(box.faces[6].normal, {-1, 0, 0});  // the right side now faces -x
    EXPECT_NEAR(box.vertices[6].normal.length(), 1.0f, 1e-5f);
    EXPECT_TRUE(auditClosedBody(box).ok);

    // A scale changes the areas, so stored areas are stale afterwards.
    BodyMesh scaled = built(makeBox({0, 0, 0}, {1, 1, 1}));
    // Computing the areas first sets faceAreasValid. A box face of area 0.5 must read 4 × 0.5 = 2
    // afterwards, so the scale has to clear that flag, or the old 0.5 would be kept.
    scaled.computeFaceAreas();
    scaled.transformMeshAbout(Mat4::createScale(2, 2, 2), {0, 0, 0});
    scaled.computeFaceAreas();
    EXPECT_FLOAT_EQ(scaled.faces[0].area, 2.0f);
}

// Detaching removes the face's links and any vertex or edge left without faces, renumbering what
// remains. The face record and the face numbers stay, so other faces keep their indices.
TEST(BodyMeshEdits, DetachFace) {
    {
        SCOPED_TRACE("isolated triangle");
        BodyMesh m = oneTriangle();
        m.detachFace(0);
        EXPECT_TRUE(m.vertices.empty());
        EXPECT_TRUE(m.edges.empty());
        ASSERT_EQ(m.faces.size(), 1u);
        EXPECT_EQ(m.faces[0].vertices[0], 0);  // the record stays
    }
    {
        SCOPED_TRACE("one of two triangles");
        BodyMesh m = twoTriangles();
        m.detachFace(0);  // vertex 0 is left without faces and goes
        // Old vertices 1, 2 and 3 become 0, 1 and 2. Edges (0,1) and (2,0) go, and (1,2), (1,3)
        // and (3,2) become edges 0, 1 and 2, now (0,1), (0,2) and (2,1). In edge 0 the detached
        // face's face0 slot is left at −1 while face 1 stays in face1.
        ASSERT_EQ(m.vertices.size(), 3u);
        EXPECT_EQ(m.vertices[0].position, Vec3(1, 0, 0));
        ASSERT_EQ(m.edges.size(), 3u);  // (1,2), (1,3), (3,2) renumbered
        EXPECT_EQ(m.edges[0].start, 0);
        EXPECT_EQ(m.edges[0].end, 1);
        EXPECT_EQ(m.edges[0].face0, -1);  // the detached face's slot
        EXPECT_EQ(m.edges[0].face1, 1);
        ASSERT_EQ(m.faces.size(), 2u);
        const MeshFace& kept = m.faces[1];
        EXPECT_EQ(kept.vertices[0], 1);
        EXPECT_EQ(kept.vertices[1], 0);
        EXPECT_EQ(kept.vertices[2], 2);
        EXPECT_EQ(kept.edges[0], 0);
        EXPECT_EQ(kept.edges[1], 1);
        EXPECT_EQ(kept.edges[2], 2);
        // The kept face (2,1,3) now reads (1,0,2), and its first neighbour, across the edge it
        // shared with face 0, is gone.
        EXPECT_EQ(kept.neighbours[0], -1);
        for (const auto& v : m.vertices) EXPECT_EQ(v.incidentFaces, (std::vector<std::int32_t>{1}));
        EXPECT_EQ(m.vertices[0].incidentEdges, (std::vector<std::int32_t>{0, 1}));
    }
    {
        SCOPED_TRACE("face of a closed body");
        // A 12 x 8 torus has 96 vertices, and every corner of face 10 keeps other faces, so none
        // goes. Face 10 must vanish from its corners' lists, its edges' slots and its neighbours'
        // lists, leaving each of its edges open on one side.
        BodyMesh m = built(makeTorus(12, 8));
        const MeshFace f = m.faces[10];
        m.detachFace(10);
        EXPECT_EQ(m.vertices.size(), 96u);
        for (int i = 0; i < 3; ++i) {
            const auto& corner = m.vertices[f.vertices[i]].incidentFaces;
            EXPECT_EQ(std::count(corner.begin(), corner.end(), 10), 0);
            const MeshEdge& e = m.edges[f.edges[i]];
            EXPECT_TRUE(e.face0 != 10 && e.face1 != 10);
            EXPECT_TRUE(e.face0 == -1 || e.face1 == -1);
            for (int n : m.faces[f.neighbours[i]].neighbours) EXPECT_NE(n, 10);
        }
    }
}

// removeVertex must leave the same links as building the reduced mesh from scratch, compared by
// vertex pairs. Face numbers must match as well, so the numbers of the removed faces are closed
// up.
TEST(BodyMeshEdits, RemoveVertexMatchesARebuild) {
    struct Case {
        const char* name;
        BodyMesh mesh;
        std::int32_t vertex;
    };
    Case cases[] = {
        {"torus, first vertex", built(makeTorus(10, 6)), 0},
        {"torus, middle vertex", built(makeTorus(10, 6)), 31},
        {"torus, last vertex", built(makeTorus(10, 6)), 59},
        {"tetrahedron apex", built(makeTetrahedron()), 3},
        {"square, vertex of one face", twoTriangles(), 3},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BodyMesh expected = rebuiltWithout(c.mesh, c.vertex);
        EXPECT_TRUE(c.mesh.removeVertex(c.vertex));
        EXPECT_EQ(c.mesh.vertices.size(), expected.vertices.size());
        EXPECT_EQ(c.mesh.edges.size(), expected.edges.size());
        EXPECT_TRUE(pairLinks(c.mesh) == pairLinks(expected));
        for (std::size_t v = 0; v < expected.vertices.size(); ++v) {
            EXPECT_EQ(c.mesh.vertices[v].position, expected.vertices[v].position);
        }
        // A face sits in face1 only when face0 is filled, the order the rebuild also keeps.
        for (const MeshEdge& e : c.mesh.edges) EXPECT_TRUE(e.face0 >= 0 || e.face1 < 0);
    }
    // Edges that lose all their faces stay, unlinked, at their ends.
    BodyMesh corner = twoTriangles();
    corner.removeVertex(1);
    EXPECT_EQ(corner.vertices.size(), 3u);
    EXPECT_TRUE(corner.faces.empty());
    ASSERT_EQ(corner.edges.size(), 2u);  // (2,0) and (3,2), now (1,0) and (2,1)
    EXPECT_EQ(corner.edges[0].start, 1);
    EXPECT_EQ(corner.edges[0].end, 0);
    EXPECT_EQ(corner.edges[1].start, 2);
    EXPECT_EQ(corner.edges[1].end, 1);
    for (const MeshEdge& e : corner.edges) EXPECT_TRUE(e.face0 == -1 && e.face1 == -1);
    // Old vertex 2, now 1, is the end both remaining edges share, so it lists both.
    EXPECT_EQ(corner.vertices[1].incidentEdges, (std::vector<std::int32_t>{0, 1}));
    for (const MeshVertex& v : corner.vertices) EXPECT_TRUE(v.incidentFaces.empty());

    BodyMesh m = twoTriangles();
    // A vertex or face number past the end throws out_of_range.
    EXPECT_THROW(m.removeVertex(4), std::out_of_range);
    EXPECT_THROW(m.detachFace(2), std::out_of_range);
}

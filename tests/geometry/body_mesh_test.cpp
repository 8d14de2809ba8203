// Records, lifetime, derived-data flags and the topology build of BodyMesh, plus the
// mesh audit helper that later tests rely on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#include "geometry/body_mesh.h"
#include "testkit/mesh_audit.h"
#include "testkit/mesh_shapes.h"

using namespace qv;
using qv::testkit::auditClosedBody;
using qv::testkit::auditTopology;
using qv::testkit::findCrossingFaces;
using qv::testkit::joinMeshes;
using qv::testkit::makeBox;
using qv::testkit::makeNotchedBlock;
using qv::testkit::makeMesh;
using qv::testkit::makeTetrahedron;
using qv::testkit::makeTorus;

namespace {

// Everything the topology build writes, for exact comparisons.
struct Links {
    // One tuple per edge: start, end, face0, face1, flags and length, so a change in any of them
    // makes two snapshots unequal.
    std::vector<std::tuple<int, int, int, int, unsigned, float>> edges;
    std::vector<std::vector<int>> faceSlots;
    std::vector<std::vector<int>> incident;
    bool operator==(const Links&) const = default;
};

// Flattens every link record into plain vectors. Each face row holds its three edge slots and then
// its three neighbour slots. Each vertex row holds its incident edges and then its incident faces.
// The tests compare these rows with ==.
Links linksOf(const BodyMesh& m) {
    Links l;
    for (const MeshEdge& e : m.edges) l.edges.emplace_back(e.start, e.end, e.face0, e.face1, e.flags, e.length);
    for (const MeshFace& f : m.faces) {
        l.faceSlots.push_back({f.edges[0], f.edges[1], f.edges[2], f.neighbours[0], f.neighbours[1], f.neighbours[2]});
    }
    for (const MeshVertex& v : m.vertices) {
        std::vector<int> both(v.incidentEdges.begin(), v.incidentEdges.end());
        // A marker between the two lists. Without it, an index that moved from the edge list to
        // the face list could leave the row unchanged.
        both.push_back(-100);
        both.insert(both.end(), v.incidentFaces.begin(), v.incidentFaces.end());
        l.incident.push_back(both);
    }
    return l;
}

// Compares exactly, with no tolerance, so bounds must equal the box corners bit for bit.
void expectBox(const AABB& box, const Vec3& lo, const Vec3& hi) {
    EXPECT_EQ(box._min, lo);
    EXPECT_EQ(box._max, hi);
}

}  // namespace

// Default records mark every index slot with -1. The incident-list helpers behave like an ordered
// set: insertion order is kept, a repeated add is ignored, and removing an absent entry does
// nothing.
TEST(BodyMeshRecords, DefaultsAndIncidentLists) {
    const MeshEdge e;
    EXPECT_EQ(std::tie(e.start, e.end, e.face0, e.face1), std::make_tuple(-1, -1, -1, -1));
    EXPECT_EQ(e.flags, 0u);
    EXPECT_EQ(e.length, 0.0f);

    const MeshFace f;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.vertices[i], -1);
        EXPECT_EQ(f.edges[i], -1);
        EXPECT_EQ(f.neighbours[i], -1);
        EXPECT_EQ(f.cornerAngles[i], 0.0f);
    }
    EXPECT_EQ(f.boundaryClass, -1);
    EXPECT_EQ(f.flags, 0u);

    const BodyMesh m;
    EXPECT_EQ(m.pieceCount, -1);
    EXPECT_FALSE(m.boundsValid || m.meanEdgeLengthValid || m.boundaryMarked || m.boundaryClassesDone ||
                 m.faceAreasValid);

    MeshVertex v;
    EXPECT_EQ(v.flags, 0u);
    EXPECT_EQ(v.normal, Vec3::ZERO);
    v.addIncidentEdge(4);
    v.addIncidentEdge(2);
    v.addIncidentEdge(4);  // already there
    v.addIncidentEdge(7);
    // The second add of 4 neither moved it nor stored it twice; 4 stays first.
    EXPECT_EQ(v.incidentEdges, (std::vector<std::int32_t>{4, 2, 7}));
    v.removeIncidentEdge(2);
    v.removeIncidentEdge(9);  // absent: nothing
    EXPECT_EQ(v.incidentEdges, (std::vector<std::int32_t>{4, 7}));
    v.addIncidentFace(1);
    v.addIncidentFace(1);
    // One removal empties the list, so the second add of face 1 was never stored.
    v.removeIncidentFace(1);
    EXPECT_TRUE(v.incidentFaces.empty());
}

TEST(BodyMeshTopology, SingleTriangle) {
    BodyMesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    m.buildMeshTopology();
    ASSERT_EQ(m.edges.size(), 3u);
    // Edges follow the face's corner order: 0-1, 1-2, 2-0.
    const int ends[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.edges[i].start, ends[i][0]);
        EXPECT_EQ(m.edges[i].end, ends[i][1]);
        EXPECT_EQ(m.edges[i].face0, 0);
        EXPECT_EQ(m.edges[i].face1, -1);
        // Edges are numbered in the order faces create them, so a lone triangle's slot i holds
        // edge i and has no neighbour across it.
        EXPECT_EQ(m.faces[0].edges[i], i);
        EXPECT_EQ(m.faces[0].neighbours[i], -1);
        EXPECT_EQ(m.vertices[i].incidentEdges.size(), 2u);
        EXPECT_EQ(m.vertices[i].incidentFaces, (std::vector<std::int32_t>{0}));
    }
    // Vertex 0 is linked to edge 0 (0-1) when that edge is made and to edge 2 (2-0) last, so the
    // list is {0, 2}, not sorted by anything else.
    EXPECT_EQ(m.vertices[0].incidentEdges, (std::vector<std::int32_t>{0, 2}));  // order of linking
    EXPECT_TRUE(auditTopology(m).ok) << auditTopology(m);
}

TEST(BodyMeshTopology, TwoTrianglesShareAnEdge) {
    // Face 1 (2, 1, 3) walks 2-1 first and finds edge 1 made by face 0. It adds only 1-3 and 3-2,
    // so the count is 3 + 2 = 5.
    BodyMesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
    m.buildMeshTopology();
    ASSERT_EQ(m.edges.size(), 5u);
    const MeshEdge& shared = m.edges[1];
    // The shared edge keeps the direction of the face that created it (1 to 2), even though face 1
    // runs it from 2 to 1.
    EXPECT_EQ(std::tie(shared.start, shared.end, shared.face0, shared.face1), std::make_tuple(1, 2, 0, 1));
    // neighbours[i] is the face across edge slot i: face 0's slot 1 is edge 1-2, and face 1's slot
    // 0 is the same edge.
    EXPECT_EQ(m.faces[0].neighbours[1], 1);
    EXPECT_EQ(m.faces[1].neighbours[0], 0);
    EXPECT_EQ(m.faces[1].edges[0], 1);
    EXPECT_EQ(m.vertices[1].incidentFaces, (std::vector<std::int32_t>{0, 1}));
    const auto audit = auditTopology(m);
    EXPECT_TRUE(audit.ok) << audit;
}

// With no vertices, or with no faces, the build writes nothing. The stale edge starting at 7 and
// the stale incident edge 3 both survive untouched.
TEST(BodyMeshTopology, NothingToLinkLeavesLinksAlone) {
    // Faces without vertices, and vertices without faces.
    BodyMesh noVertices;
    noVertices.faces.resize(2);
    noVertices.edges.resize(1);
    noVertices.edges[0].start = 7;
    BodyMesh noFaces = makeMesh({{0, 0, 0}, {1, 0, 0}}, {});
    noFaces.vertices[0].incidentEdges = {3};
    for (BodyMesh* m : {&noVertices, &noFaces}) {
        const Links before = linksOf(*m);
        // A full copy, so the sizes can be checked after the build as well as the links.
        const BodyMesh copy = *m;
        m->buildMeshTopology();
        EXPECT_TRUE(linksOf(*m) == before);
        EXPECT_EQ(m->faces.size(), copy.faces.size());
        EXPECT_EQ(m->vertices.size(), copy.vertices.size());
    }
}

// Each bad corner is past the last vertex (4 of 4), negative, or far out of range. The build must
// throw std::out_of_range before writing anything, because broken starts from an already built
// copy whose links must come through intact.
TEST(BodyMeshTopology, BadCornerThrowsAndChangesNothing) {
    BodyMesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
    m.buildMeshTopology();
    const Links before = linksOf(m);
    for (std::int32_t bad : {4, -1, 1000}) {
        BodyMesh broken = m;
        broken.faces[1].vertices[2] = bad;
        EXPECT_THROW(broken.buildMeshTopology(), std::out_of_range) << bad;
        EXPECT_TRUE(linksOf(broken) == before) << bad;
    }
}

// Edge counts follow from every edge having two faces, so E = 3F / 2. The box has 12 triangles and
// 18 edges. The torus has 100 x 80 quads, which makes 16000 triangles and 24000 edges.
TEST(BodyMeshTopology, ClosedBodiesAreSoundAndRebuildIdentically) {
    struct Case {
        const char* name;
        BodyMesh mesh;
        std::size_t edges;
        float minZ, maxZ;
        double volume;
    };
    // The torus has more than 4634 vertices, so the pair hash's a * M exceeds 2^31: it
    // must wrap as unsigned arithmetic (UBSan watches this build).
    const double torusVolume = 2.0 * std::numbers::pi * std::numbers::pi * 10.0 * 3.0 * 3.0;
    Case cases[] = {
        {"tetrahedron", makeTetrahedron(), 6, 0.0f, 1.0f, 1.0 / 6.0},
        {"box", makeBox({-1, -2, 0}, {3, 2, 5}), 18, 0.0f, 5.0f, 4.0 * 4.0 * 5.0},
        {"torus", makeTorus(100, 80), 3 * 100 * 80, -3.0f, 3.0f, torusVolume},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.mesh.buildMeshTopology();
        EXPECT_EQ(c.mesh.edges.size(), c.edges);
        const auto topo = auditTopology(c.mesh);
        EXPECT_TRUE(topo.ok) << topo;
        // The body is checked as one closed shell whose z range matches the shape's.
        const auto body = auditClosedBody(c.mesh, 1, c.minZ, c.maxZ);
        EXPECT_TRUE(body.ok) << body;
        // A 1% band leaves room for the faceted torus differing from the smooth-torus volume 2
        // pi^2 R r^2 with R 10 and r 3.
        EXPECT_NEAR(body.volume, c.volume, c.volume * 0.01);
        for (const MeshFace& f : c.mesh.faces) {
            // On a closed body no edge lacks a second face, so no neighbour slot stays -1.
            for (int n : f.neighbours) EXPECT_GE(n, 0);
        }
        const Links first = linksOf(c.mesh);
        // Unlike the empty cases above, a second build over existing links must give identical
        // links, not duplicated or shifted ones.
        c.mesh.buildMeshTopology();
        EXPECT_TRUE(linksOf(c.mesh) == first);
    }
}

TEST(BodyMeshTopology, DegenerateAndOverfullEdgesAreLinkedLikeAnyOther) {
    // A face repeating a corner gets a loop edge; a third face on an edge replaces the second.
    BodyMesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}},
                          {{0, 0, 1}, {0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
    // Face 0 walks 0-0 (loop, edge 0), 0-1 (new edge 1), then 1-0, which finds edge 1 again. Faces
    // 1, 2 and 3 each meet 0-1 as well.
    m.buildMeshTopology();
    ASSERT_EQ(m.edges[0].start, 0);
    EXPECT_EQ(m.edges[0].end, 0);  // the loop edge
    EXPECT_EQ(m.vertices[0].incidentEdges.front(), 0);
    // The loop edge has vertex 0 at both ends but is listed at that vertex only once.
    EXPECT_EQ(std::count(m.vertices[0].incidentEdges.begin(), m.vertices[0].incidentEdges.end(), 0), 1);
    const MeshEdge& e01 = m.edges[1];
    EXPECT_EQ(e01.start, 0);
    EXPECT_EQ(e01.end, 1);
    EXPECT_EQ(e01.face0, 0);
    EXPECT_EQ(e01.face1, 3);  // faces 1, 2, 3 each replaced the one before
    EXPECT_EQ(m.faces[0].neighbours[1], 3);
    for (const MeshVertex& v : m.vertices) {
        auto faces = v.incidentFaces;
        std::sort(faces.begin(), faces.end());
        // No vertex lists a face twice, even face 0, which touches vertex 0 at two corners.
        EXPECT_EQ(std::adjacent_find(faces.begin(), faces.end()), faces.end());
    }
}

TEST(BodyMeshTopology, ManyEdgesOnFewVerticesAreFoundAgain) {
    // 300 faces on 40 vertices: every vertex has far more edges than its list keeps
    // inline; edges must still be found again and numbered in order of first use.
    std::vector<Vec3> points(40);
    std::vector<testkit::Tri> tris;
    unsigned seed = 7;
    // A fixed seed keeps the 300 triangles the same on every run. The high bits of the state are
    // taken modulo 40 to pick a vertex.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, static_cast<std::int32_t>((seed >> 16) % 40); };
    while (tris.size() < 300) {
        const std::int32_t a = next(), b = next(), c = next();
        // Triangles with a repeated corner are skipped, so no loop edges appear and the oracle
        // stays a plain pair scan.
        if (a != b && b != c && a != c) tris.push_back({a, b, c});
    }
    BodyMesh m = makeMesh(points, tris);
    m.buildMeshTopology();

    // Oracle: a plain scan over the faces.
    std::map<std::pair<int, int>, int> index;
    std::vector<std::tuple<int, int, int, int>> expected;  // start, end, face0, face1
    for (std::size_t f = 0; f < tris.size(); ++f) {
        const int c[3] = {tris[f].a, tris[f].b, tris[f].c};
        for (int i = 0; i < 3; ++i) {
            const int a = c[i], b = c[(i + 1) % 3];
            auto [it, fresh] = index.emplace(std::make_pair(std::min(a, b), std::max(a, b)), int(expected.size()));
            if (fresh) {
                // First use fixes the edge's direction from that face and sets face0. The new
                // edge's number is the count of edges so far.
                expected.emplace_back(a, b, int(f), -1);
            } else {
                // Every later use overwrites face1, matching the replacement rule the
                // overfull-edge test shows.
                std::get<3>(expected[static_cast<std::size_t>(it->second)]) = int(f);
            }
            EXPECT_EQ(m.faces[f].edges[i], it->second);
        }
    }
    // More than 512 edges on 40 vertices gives an average of 2 x 512 / 40 = 25.6 edges per vertex.
    ASSERT_GT(expected.size(), 512u);  // about 26 edges at every vertex
    ASSERT_EQ(m.edges.size(), expected.size());
    for (std::size_t e = 0; e < expected.size(); ++e) {
        const MeshEdge& got = m.edges[e];
        EXPECT_EQ(std::make_tuple(got.start, got.end, got.face0, got.face1), expected[e]) << e;
    }
}

TEST(BodyMeshTopology, ConcurrentBuildsShareNoState) {
    // Cross-sections build meshes on a worker thread while the UI thread builds others.
    std::vector<BodyMesh> meshes;
    for (int k = 0; k < 4; ++k) meshes.push_back(makeTorus(30 + 7 * k, 20 + 3 * k));
    std::vector<Links> expected;
    // Taken by value so the copies are built and the meshes in the vector stay unbuilt for the
    // threads.
    for (BodyMesh m : meshes) {
        m.buildMeshTopology();
        expected.push_back(linksOf(m));
    }
    std::vector<std::thread> threads;
    for (auto& m : meshes) {
        threads.emplace_back([&m] {
            // Five rebuilds per thread, each on its own mesh. Matching the single-threaded result
            // shows the builds do not disturb one another through shared scratch data.
            for (int round = 0; round < 5; ++round) m.buildMeshTopology();
        });
    }
    for (auto& t : threads) t.join();
    for (std::size_t k = 0; k < meshes.size(); ++k) EXPECT_TRUE(linksOf(meshes[k]) == expected[k]) << k;
}

// Clearing frees all three arrays (capacity 0) and resets the measure and boundary flags, but
// keeps the bounds and the piece count.
TEST(BodyMeshLifetime, ClearKeepsBoundsAndPieceCount) {
    BodyMesh m = makeBox({0, 0, 0}, {1, 2, 3});
    m.buildMeshTopology();
    m.getMeshBounds();
    m.labelConnectedParts();
    m.computeAverageEdgeLength();
    m.computeFaceAreas();
    m.classifyFacesByBoundary();
    m.clearBodyMesh();
    EXPECT_TRUE(m.vertices.empty() && m.edges.empty() && m.faces.empty());
    EXPECT_EQ(m.vertices.capacity(), 0u);
    EXPECT_TRUE(m.boundsValid);
    expectBox(m.bounds, {0, 0, 0}, {1, 2, 3});
    EXPECT_EQ(m.pieceCount, 1);
    EXPECT_FALSE(m.meanEdgeLengthValid || m.boundaryMarked || m.boundaryClassesDone || m.faceAreasValid);
}

TEST(BodyMeshLifetime, RefilledMeshReportsItsNewData) {
    // The old box's bounds, piece count and measures must not survive a refill.
    auto used = [] {
        BodyMesh m = makeBox({0, 0, 0}, {1, 1, 1});
        m.buildMeshTopology();
        m.getMeshBounds();
        m.labelConnectedParts();
        m.computeAverageEdgeLength();
        m.computeFaceAreas();
        m.markBoundaryEdges();
        return m;
    };
    BodyMesh twoBoxes = makeBox({5, 5, 5}, {6, 7, 9});
    {
        BodyMesh second = makeBox({20, 0, 0}, {21, 1, 1});
        // The second box's corners are shifted by the first box's vertex count, so they index its
        // own appended vertices.
        const auto offset = static_cast<std::int32_t>(twoBoxes.vertices.size());
        twoBoxes.vertices.insert(twoBoxes.vertices.end(), second.vertices.begin(), second.vertices.end());
        for (MeshFace f : second.faces) {
            for (auto& c : f.vertices) c += offset;
            twoBoxes.faces.push_back(f);
        }
        twoBoxes.buildMeshTopology();
        twoBoxes.labelConnectedParts();
    }

    {
        SCOPED_TRACE("clear, refill, build topology");
        BodyMesh m = used();
        // After this clear m still has valid bounds and a piece count of 1 from used(), so the
        // checks below show that the refill path resets them.
        m.clearBodyMesh();
        BodyMesh fresh = makeBox({-2, -3, -4}, {2, 3, 4});
        m.vertices = fresh.vertices;
        m.faces = fresh.faces;
        m.buildMeshTopology();
        // Building topology resets the bounds flag and the piece count kept through the clear, so
        // the old unit box is not reported.
        EXPECT_FALSE(m.boundsValid);
        expectBox(m.getMeshBounds(), {-2, -3, -4}, {2, 3, 4});
        EXPECT_EQ(m.pieceCount, -1);
        EXPECT_FALSE(m.meanEdgeLengthValid || m.faceAreasValid || m.boundaryMarked);
        m.computeFaceAreas();
        // The box spans 4 in x and 6 in y, so a triangle covering half of that rectangle has area
        // 0.5 x 4 x 6 = 12.
        EXPECT_FLOAT_EQ(m.faces[0].area, 0.5f * 4 * 6);  // bottom half of a 4 x 6 rectangle
    }
    {
        SCOPED_TRACE("extract a piece into a used mesh");
        BodyMesh m = used();
        m.clearBodyMesh();
        // The target held a piece count of 1 from used(). Extracting must reset it and must report
        // bounds taken only from the first box.
        twoBoxes.extractPiece(0, m);
        expectBox(m.getMeshBounds(), {5, 5, 5}, {6, 7, 9});
        EXPECT_EQ(m.pieceCount, -1);
        // Counting again gives the new mesh's own single piece.
        EXPECT_EQ(m.labelConnectedParts(), 1);
    }
    {
        SCOPED_TRACE("direct call");
        BodyMesh m = used();
        // Resets all five flags and sets the piece count back to -1 without touching the geometry.
        m.invalidateDerivedData();
        EXPECT_FALSE(m.boundsValid || m.meanEdgeLengthValid || m.boundaryMarked || m.boundaryClassesDone ||
                     m.faceAreasValid);
        EXPECT_EQ(m.pieceCount, -1);
    }
}

TEST(BodyMeshLifetime, CopiesKeepEveryFlag) {
    BodyMesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    m.buildMeshTopology();
    m.markBoundaryEdges();
    m.getMeshBounds();
    m.meanEdgeLength = 2.5f;
    m.meanEdgeLengthValid = true;
    // A copy must trust its copied boundary flag: bits cleared by hand stay cleared.
    m.edges[0].flags = 0;
    BodyMesh copied(m);
    BodyMesh assigned;
    assigned.assignBodyMesh(m);
    for (BodyMesh* c : {&copied, &assigned}) {
        EXPECT_TRUE(c->boundaryMarked && c->boundsValid && c->meanEdgeLengthValid);
        EXPECT_EQ(c->meanEdgeLength, 2.5f);
        expectBox(c->bounds, {0, 0, 0}, {1, 1, 0});
        c->markBoundaryEdges();
        EXPECT_EQ(c->edges[0].flags, 0u);
        // Edge 1 still carries the boundary bit from before the copy, since every edge of a lone
        // triangle has only one face.
        EXPECT_EQ(c->edges[1].flags, kMeshBoundaryBit);
        EXPECT_TRUE(linksOf(*c) == linksOf(m));
    }
}

// A box whose top is a fan around a centre point; pushing that point through the floor folds
// the top through the bottom while every edge stays shared by two faces.
BodyMesh boxWithFanTop(const Vec3& centre) {
    BodyMesh box = makeBox({0, 0, 0}, {2, 2, 1});
    // Removes faces 2 and 3 of makeBox, which are taken as the top here. The top ring 4 to 7 is
    // then closed by a fan around the new vertex 8.
    box.faces.erase(box.faces.begin() + 2, box.faces.begin() + 4);
    box.vertices.emplace_back();
    box.vertices.back().position = centre;
    // Each fan triangle runs along one top ring edge and ends at the centre vertex 8.
    for (auto [a, b] : {std::pair{4, 5}, {5, 6}, {6, 7}, {7, 4}}) {
        MeshFace f;
        f.vertices[0] = a;
        f.vertices[1] = b;
        f.vertices[2] = 8;
        box.faces.push_back(f);
    }
    return box;
}

TEST(MeshAudit, FindsFacesPassingThroughEachOther) {
    struct Case {
        const char* name;
        BodyMesh mesh;
        int shells;
        bool crosses;
    };
    const Case cases[] = {
        {"boxes overlapping", joinMeshes({makeBox({0, 0, 0}, {2, 2, 2}), makeBox({1, 0.7f, 0.4f}, {3, 2.7f, 2.4f})}), 2,
         true},
        {"top folded through the floor", boxWithFanTop({1.1f, 0.8f, -0.5f}), 1, true},
        {"same box, top lifted", boxWithFanTop({1.1f, 0.8f, 1.5f}), 1, false},
        {"boxes face to face", joinMeshes({makeBox({0, 0, 0}, {1, 1, 1}), makeBox({1, 0, 0}, {2, 1, 1})}), 2, false},
        {"small box standing on a big one",
         joinMeshes({makeBox({0, 0, 0}, {2, 2, 1}), makeBox({0.5f, 0.3f, 1}, {1.5f, 1.2f, 3})}), 2, false},
        {"boxes touching along an edge line",
         joinMeshes({makeBox({0, 0, 0}, {1, 1, 1}), makeBox({1, 1, 0.2f}, {2, 2, 0.8f})}), 2, false},
        {"notched block", makeNotchedBlock(), 1, false},
        {"torus", makeTorus(48, 16), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shell count is given per case so that only the crossing finding decides ok.
        const auto r = auditClosedBody(c.mesh, testkit::ClosedBodyExpectation().withShells(c.shells));
        EXPECT_EQ(r.crossings.pairs > 0, c.crosses) << r;
        EXPECT_EQ(r.message.find("pass through each other") != std::string::npos, c.crosses) << r;
        if (c.crosses) {
            EXPECT_FALSE(r.ok);
            ASSERT_FALSE(r.crossings.deepest.empty());
            EXPECT_GT(r.crossings.worstDepth, 0.1);
            // The deepest list starts with the worst pair, so its first depth equals worstDepth.
            EXPECT_EQ(r.crossings.deepest.front().depth, r.crossings.worstDepth);
        } else {
            EXPECT_TRUE(r.ok) << r;
        }
        // Turning the check off leaves the other findings alone.
        const auto off = auditClosedBody(c.mesh, testkit::ClosedBodyExpectation().withShells(c.shells).withoutCrossingCheck());
        EXPECT_EQ(off.crossings.pairs, 0u);
        EXPECT_EQ(off.message.find("pass through"), std::string::npos) << off;
    }
}

TEST(MeshAudit, MeasuresHowFarFacesCross) {
    // A wall reaching 0.005 mm below the floor it stands on: its vertical edges pass through
    // the floor's top, and the floor's diagonal passes through its side just above its foot.
    const BodyMesh wall = joinMeshes({makeBox({0, 0, 0}, {2, 2, 1}), makeBox({0.5f, 0.3f, 0.995f}, {1.5f, 1.2f, 3})});
    // The second argument limits the deepest list to three entries.
    const auto r = findCrossingFaces(wall, 3);
    EXPECT_GT(r.pairs, 0u);
    // The wall's foot is at z 0.995 under a floor top at z 1, so the depth is 1 - 0.995 = 0.005.
    EXPECT_NEAR(r.worstDepth, 0.005, 1e-6) << r;
    ASSERT_EQ(r.deepest.size(), 3u);
    for (const auto& p : r.deepest) {
        // Each pair is reported with the lower face index first.
        EXPECT_LT(p.faceA, p.faceB);
        EXPECT_NEAR(p.at.z, 1.0f, 0.006f) << r;
    }

    // Single triangles: a floor (0,0,0) (2,0,0) (0,2,0) against a second face.
    const Vec3 a{0, 0, 0}, b{2, 0, 0}, c{0, 2, 0};
    struct Pair {
        const char* name;
        Vec3 d, e, f;
        double depth;  // < 0: no crossing
    };
    const Pair pairs[] = {
        {"edge through the inside", {0.5f, 0.5f, -0.25f}, {0.5f, 0.5f, 1}, {3, 3, 3}, 0.25},
        {"edge through a side", {1, 1, -1}, {1, 1, 1}, {3, 3, 3}, -1},
        {"edge through a corner", {2, 0, -1}, {2, 0, 1}, {3, 3, 3}, -1},
        {"edge ends on the face", {0.5f, 0.5f, 0}, {0.5f, 0.5f, 1}, {3, 3, 3}, -1},
        {"lying on the face", {0.2f, 0.2f, 0}, {1, 0.2f, 0}, {0.2f, 1, 0}, -1},
        {"one common corner, far edge through", {0, 0, 0}, {0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, 0.5},
        {"one common corner, far edge under", {0, 0, 0}, {0.5f, 0.5f, -1}, {0.5f, 0.4f, -2}, -1},
        {"one common corner, far edge meets the face", {0, 0, 0}, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 1}, -1},
        {"common side, folded flat", {2, 0, 0}, {0, 2, 0}, {0.5f, 0.5f, 0}, -1},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        // Both face orders are run, so the result must not depend on which triangle is face 0.
        for (bool swapped : {false, true}) {
            const std::vector<Vec3> corners = swapped ? std::vector<Vec3>{p.d, p.e, p.f, a, b, c}
                                                      : std::vector<Vec3>{a, b, c, p.d, p.e, p.f};
            const auto r = findCrossingFaces(makeMesh(corners, {{0, 1, 2}, {3, 4, 5}}));
            EXPECT_EQ(r.pairs, p.depth < 0 ? 0u : 1u) << r;
            if (p.depth >= 0) {
                EXPECT_NEAR(r.worstDepth, p.depth, 1e-6) << r;
            }
        }
    }
}

TEST(MeshAudit, CatchesBrokenBodiesAndLinks) {
    {
        BodyMesh flipped = makeTetrahedron();
        // Reversing every face turns the signed volume negative, and the message names the volume.
        flipped.flipFaceWinding();
        const auto r = auditClosedBody(flipped);
        EXPECT_FALSE(r.ok);
        EXPECT_LT(r.volume, 0.0);
        EXPECT_NE(r.message.find("volume"), std::string::npos) << r;
    }
    {
        BodyMesh oneTurned = makeBox({0, 0, 0}, {1, 1, 1});
        // Swapping two corners reverses just this one face, so it disagrees with its neighbours
        // across shared edges.
        std::swap(oneTurned.faces[3].vertices[1], oneTurned.faces[3].vertices[2]);
        const auto r = auditClosedBody(oneTurned);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find("orientation"), std::string::npos) << r;
    }
    {
        BodyMesh open = makeBox({0, 0, 0}, {1, 1, 1});
        // Dropping one face leaves three edges with a single face, so the body is reported as
        // open.
        open.faces.pop_back();
        const auto r = auditClosedBody(open);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find("open"), std::string::npos) << r;
    }
    {
        BodyMesh twoShells = makeBox({0, 0, 0}, {1, 1, 1});
        BodyMesh other = makeTetrahedron();
        for (MeshFace f : other.faces) {
            // The box has 8 vertices, so the tetrahedron's corners are shifted by 8 before its
            // vertices are appended.
            for (auto& c : f.vertices) c += 8;
            twoShells.faces.push_back(f);
        }
        twoShells.vertices.insert(twoShells.vertices.end(), other.vertices.begin(), other.vertices.end());
        EXPECT_TRUE(auditClosedBody(twoShells, testkit::ClosedBodyExpectation().withShells(2)).ok);
        // Both shells top out at z 1, so an expected highest z of 2 is reported alongside the
        // shell count.
        const auto r = auditClosedBody(twoShells, testkit::ClosedBodyExpectation().withShells(1).withMaxZ(2.0f));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.shells, 2);
        EXPECT_NE(r.message.find("shells 2, expected 1"), std::string::npos) << r;
        EXPECT_NE(r.message.find("highest z"), std::string::npos) << r;
    }
    {
        BodyMesh links = makeBox({0, 0, 0}, {1, 1, 1});
        links.buildMeshTopology();
        BodyMesh badNeighbour = links;
        // Each broken copy changes a single link of a sound box, and the topology audit must catch
        // each kind: a wrong neighbour, an extra incident face, and an edge whose direction is
        // reversed.
        badNeighbour.faces[0].neighbours[0] = 5;
        BodyMesh badIncident = links;
        badIncident.vertices[2].incidentFaces.push_back(11);
        BodyMesh badEdge = links;
        std::swap(badEdge.edges[0].start, badEdge.edges[0].end);
        for (const BodyMesh* b : {&badNeighbour, &badIncident, &badEdge}) {
            const auto r = auditTopology(*b);
            EXPECT_FALSE(r.ok) << r;
        }
    }
}

// Point insertion on edges and the local re-linking after it. Every edit is checked with
// the independent topology audit, and every split against the areas and windings of the
// faces it came from.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geometry/body_mesh.h"
#include "geometry/triangulate.h"
#include "testkit/mesh_audit.h"
#include "testkit/mesh_shapes.h"

namespace qv {
namespace {

using testkit::auditTopology;
using testkit::makeMesh;
using testkit::TopologyExpectation;

// Passed to auditTopology, it lets the audit accept edges left without faces; the strict default
// rejects them, as the unmarked-edge test shows.
constexpr TopologyExpectation kOrphansAllowed{true};

// Signed area in the xy plane; positive for counter-clockwise faces.
double signedArea(const BodyMesh& m, std::int32_t f) {
    // Half the z component of (b - a) x (c - a), with z ignored and the differences widened to
    // double first. For example, (0, 0), (1, 0), (1, 1) gives 0.5 * (1 * 1 - 1 * 0) = 0.5.
    const auto& v = m.faces[static_cast<std::size_t>(f)].vertices;
    const Vec3 a = m.vertices[static_cast<std::size_t>(v[0])].position;
    const Vec3 b = m.vertices[static_cast<std::size_t>(v[1])].position;
    const Vec3 c = m.vertices[static_cast<std::size_t>(v[2])].position;
    return 0.5 * (double(b.x - a.x) * double(c.y - a.y) - double(c.x - a.x) * double(b.y - a.y));
}

double totalArea(const BodyMesh& m) {
    double sum = 0.0;
    // A turned-over face subtracts its area, so the sum also catches a flip that a face count
    // would miss.
    for (std::size_t f = 0; f < m.faces.size(); ++f) sum += signedArea(m, static_cast<std::int32_t>(f));
    return sum;
}

// Every face keeps the counter-clockwise winding and a face normal pointing up.
void expectAllFacesUp(const BodyMesh& m, const std::string& label) {
    for (std::size_t f = 0; f < m.faces.size(); ++f) {
        EXPECT_GT(signedArea(m, static_cast<std::int32_t>(f)), 0.0) << label << ": face " << f << " turned over";
        // Stored normals must follow the split: a face with the right winding but a flipped normal
        // still fails here.
        EXPECT_GT(m.faces[f].normal.z, 0.5f) << label << ": normal of face " << f;
    }
}

// Two triangles on the unit square sharing the diagonal 0-2.
BodyMesh twoTriangles() {
    // Both faces are counter-clockwise with area 0.5, and the shared diagonal has a face on each
    // side.
    BodyMesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    m.buildMeshTopology();
    return m;
}

TEST(EdgeInsertion, SharedEdgeSplitWithMarkReusesTheEdgeAndLinksBothSides) {
    BodyMesh m = twoTriangles();
    const std::int32_t diagonal = m.findEdgeBetween(0, 2);
    const MeshEdge before = m.edges[static_cast<std::size_t>(diagonal)];
    // With the mark bit set, the diagonal is expected to be split in place rather than left
    // behind.
    m.edges[static_cast<std::size_t>(diagonal)].flags |= kMeshMarkBit;
    std::vector<std::int32_t> out;
    ASSERT_TRUE(m.insertEdgePoints(out, {diagonal}, {Vec3(0.5f, 0.5f, 0.0f)}));

    ASSERT_EQ(m.faces.size(), 4u);
    EXPECT_EQ(out.size(), 4u);
    // The new point takes the next free vertex index after the four corners.
    const std::int32_t mid = 4;
    const MeshEdge& half = m.edges[static_cast<std::size_t>(diagonal)];
    // The diagonal's own index now holds the first half, from its start to the new point; the
    // second half is a separate edge.
    EXPECT_EQ(half.start, before.start);
    EXPECT_EQ(half.end, mid);
    EXPECT_GE(m.findEdgeBetween(mid, before.end), 0);
    for (std::int32_t corner : {1, 3}) {
        const std::int32_t spoke = m.findEdgeBetween(mid, corner);
        ASSERT_GE(spoke, 0);
        // face1 being set means the spoke has a face on each side, since both triangles were split
        // across it.
        EXPECT_GE(m.edges[static_cast<std::size_t>(spoke)].face1, 0) << "spoke to corner " << corner;
    }
    const auto topo = auditTopology(m);
    EXPECT_TRUE(topo.ok) << topo;
    EXPECT_NEAR(totalArea(m), 1.0, 1e-6);
    expectAllFacesUp(m, "marked diagonal");
}

TEST(EdgeInsertion, UnmarkedEdgeIsLeftWithoutFacesAndCompactsAway) {
    BodyMesh m = twoTriangles();
    const std::int32_t diagonal = m.findEdgeBetween(0, 2);
    std::vector<std::int32_t> out;
    ASSERT_TRUE(m.insertEdgePoints(out, {diagonal}, {Vec3(0.5f, 0.5f, 0.0f)}));

    const MeshEdge& old = m.edges[static_cast<std::size_t>(diagonal)];
    // Without the mark, the old diagonal stays in the list with no faces, and two new half edges
    // take its place.
    EXPECT_EQ(old.face0, -1);
    EXPECT_EQ(old.face1, -1);
    EXPECT_GE(m.findEdgeBetween(0, 4), 0);
    EXPECT_GE(m.findEdgeBetween(4, 2), 0);
    EXPECT_FALSE(auditTopology(m).ok) << "the strict audit must see the faceless edge";
    const auto loose = auditTopology(m, kOrphansAllowed);
    EXPECT_TRUE(loose.ok) << loose;

    std::vector<std::vector<std::int32_t>> loops, edgeLoops;
    // Tracing finds a single loop of the four outer sides, because the split diagonal is interior.
    ASSERT_TRUE(m.traceBoundaryLoops(loops, edgeLoops));
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(edgeLoops[0].size(), 4u);
    const auto strict = auditTopology(m);
    EXPECT_TRUE(strict.ok) << "tracing loops compacts the faceless edge away\n" << strict;
}

TEST(EdgeInsertion, OpenEdgeSplitLeavesNoStaleNeighbour) {
    // Splitting the outer edge 0-1 turns face 0 (0, 1, 2) into (m, 2, 0), whose slot 2 is
    // now the open edge 0-m: the neighbour that slot held across 2-0 must not survive.
    BodyMesh m = twoTriangles();
    // Checks the precondition: before the split, face 0's slot 2 holds face 1, so a surviving
    // stale link would be caught.
    ASSERT_EQ(m.faces[0].neighbours[2], 1);
    std::vector<std::int32_t> out;
    ASSERT_TRUE(m.insertEdgePoints(out, {m.findEdgeBetween(0, 1)}, {Vec3(0.5f, 0.0f, 0.0f)}));
    const auto topo = auditTopology(m, kOrphansAllowed);
    EXPECT_TRUE(topo.ok) << topo;
}

TEST(EdgeInsertion, EmptyEdgeListChangesNothing) {
    BodyMesh m = twoTriangles();
    const BodyMesh before = m;
    std::vector<std::int32_t> out;
    // Empty lists return true, leave out empty and leave every count unchanged.
    EXPECT_TRUE(m.insertEdgePoints(out, {}, {}));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(m.vertices.size(), before.vertices.size());
    EXPECT_EQ(m.edges.size(), before.edges.size());
    EXPECT_EQ(m.faces.size(), before.faces.size());
}

TEST(EdgeInsertion, BadListsThrowBeforeChangingTheMesh) {
    BodyMesh m = twoTriangles();
    std::vector<std::int32_t> out;
    // Edge 99 is past the list, and two edges with one point are mismatched lists. Both throw
    // std::out_of_range, and the counts afterwards show that no vertex or face was added.
    EXPECT_THROW(m.insertEdgePoints(out, {99}, {Vec3()}), std::out_of_range);
    EXPECT_THROW(m.insertEdgePoints(out, {0, 1}, {Vec3()}), std::out_of_range);
    EXPECT_EQ(m.vertices.size(), 4u);
    EXPECT_EQ(m.faces.size(), 2u);
}

// One triangle split on every non-empty subset of its edges, each with points in the
// middle and off-centre (the two-edge case then cuts along either diagonal).
TEST(EdgeInsertion, EverySplitKeepsAreaWindingAndLinks) {
    // e01, e12 and e20 choose which edges of triangle (0, 1, 2) get a point; faces is the count
    // expected afterwards.
    struct Case {
        bool e01, e12, e20;
        std::size_t faces;
    };
    // Each split edge adds one face: one edge gives 2, two give 3 and three give 4.
    const Case cases[] = {{true, false, false, 2}, {false, true, false, 2}, {false, false, true, 2},
                          {true, true, false, 3},  {false, true, true, 3},  {true, false, true, 3},
                          {true, true, true, 4}};
    // The fraction of the way along each edge, measured from the first vertex named in add.
    for (const float at : {0.5f, 0.2f, 0.8f}) {
        for (const Case& c : cases) {
            // The triangle (0, 0), (4, 0), (1, 3) has area 0.5 * 4 * 3 = 6, which every split must
            // keep.
            BodyMesh m = makeMesh({{0, 0, 0}, {4, 0, 0}, {1, 3, 0}}, {{0, 1, 2}});
            m.buildMeshTopology();
            std::vector<std::int32_t> list;
            std::vector<Vec3> points;
            auto add = [&](std::int32_t a, std::int32_t b) {
                list.push_back(m.findEdgeBetween(a, b));
                const Vec3 pa = m.vertices[static_cast<std::size_t>(a)].position;
                const Vec3 pb = m.vertices[static_cast<std::size_t>(b)].position;
                // For edge 0-1 at 0.2 the point is (0.8, 0, 0); for edge 2-0 at 0.2 it is (0.8,
                // 2.4, 0).
                points.push_back(pa + (pb - pa) * at);
            };
            if (c.e01) add(0, 1);
            if (c.e12) add(1, 2);
            if (c.e20) add(2, 0);
            const std::string label = "split " + std::to_string(c.e01) + std::to_string(c.e12) +
                                      std::to_string(c.e20) + " at " + std::to_string(at);
            std::vector<std::int32_t> out;
            ASSERT_TRUE(m.insertEdgePoints(out, list, points));
            EXPECT_EQ(m.faces.size(), c.faces) << label;
            // out must list as many faces as the mesh now has, since all of them come from the one
            // triangle.
            EXPECT_EQ(out.size(), c.faces) << label;
            EXPECT_NEAR(totalArea(m), 6.0, 1e-5) << label;
            expectAllFacesUp(m, label);
            const auto topo = auditTopology(m, kOrphansAllowed);
            EXPECT_TRUE(topo.ok) << label << '\n' << topo;
        }
    }
}

TEST(EdgeInsertion, ThreeEdgeSplitHasTheMiddleFaceOfTheNewPoints) {
    BodyMesh m = makeMesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}});
    m.buildMeshTopology();
    std::vector<std::int32_t> out;
    // New vertices are numbered in list order: 3 on 0-1, 4 on 1-2 and 5 on 2-0.
    ASSERT_TRUE(m.insertEdgePoints(out, {m.findEdgeBetween(0, 1), m.findEdgeBetween(1, 2), m.findEdgeBetween(2, 0)},
                                   {Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)}));
    ASSERT_EQ(m.faces.size(), 4u);
    // Face 0 keeps its index and becomes the corner at vertex 0, with its two neighbouring new
    // points.
    EXPECT_EQ(m.faces[0].vertices[0], 0);
    EXPECT_EQ(m.faces[0].vertices[1], 3);
    EXPECT_EQ(m.faces[0].vertices[2], 5);
    // Face 2 is the middle triangle of the three new points, in counter-clockwise order.
    const auto& middle = m.faces[2].vertices;
    EXPECT_EQ(middle[0], 3);
    EXPECT_EQ(middle[1], 4);
    EXPECT_EQ(middle[2], 5);
}

TEST(EdgeInsertion, EqualDiagonalsCutFromTheFarCornerToTheFirstPoint) {
    // s = 0, t = 1, u = 2; d = 3 on s-t and e = 4 on u-s, both at mid-height.
    BodyMesh m = makeMesh({{0, 2, 0}, {-1, 0, 0}, {1, 0, 0}}, {{0, 1, 2}});
    m.buildMeshTopology();
    std::vector<std::int32_t> out;
    // d = (-0.5, 1) and e = (0.5, 1). The quad d, t, u, e has diagonals d-u and e-t, both of
    // length sqrt(1.5^2 + 1^2). With neither shorter, the cut runs along d-u.
    ASSERT_TRUE(m.insertEdgePoints(out, {m.findEdgeBetween(0, 1), m.findEdgeBetween(2, 0)},
                                   {Vec3(-0.5f, 1, 0), Vec3(0.5f, 1, 0)}));
    ASSERT_EQ(m.faces.size(), 3u);
    // The corner face (0, 3, 4) comes first, then the two halves of the quad on either side of the
    // cut 3-2.
    const std::int32_t expected[3][3] = {{0, 3, 4}, {3, 1, 2}, {4, 3, 2}};
    for (int f = 0; f < 3; ++f) {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(m.faces[static_cast<std::size_t>(f)].vertices[i], expected[f][i]) << f;
    }
}

// Rounds of random insertions into a triangulated frame, marked and unmarked edges
// mixed: after each round the links are sound, the area is kept and nothing turned over.
TEST(EdgeInsertion, RepeatedRandomInsertionsKeepTheMeshSound) {
    BodyMesh m;
    // A 10 x 10 square with a 4 x 4 hole whose corners run clockwise, triangulated with the cap
    // switches.
    const std::vector<Contour> frame = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{3, 3}, {3, 7}, {7, 7}, {7, 3}}};
    ASSERT_TRUE(triangulateContours(frame, m, kCapSwitches));
    // The area measured before any split is the reference for every round.
    const double area = totalArea(m);
    // A fixed seed repeats the same edges, marks and positions on every run.
    std::mt19937 rng(17);
    for (int round = 0; round < 12; ++round) {
        std::vector<std::int32_t> list;
        std::vector<Vec3> points;
        // Flags the edges already listed this round, so none is split twice in one call.
        std::vector<char> taken(m.edges.size(), 0);
        // Draws from all edges present at the round's start, including those added by earlier
        // rounds.
        std::uniform_int_distribution<std::size_t> pick(0, m.edges.size() - 1);
        // Points stay between 20% and 80% of the way along an edge, never at its ends.
        std::uniform_real_distribution<float> along(0.2f, 0.8f);
        for (int i = 0; i < 6; ++i) {
            const std::size_t e = pick(rng);
            const MeshEdge& edge = m.edges[e];
            // Skips a repeat, and any edge left faceless by an earlier unmarked split; such a draw
            // just makes the list shorter.
            if (taken[e] || (edge.face0 < 0 && edge.face1 < 0)) continue;
            taken[e] = 1;
            // About half the chosen edges get the mark, so split-in-place edges and left-behind
            // edges mix.
            if (rng() % 2) m.edges[e].flags |= kMeshMarkBit;
            const Vec3 a = m.vertices[static_cast<std::size_t>(edge.start)].position;
            const Vec3 b = m.vertices[static_cast<std::size_t>(edge.end)].position;
            list.push_back(static_cast<std::int32_t>(e));
            points.push_back(a + (b - a) * along(rng));
        }
        std::vector<std::int32_t> out;
        ASSERT_TRUE(m.insertEdgePoints(out, list, points));
        // Marks are cleared after each round, so the next round chooses its marks afresh.
        for (MeshEdge& e : m.edges) e.flags &= ~kMeshMarkBit;
        const std::string label = "round " + std::to_string(round);
        const auto topo = auditTopology(m, kOrphansAllowed);
        ASSERT_TRUE(topo.ok) << label << '\n' << topo;
        EXPECT_NEAR(totalArea(m), area, 1e-3) << label;
        expectAllFacesUp(m, label);
    }
    std::vector<std::vector<std::int32_t>> loops, edgeLoops;
    ASSERT_TRUE(m.traceBoundaryLoops(loops, edgeLoops));
    // The outer boundary and the hole still give two loops after twelve rounds of splits on them.
    EXPECT_EQ(loops.size(), 2u);
    const auto strict = auditTopology(m);
    // Once tracing has compacted the faceless edges, the strict audit must pass too.
    EXPECT_TRUE(strict.ok) << strict;
}

}  // namespace
}  // namespace qv

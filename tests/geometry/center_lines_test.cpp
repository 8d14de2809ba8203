// Centre lines of flat caps. Triangle chooses the diagonals, so these tests look at the
// structure (how many branches, which ends are tips or junction centroids), never at the
// exact faces a branch crosses.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/center_lines.h"
#include "geometry/triangulate.h"
#include "testkit/mesh_shapes.h"

namespace qv {
namespace {

constexpr float kTol = 1e-4f;

bool samePoint(const Vec3& a, const Vec3& b) { return absFloat(a.x - b.x) < kTol && absFloat(a.y - b.y) < kTol; }

// An outline vertex of the cap, by position.
bool isOutlineVertex(const BodyMesh& m, const Vec3& p) {
    for (const MeshVertex& v : m.vertices) {
        if (samePoint(v.position, p)) return true;
    }
    return false;
}

// Points from a to b, every step millimetres, a included, b left out.
void addSide(Contour& c, Vec2 a, Vec2 b, float step) {
    const float len = std::hypot(b.x - a.x, b.y - a.y);
    const int n = std::max(1, static_cast<int>(std::round(len / step)));
    for (int i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        c.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
    }
}

// A straight stroke 2 mm wide from (x, 0) to (x + length, 0), its long sides in 2 mm steps.
Contour stroke(float x, float length) {
    Contour c;
    addSide(c, {x, -1}, {x + length, -1}, 2.0f);
    addSide(c, {x + length, -1}, {x + length, 1}, 2.0f);
    addSide(c, {x + length, 1}, {x, 1}, 2.0f);
    addSide(c, {x, 1}, {x, -1}, 2.0f);
    return c;
}

// Three arms of width 2 on the sides of an equilateral triangle of side 2 centred at the
// origin: the triangle is the one junction face.
Contour yShape(float armLength) {
    const float r = 2.0f / std::sqrt(3.0f);
    Vec2 corner[3];
    for (int i = 0; i < 3; ++i) {
        const float a = static_cast<float>(M_PI / 2 + i * 2 * M_PI / 3);
        corner[i] = {r * std::cos(a), r * std::sin(a)};
    }
    Contour c;
    for (int i = 0; i < 3; ++i) {
        const Vec2 p = corner[i], q = corner[(i + 1) % 3];
        // Outward normal of side p-q of a counter-clockwise triangle.
        const float dx = q.x - p.x, dy = q.y - p.y, len = std::hypot(dx, dy);
        const Vec2 n{dy / len * armLength, -dx / len * armLength};
        addSide(c, p, {p.x + n.x, p.y + n.y}, 2.0f);
        addSide(c, {p.x + n.x, p.y + n.y}, {q.x + n.x, q.y + n.y}, 2.0f);
        addSide(c, {q.x + n.x, q.y + n.y}, q, 2.0f);
    }
    return c;
}

BodyMesh cap(const std::vector<Contour>& contours) {
    BodyMesh m;
    EXPECT_TRUE(triangulateContours(contours, m, kCapSwitches));
    return m;
}

void expectParallelLists(const CenterLineBranch& b) {
    EXPECT_EQ(b.crossingPoints.size(), b.crossedEdges.size());
    EXPECT_EQ(b.crossingFaces.size(), b.crossedEdges.size());
    EXPECT_FALSE(b.crossedEdges.empty());
}

TEST(CenterLines, OneStrokeGivesOneBranchFromTipToTip) {
    BodyMesh m = cap({stroke(0, 20)});
    std::vector<CenterLineBranch> branches;
    extractCenterLines(m, branches);
    ASSERT_EQ(branches.size(), 1u);
    const CenterLineBranch& b = branches[0];
    expectParallelLists(b);
    EXPECT_EQ(m.faces[static_cast<std::size_t>(b.startFace)].boundaryClass, 0);
    EXPECT_EQ(m.faces[static_cast<std::size_t>(b.endFace)].boundaryClass, 0);
    EXPECT_TRUE(isOutlineVertex(m, b.startPoint));
    EXPECT_TRUE(isOutlineVertex(m, b.endPoint));
    // Tip to tip: the ends sit at the two stroke ends, and every crossing point is the
    // midpoint of a crossed edge, on the centre line y = 0 of this stroke.
    EXPECT_NEAR(std::fabs(b.startPoint.x - b.endPoint.x), 20.0f, kTol);
    for (std::size_t i = 0; i < b.crossedEdges.size(); ++i) {
        EXPECT_TRUE(samePoint(b.crossingPoints[i], m.edgeMidpoint(b.crossedEdges[i]))) << i;
        EXPECT_NEAR(b.crossingPoints[i].y, 0.0f, kTol) << i;
    }
}

TEST(CenterLines, YGivesThreeBranchesFromTheJunctionCentroid) {
    BodyMesh m = cap({yShape(6.0f)});
    std::vector<CenterLineBranch> branches;
    extractCenterLines(m, branches);
    std::vector<std::int32_t> junctions;
    collectJunctionFaces(m, junctions);
    ASSERT_EQ(junctions.size(), 1u);
    ASSERT_EQ(branches.size(), 3u);
    for (const CenterLineBranch& b : branches) {
        expectParallelLists(b);
        EXPECT_EQ(b.startFace, junctions[0]);
        EXPECT_TRUE(samePoint(b.startPoint, m.faceCentroid(junctions[0])));
        ASSERT_GE(b.endFace, 0);
        EXPECT_EQ(m.faces[static_cast<std::size_t>(b.endFace)].boundaryClass, 0);
        EXPECT_TRUE(isOutlineVertex(m, b.endPoint));
    }
}

TEST(CenterLines, RingGivesOneBranchRoundToTheStartFace) {
    BodyMesh m = cap({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{1, 1}, {1, 9}, {9, 9}, {9, 1}}});
    std::vector<CenterLineBranch> branches;
    extractCenterLines(m, branches);
    ASSERT_EQ(branches.size(), 1u);
    const CenterLineBranch& b = branches[0];
    expectParallelLists(b);
    EXPECT_EQ(b.startFace, 0);
    EXPECT_TRUE(samePoint(b.startPoint, m.faceCentroid(0)));
    EXPECT_EQ(b.endFace, -1);
    EXPECT_TRUE(samePoint(b.endPoint, Vec3()));
    // Once round: every face crossed once, the last crossing on an edge of the start face.
    EXPECT_EQ(b.crossedEdges.size(), m.faces.size());
    const auto& startEdges = m.faces[0].edges;
    EXPECT_TRUE(std::find(std::begin(startEdges), std::end(startEdges), b.crossedEdges.back()) != std::end(startEdges));
}

TEST(CenterLines, TwoSeparateStrokesGiveFragmentsFromStripFaces) {
    // Four tips: no tip-to-tip walk; each stroke is walked from its first strip face to
    // the tip the walk reaches, which leaves the rest of the stroke out.
    BodyMesh m = cap({stroke(0, 12), stroke(20, 12)});
    std::vector<CenterLineBranch> branches;
    extractCenterLines(m, branches);
    ASSERT_FALSE(branches.empty());
    for (const CenterLineBranch& b : branches) {
        expectParallelLists(b);
        EXPECT_EQ(m.faces[static_cast<std::size_t>(b.startFace)].boundaryClass, 1);
        ASSERT_GE(b.endFace, 0);
        EXPECT_EQ(m.faces[static_cast<std::size_t>(b.endFace)].boundaryClass, 0);
    }
}

// A junction face with three tip faces round it (faces 0-3), then a lone triangle (face 4)
// with three open edges, which counts as a junction too and is walked last.
BodyMesh starWithLoneTriangle() {
    BodyMesh m = testkit::makeMesh({{0, 0, 0}, {2, 0, 0}, {1, 1.7f, 0}, {1, -1.7f, 0}, {2.7f, 1.4f, 0},
                                    {-0.7f, 1.4f, 0}, {10, 0, 0}, {11, 0, 0}, {10, 1, 0}},
                                   {{0, 1, 2}, {1, 0, 3}, {2, 1, 4}, {0, 2, 5}, {6, 7, 8}});
    m.buildMeshTopology();
    return m;
}

TEST(CenterLines, LoneTriangleDropsOnlyItsOwnBranch) {
    BodyMesh m = starWithLoneTriangle();
    std::vector<CenterLineBranch> branches;
    extractCenterLines(m, branches);
    ASSERT_EQ(branches.size(), 3u) << "the star's branches must survive the lone triangle";
    for (const CenterLineBranch& b : branches) {
        EXPECT_EQ(b.startFace, 0);
        EXPECT_NE(b.endFace, 4);
    }
}

TEST(CenterLines, WalksIgnoreFacesOutsideTheMesh) {
    BodyMesh m = starWithLoneTriangle();
    m.classifyFacesByBoundary();
    std::vector<CenterLineBranch> branches(1);
    walkFromJunction(m, 5, branches);
    walkFromJunction(m, -1, branches);
    walkBetweenTips(m, 1, 99, branches);
    walkStripLoop(m, 5, branches);
    EXPECT_EQ(branches.size(), 1u);
}

}  // namespace
}  // namespace qv

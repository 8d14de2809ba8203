#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/triangulate.h"
#include "testkit/mesh_audit.h"
#include "testkit/mesh_shapes.h"

namespace qv {
namespace {

const Contour kOutline = {{0, 0}, {10, 0}, {10, 8}, {0, 8}};
const Contour kHole = {{3, 2}, {3, 6}, {6, 6}, {6, 2}};  // clockwise

// A wall strip along a closed contour from z = 0 to z = h, facing to the right of the
// contour's direction (outwards for an outer contour, into the hole for a hole).
BodyMesh wallStrip(const Contour& ring, float h) {
    std::vector<Vec3> pos;
    std::vector<testkit::Tri> tris;
    const int n = static_cast<int>(ring.size());
    for (const Vec2& p : ring) pos.emplace_back(p.x, p.y, 0.0f);
    for (const Vec2& p : ring) pos.emplace_back(p.x, p.y, h);
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        tris.push_back({i, j, n + j});
        tris.push_back({i, n + j, n + i});
    }
    BodyMesh m = testkit::makeMesh(pos, tris);
    m.buildMeshTopology();
    return m;
}

BodyMesh cap(const std::vector<Contour>& contours, float z, bool facingDown) {
    BodyMesh m;
    EXPECT_TRUE(triangulateContours(contours, m, kCapSwitches));
    if (facingDown) m.flipFaceWinding();
    m.setVerticesZAndColor(z, 1, 1, 1, 1);
    m.buildMeshTopology();
    return m;
}

TEST(MergeMeshes, CapsAndWallsWeldIntoAClosedBody) {
    const float h = 5.0f;
    BodyMesh bottom = cap({kOutline, kHole}, 0.0f, true);
    BodyMesh top = cap({kOutline, kHole}, h, false);
    BodyMesh outer = wallStrip(kOutline, h);
    BodyMesh inner = wallStrip(kHole, h);
    BodyMesh out;
    mergeMeshes(out, {&bottom, nullptr, &outer, &top, &inner});
    EXPECT_EQ(out.vertices.size(), 16u);  // every ring vertex once
    EXPECT_EQ(out.faces.size(), bottom.faces.size() + top.faces.size() + outer.faces.size() + inner.faces.size());
    const auto body = testkit::auditClosedBody(out, 1, 0.0f, h);
    EXPECT_TRUE(body.ok) << body.message;
    EXPECT_NEAR(body.volume, (80.0 - 12.0) * h, 1e-3);
    const auto topo = testkit::auditTopology(out);
    EXPECT_TRUE(topo.ok) << topo.message;
    EXPECT_TRUE(out.boundaryMarked);
    for (const MeshEdge& e : out.edges) EXPECT_NE(e.face1, -1);
    // The sources' labels served as scratch space.
    for (const MeshVertex& v : bottom.vertices) EXPECT_EQ(v.label, -1);  // all on the boundary
}

TEST(MergeMeshes, RingsOneBitApartAreNotWelded) {
    const float h = 5.0f;
    BodyMesh bottom = cap({kOutline}, 0.0f, true);
    BodyMesh top = cap({kOutline}, h, false);
    BodyMesh wall = wallStrip(kOutline, h);
    // Move one top-ring vertex of the wall by one bit.
    wall.vertices[5].position.x = std::nextafter(wall.vertices[5].position.x, 100.0f);
    BodyMesh out;
    mergeMeshes(out, {&bottom, &wall, &top});
    EXPECT_EQ(out.vertices.size(), 9u);
    EXPECT_FALSE(testkit::auditClosedBody(out, 1, 0.0f, h).ok);
    const auto open = std::count_if(out.edges.begin(), out.edges.end(), [](const MeshEdge& e) { return e.face1 < 0; });
    EXPECT_EQ(open, 4);
}

TEST(MergeMeshes, DegenerateFacesAndInteriorVertices) {
    // Two closed boxes at the same place: no boundary vertex, so nothing is welded across
    // the two sources; interior vertices stay shared within their own source.
    BodyMesh a = testkit::makeBox({0, 0, 0}, {1, 1, 1});
    BodyMesh b = testkit::makeBox({0, 0, 0}, {1, 1, 1});
    a.buildMeshTopology();
    b.buildMeshTopology();
    // A face with a repeated corner and a face marked degenerate are dropped.
    BodyMesh junk = testkit::makeMesh({{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, {{0, 0, 1}, {0, 1, 2}});
    junk.faces[1].flags |= kFaceDegenerateBit;
    junk.buildMeshTopology();
    BodyMesh empty;
    BodyMesh out;
    mergeMeshes(out, {&a, &junk, &empty, &b});
    EXPECT_EQ(out.vertices.size(), 16u);
    EXPECT_EQ(out.faces.size(), 24u);
    const auto body = testkit::auditClosedBody(out, testkit::ClosedBodyExpectation().withShells(2));
    EXPECT_TRUE(body.ok) << body.message;
    // Labels were reset in every source; vertices of dropped faces were never copied.
    for (const MeshVertex& v : junk.vertices) EXPECT_EQ(v.label, -1);
    // The interior vertices of b point at their copies in out.
    for (std::size_t v = 0; v < b.vertices.size(); ++v) {
        ASSERT_GE(b.vertices[v].label, 8);
        EXPECT_EQ(out.vertices[static_cast<std::size_t>(b.vertices[v].label)].position, b.vertices[v].position);
    }
}

// A body of many strips fed to the welder one at a time, with no room reserved, so that its
// table grows again and again with the kept vertices in it: the same body as the merge of
// all strips at once, and closed.
TEST(MergeMeshes, WelderFedStripByStripGrowsIntoTheSameBody) {
    Contour ring;
    for (int i = 0; i < 48; ++i) {
        const double a = 2.0 * 3.141592653589793 * i / 48;
        ring.emplace_back(static_cast<float>(10.0 * std::cos(a)), static_cast<float>(10.0 * std::sin(a)));
    }
    constexpr int kLevels = 30;
    std::vector<BodyMesh> parts;
    for (int k = 0; k < kLevels; ++k) {
        BodyMesh wall = wallStrip(ring, 1.0f);
        for (MeshVertex& v : wall.vertices) v.position.z += static_cast<float>(k);
        parts.push_back(std::move(wall));
    }
    parts.push_back(cap({ring}, 0.0f, true));
    parts.push_back(cap({ring}, static_cast<float>(kLevels), false));

    MeshWelder welder;
    for (BodyMesh& p : parts) welder.add(p);
    BodyMesh fed;
    welder.finish(fed);
    std::vector<BodyMesh*> all;
    for (BodyMesh& p : parts) all.push_back(&p);
    BodyMesh merged;
    mergeMeshes(merged, all);

    EXPECT_EQ(fed.vertices.size(), ring.size() * (kLevels + 1));
    ASSERT_EQ(fed.vertices.size(), merged.vertices.size());
    ASSERT_EQ(fed.faces.size(), merged.faces.size());
    for (std::size_t v = 0; v < fed.vertices.size(); ++v)
        EXPECT_EQ(fed.vertices[v].position, merged.vertices[v].position) << "vertex " << v;
    for (std::size_t f = 0; f < fed.faces.size(); ++f)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(fed.faces[f].vertices[c], merged.faces[f].vertices[c]) << "face " << f;
    const auto body = testkit::auditClosedBody(fed, 1, 0.0f, static_cast<float>(kLevels));
    EXPECT_TRUE(body.ok) << body.message;

    // The welder is empty again afterwards.
    BodyMesh again;
    welder.finish(again);
    EXPECT_TRUE(again.vertices.empty());
    EXPECT_TRUE(again.faces.empty());
}

TEST(MergeMeshes, NothingToMerge) {
    BodyMesh out;
    mergeMeshes(out, std::vector<BodyMesh*>{nullptr, nullptr});
    EXPECT_TRUE(out.vertices.empty());
    EXPECT_TRUE(out.faces.empty());
    mergeMeshes(out, nullptr, 0);
    EXPECT_TRUE(out.faces.empty());
}

}  // namespace
}  // namespace qv

/*
 * Tests that tieSectionsToPieces gives every path of a body's sections the index of the connected
 * mesh piece it lies on, or -1. Path points are integers in thousandths of a millimetre, while
 * mesh positions are in millimetres. Points are matched to mesh vertices through a VertexKeyMap of
 * rounded positions, with a distance search as a fallback near the band's height. Each path's
 * points vote for pieces, and the majority wins, with ties going to the lower piece. The last test
 * pins the key rounding, the treatment of signed zero and NaN, and hashing far from the origin.
 */
#include "geometry/section_ties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testkit/mesh_shapes.h"

namespace qv {
namespace {

// The four corners run counter-clockwise from (x0, y0), so size 4000 spans the 4 mm side of a
// prism.
IntPath squarePath(std::int64_t x0, std::int64_t y0, std::int64_t size) {
    return {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
}

// Two separate box prisms, 4 x 4 mm, 5 mm high, at x = 0 and x = 10.
BodyMesh twoPrisms() {
    BodyMesh a = testkit::makeBox({0, 0, 0}, {4, 4, 5});
    const BodyMesh b = testkit::makeBox({10, 0, 0}, {14, 4, 5});
    // b's face indices must point past a's vertices once both lists are joined: b's vertex k
    // becomes offset + k.
    const auto offset = static_cast<std::int32_t>(a.vertices.size());
    for (const MeshVertex& v : b.vertices) a.vertices.push_back(v);
    for (MeshFace f : b.faces) {
        for (std::int32_t& c : f.vertices) c += offset;
        a.faces.push_back(f);
    }
    // The topology is rebuilt over the merged face list before the tests label pieces on it.
    a.buildMeshTopology();
    return a;
}

BodySection bandAt(float z0, IntPaths paths) {
    BodySection b;
    // Only the height and the paths matter here, so the other arguments are zero.
    b.initBodySection(z0, 0, std::move(paths), 0, 0, 0);
    return b;
}

TEST(TieSectionsToPieces, PathsFindTheirPrisms) {
    BodyMesh mesh = twoPrisms();
    const int pieces = mesh.labelConnectedParts();
    ASSERT_EQ(pieces, 2);
    struct Case {
        const char* name;
        float z0;
        IntPaths paths;
        std::vector<std::int32_t> expected;
    };
    // In the expected lists, -1 means no piece. In the majority case, four points lie on the
    // second prism and two ((0,0) and (4000,4000)) on the first, so the vote is 4 to 2. In the tie
    // case, one point falls on each prism.
    const Case cases[] = {
        {"two squares at the top", 5.0f, {squarePath(0, 0, 4000), squarePath(10000, 0, 4000)}, {0, 1}},
        {"listed the other way round", 5.0f, {squarePath(10000, 0, 4000), squarePath(0, 0, 4000)}, {1, 0}},
        {"band at 3 tied through the height-0 keys", 3.0f, {squarePath(0, 0, 4000), squarePath(10000, 0, 4000)},
         {0, 1}},
        {"points 0.005 mm off: found by the distance search", 5.0f,
         {squarePath(5, 0, 4000), squarePath(10005, 5, 4000)}, {0, 1}},
        {"points 0.02 mm off every vertex: no piece", 5.0f, {squarePath(20, 0, 4000)}, {-1}},
        {"distance search only within 5 mm of the band's height", 11.0f, {squarePath(5, 0, 4000)}, {-1}},
        {"a path over both prisms: the majority wins", 5.0f,
         {{{0, 0}, {10000, 0}, {14000, 0}, {14000, 4000}, {10000, 4000}, {4000, 4000}}}, {1}},
        {"a tie goes to the lower piece", 5.0f, {{{0, 0}, {10000, 0}}}, {0}},
        {"no paths", 5.0f, {}, {}},
    };
    // Each case starts from a fresh set. Its leading section lists the prisms in reverse order and
    // must come out {1, 0} every time, so the leading section is tied along with the bands.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BodySectionSet set;
        set.leading.initBodySection(0, 0, {squarePath(10000, 0, 4000), squarePath(0, 0, 4000)}, 0, 0, 0);
        set.bands.push_back(bandAt(c.z0, c.paths));
        tieSectionsToPieces(set, mesh, pieces);
        EXPECT_EQ(set.bands[0].pathPieces, c.expected);
        EXPECT_EQ(set.leading.pathPieces, (std::vector<std::int32_t>{1, 0}));
    }
}

// Two pieces are expected here, and the test needs them.
TEST(TieSectionsToPieces, SamplesSixteenPointsOnceAVoteExists) {
    BodyMesh mesh = twoPrisms();
    const int pieces = mesh.labelConnectedParts();
    // Points 0 .. 15 on the second prism's corners, then many on the first: the first
    // sixteen decide.
    IntPath path;
    for (int k = 0; k < 16; ++k) path.push_back(k % 2 ? IntPoint(14000, 4000) : IntPoint(10000, 0));
    for (int k = 0; k < 40; ++k) path.push_back(IntPoint(0, 0));
    BodySection band = bandAt(5.0f, {path});
    // The map is built by hand from every vertex, so tiePathsToPieces can be called directly.
    VertexKeyMap map;
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
        map.insertVertexKey(VertexKeyMap::vertexKey(mesh.vertices[v].position), static_cast<std::int32_t>(v));
    }
    // If all fifty-six points voted, the forty at (0, 0) would outvote the sixteen and give piece
    // 0. Piece 1 shows that the walk stopped after sixteen.
    EXPECT_EQ(tiePathsToPieces(mesh, pieces, map, band), 1);
    EXPECT_EQ(band.pathPieces, std::vector<std::int32_t>{1});
    // Without a vote among the first sixteen, the walk goes on.
    IntPath late(20, IntPoint(7000, 7000));
    late.push_back(IntPoint(0, 0));
    BodySection lateBand = bandAt(5.0f, {late});
    tiePathsToPieces(mesh, pieces, map, lateBand);
    EXPECT_EQ(lateBand.pathPieces, std::vector<std::int32_t>{0});
}

// The two triangles share no vertex index, only a position. The result, piece 1, is vertex 1's
// label, so the lower vertex index wins the shared key.
TEST(TieSectionsToPieces, TheLowerOfTwoVerticesAtOnePositionIsFound) {
    // Vertex 1 (piece 1) and vertex 5 (piece 0) share the position (0, 0, 0).
    BodyMesh mesh = testkit::makeMesh({{10, 10, 0}, {0, 0, 0}, {-1, 0, 0}, {11, 10, 0}, {0, -1, 0}, {0, 0, 0}},
                                      {{0, 3, 5}, {1, 2, 4}});
    mesh.buildMeshTopology();
    ASSERT_EQ(mesh.labelConnectedParts(), 2);
    ASSERT_EQ(mesh.vertices[1].label, 1);
    ASSERT_EQ(mesh.vertices[5].label, 0);
    BodySectionSet set;
    set.bands.push_back(bandAt(0.0f, {{{0, 0}}}));
    tieSectionsToPieces(set, mesh, 2);
    EXPECT_EQ(set.bands[0].pathPieces, std::vector<std::int32_t>{1});
}

TEST(VertexKeyMap, KeysAndLookUps) {
    // Keys are positions times 1000, rounded: 1.2344 becomes 1234, -1.2346 becomes -1235, and
    // 0.0004 becomes 0.
    EXPECT_EQ(VertexKeyMap::vertexKey(Vec3(1.2344f, -1.2346f, 0.0004f)), Vec3(1234.0f, -1235.0f, 0.0f));
    EXPECT_EQ(VertexKeyMap::vertexKey(Vec3(0.0025f, -0.0025f, 2.5f)).z, 2500.0f);

    VertexKeyMap map;
    map.insertVertexKey(Vec3(0.0f, 1.0f, 2.0f), 4);
    map.insertVertexKey(Vec3(0.0f, 1.0f, 2.0f), 9);  // the first index stays
    EXPECT_EQ(map.findVertexKey(Vec3(0.0f, 1.0f, 2.0f)), 4);
    EXPECT_EQ(map.findVertexKey(Vec3(-0.0f, 1.0f, 2.0f)), 4);  // -0.0 is 0.0
    // Lookups take no tolerance: the next float above 2.0 already misses.
    EXPECT_FALSE(map.findVertexKey(Vec3(0.0f, 1.0f, std::nextafter(2.0f, 3.0f))).has_value());
    map.insertVertexKey(Vec3(std::nanf(""), 0, 0), 1);
    // The map finds a NaN key again.
    EXPECT_EQ(map.findVertexKey(Vec3(std::nanf(""), 0, 0)), 1);
    // One probe for both: a present key answers its first vertex, an absent one is taken.
    EXPECT_EQ(map.findOrInsertVertexKey(Vec3(-0.0f, 1.0f, 2.0f), 7), 4);
    EXPECT_EQ(map.findOrInsertVertexKey(Vec3(5.0f, 5.0f, 5.0f), 7), 7);
    EXPECT_EQ(map.findOrInsertVertexKey(Vec3(5.0f, 5.0f, 5.0f), 8), 7);
    // The three keys are (0, 1, 2), the NaN key and (5, 5, 5).
    EXPECT_EQ(map.size(), 3u);

    // Far beyond 214 mm, where a hash of trunc(key * 10000) in 32 bits would overflow.
    map.destroyVertexKeyMap();
    EXPECT_EQ(map.size(), 0u);
    // x runs from 300 to 2299.5 mm, so the keys reach about 2.3 million and z reaches 1e9, and
    // every 37th key is looked up again.
    map.rehashVertexKeys(4000);
    for (int i = 0; i < 4000; ++i) {
        const float x = 300.0f + static_cast<float>(i) * 0.5f;
        map.insertVertexKey(VertexKeyMap::vertexKey(Vec3(x, -x, 1e6f)), i);
    }
    EXPECT_EQ(map.size(), 4000u);
    for (int i = 0; i < 4000; i += 37) {
        const float x = 300.0f + static_cast<float>(i) * 0.5f;
        EXPECT_EQ(map.findVertexKey(VertexKeyMap::vertexKey(Vec3(x, -x, 1e6f))), i);
    }
    const VertexKeyHash hash;
    // Signed zeros hash alike, which agrees with -0.0 finding the 0.0 entry above.
    EXPECT_EQ(hash(Vec3(0.0f, -0.0f, 0.0f)), hash(Vec3(-0.0f, 0.0f, -0.0f)));
}

}  // namespace
}  // namespace qv

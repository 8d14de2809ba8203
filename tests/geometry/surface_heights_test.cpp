// The height grid of a height-field surface: heights over the listed cells against the
// surface's own plane, and, in the build that checks invariants, a height asked over a cell
// whose faces were never listed stops the program instead of reading faces never set.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/debug_assert.h"
#include "geometry/surface_heights.h"
#include "testkit/mesh_shapes.h"

using namespace qv;

namespace {

// A 10 mm square, the plane z = 1 + 0.5 x + 0.25 y, as two faces.
BodyMesh slopedSquare() {
    auto z = [](float x, float y) { return 1.0f + 0.5f * x + 0.25f * y; };
    return testkit::makeMesh({{0, 0, z(0, 0)}, {10, 0, z(10, 0)}, {10, 10, z(10, 10)}, {0, 10, z(0, 10)}},
                             {{0, 1, 2}, {0, 2, 3}});
}

}  // namespace

TEST(SurfaceHeights, HeightsOverListedCellsAreThePlanes) {
    const BodyMesh mesh = slopedSquare();
    SurfaceHeights heights(mesh);
    heights.listFaces(nullptr);
    for (float x : {0.0f, 0.5f, 3.3f, 7.0f, 10.0f})
        for (float y : {0.0f, 2.5f, 9.9f, 10.0f}) EXPECT_NEAR(heights.at(x, y), 1.0f + 0.5f * x + 0.25f * y, 1e-5f);
    EXPECT_TRUE(std::isnan(heights.at(12.0f, 5.0f)));
}

TEST(SurfaceHeightsDeathTest, HeightOverACellNotListedStopsTheCheckedBuild) {
    if (!kAssertions) GTEST_SKIP() << "invariants are checked only in the sanitizer build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BodyMesh mesh = slopedSquare();
    SurfaceHeights heights(mesh);
    std::vector<char> wanted = heights.noCells();
    const SurfaceHeights::Cell corner = heights.cellOf(0.5f, 0.5f);
    heights.markCells(wanted, corner, corner);
    heights.listFaces(&wanted);
    ASSERT_NE(heights.cellOf(9.5f, 9.5f), corner) << "the square is one cell: the case shows nothing";
    EXPECT_NEAR(heights.at(0.5f, 0.5f), 1.375f, 1e-5f);
    EXPECT_DEATH(heights.at(9.5f, 9.5f), "invariant broken");
}

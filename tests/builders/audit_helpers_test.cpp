// The slice and shell audit on bodies whose answers are known by hand.
#include <gtest/gtest.h>

#include "testkit/slice_audit.h"

using namespace qv;
using namespace qv::testkit;

namespace {

// An axis-aligned box as 12 outward triangles; inverted: facing inwards (a cavity).
void addBox(TriangleSoup& s, Vec3 lo, Vec3 hi, bool inverted = false) {
    const int base = static_cast<int>(s.positions.size());
    for (int i = 0; i < 8; ++i)
        s.positions.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        std::array<int, 3> t0{base + q[0], base + q[1], base + q[2]}, t1{base + q[0], base + q[2], base + q[3]};
        if (inverted) std::swap(t0[1], t0[2]), std::swap(t1[1], t1[2]);
        s.triangles.push_back(t0);
        s.triangles.push_back(t1);
    }
}

ClipperLib::Paths square(double x0, double y0, double x1, double y1) {
    auto u = [](double v) { return static_cast<ClipperLib::cInt>(v * 1000); };
    return {{{u(x0), u(y0)}, {u(x1), u(y0)}, {u(x1), u(y1)}, {u(x0), u(y1)}}};
}

}  // namespace

TEST(SliceAudit, BoxWithCavity) {
    TriangleSoup s;
    addBox(s, {0, 0, 0}, {10, 10, 10});
    addBox(s, {2, 2, 2}, {8, 8, 8}, true);
    const auto shells = shellsOf(s);
    ASSERT_EQ(shells.size(), 2u);
    EXPECT_EQ(shells[0].euler, 2);
    EXPECT_NEAR(shells[0].volume, 1000.0, 1e-9);
    EXPECT_NEAR(shells[1].volume, -216.0, 1e-9);
    EXPECT_NEAR(signedVolume(s), 784.0, 1e-9);

    ClipperLib::Paths region;
    ASSERT_TRUE(sliceRegion(s, 1.0f, region));
    EXPECT_NEAR(xorArea(region, square(0, 0, 10, 10)), 0.0, 1e-9);
    ASSERT_TRUE(sliceRegion(s, 5.0f, region));
    EXPECT_NEAR(regionArea(region), 64.0, 1e-9);  // the cavity is cut out
    EXPECT_NEAR(xorArea(region, ringRegion(square(0, 0, 10, 10), square(2, 2, 8, 8))), 0.0, 1e-9);
    EXPECT_NEAR(xorArea(region, square(0, 0, 10, 10)), 36.0, 1e-9);
    ASSERT_TRUE(sliceRegion(s, 11.0f, region));
    EXPECT_TRUE(region.empty());
}

TEST(SliceAudit, SeparateCornerCopiesStillWeldByPosition) {
    // The same box with every triangle on its own three vertices: welding by position finds
    // one closed shell.
    TriangleSoup box;
    addBox(box, {0, 0, 0}, {1, 2, 3});
    TriangleSoup loose;
    for (const auto& t : box.triangles) {
        const int b = static_cast<int>(loose.positions.size());
        for (int k = 0; k < 3; ++k) loose.positions.push_back(box.positions[t[k]]);
        loose.triangles.push_back({b, b + 1, b + 2});
    }
    const auto shells = shellsOf(loose);
    ASSERT_EQ(shells.size(), 1u);
    EXPECT_EQ(shells[0].euler, 2);
    EXPECT_EQ(shells[0].vertices, 8);
    EXPECT_FLOAT_EQ(shells[0].minZ, 0.0f);
    EXPECT_FLOAT_EQ(shells[0].maxZ, 3.0f);
}

TEST(SliceAudit, OpenBodyAndPlaneThroughAVertexAreReported) {
    TriangleSoup s;
    addBox(s, {0, 0, 0}, {1, 1, 1});
    ClipperLib::Paths region;
    std::string error;
    EXPECT_FALSE(sliceRegion(s, 1.0f, region, &error));
    EXPECT_NE(error.find("vertex"), std::string::npos);
    s.triangles.erase(s.triangles.begin() + 4);  // a side wall loses a triangle
    EXPECT_FALSE(sliceRegion(s, 0.5f, region, &error));
    EXPECT_NE(error.find("open"), std::string::npos);
}

TEST(SliceAudit, SliceJustAboveARowOfWallVertices) {
    // A 10 x 10 column whose side walls have a row of corners at z = 1. Just above that row a
    // wall triangle with one corner on the row is cut into a segment far shorter than a
    // micrometre; its direction must still come from the face, not from the rounded ends.
    TriangleSoup s;
    const float xs[4] = {0, 10, 10, 0}, ys[4] = {0, 0, 10, 10}, zs[3] = {0, 1, 2};
    for (float z : zs)
        for (int i = 0; i < 4; ++i) s.positions.push_back({xs[i], ys[i], z});
    auto at = [](int row, int corner) { return row * 4 + corner % 4; };
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 4; ++i) {
            s.triangles.push_back({at(row, i), at(row, i + 1), at(row + 1, i + 1)});
            s.triangles.push_back({at(row, i), at(row + 1, i + 1), at(row + 1, i)});
        }
    s.triangles.push_back({at(0, 0), at(0, 2), at(0, 1)});
    s.triangles.push_back({at(0, 0), at(0, 3), at(0, 2)});
    s.triangles.push_back({at(2, 0), at(2, 1), at(2, 2)});
    s.triangles.push_back({at(2, 0), at(2, 2), at(2, 3)});
    ASSERT_NEAR(signedVolume(s), 200.0, 1e-9);

    for (float z : {std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f), 0.5f, 1.5f}) {
        ClipperLib::Paths region;
        std::string error;
        ASSERT_TRUE(sliceRegion(s, z, region, &error)) << "z " << z << ": " << error;
        EXPECT_NEAR(xorArea(region, square(0, 0, 10, 10)), 0.0, 1e-6) << "z " << z;
    }
}

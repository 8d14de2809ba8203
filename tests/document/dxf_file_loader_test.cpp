#include "document/loaders/dxf_file_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace qv {
namespace {

std::string fixture(const std::string& name) { return std::string(QV_SOURCE_DIR) + "/tests/document/data/dxf/" + name; }

std::unique_ptr<DxfFileLoader> loadFixture(const std::string& name) {
    auto loader = std::make_unique<DxfFileLoader>();
    EXPECT_TRUE(loader->load(fixture(name))) << name;
    return loader;
}

float distance(const Vec2& a, const Vec2& b) { return (a - b).length(); }

std::vector<IntPoint> sorted(IntPath p) {
    std::sort(p.begin(), p.end(), [](const IntPoint& a, const IntPoint& b) { return a.X != b.X ? a.X < b.X : a.Y < b.Y; });
    return p;
}

TEST(DxfFileLoader, OldStylePolylineStaysOneContour) {
    auto loader = loadFixture("r12_polyline.dxf");
    ASSERT_EQ(loader->contours.size(), 1u);
    EXPECT_EQ(loader->contours[0], (Contour{{0, 0}, {20, 0}, {20, 20}, {0, 20}}));
    OutlineSet out;
    ASSERT_TRUE(loader->getOutlines(out));
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 1u);
    EXPECT_EQ(out[0][0], (IntPath{{-10000, -10000}, {10000, -10000}, {10000, 10000}, {-10000, 10000}}));
    EXPECT_FLOAT_EQ(loader->width, 20.0f);
    EXPECT_FLOAT_EQ(loader->height, 20.0f);
}

TEST(DxfFileLoader, PolylineBulgesBecomeArcs) {
    // A stadium: straight bottom and top from x 0 to 10, half circles of radius 5 at both
    // ends, the left one on the closing segment.
    auto loader = loadFixture("lwpolyline_bulge.dxf");
    ASSERT_EQ(loader->contours.size(), 1u);
    const Contour& c = loader->contours[0];
    // Four vertices and 30 inner points per half circle (trunc(pi / (0.5 / 5)) = 31 steps).
    EXPECT_EQ(c.size(), 64u);
    float minX = 1e9f, maxX = -1e9f;
    for (const Vec2& p : c) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        EXPECT_GE(p.y, -1e-4f);
        EXPECT_LE(p.y, 10.0f + 1e-4f);
        if (p.x > 10.0f + 1e-4f) {
            EXPECT_NEAR(distance(p, {10, 5}), 5.0f, 1e-3f);
        }
        if (p.x < -1e-4f) {
            EXPECT_NEAR(distance(p, {0, 5}), 5.0f, 1e-3f);
        }
    }
    EXPECT_NEAR(maxX, 15.0f, 0.02f);
    EXPECT_NEAR(minX, -5.0f, 0.02f);
    OutlineSet out;
    ASSERT_TRUE(loader->getOutlines(out));
    EXPECT_NEAR(loader->width, 20.0f, 0.02f);
    EXPECT_FLOAT_EQ(loader->height, 10.0f);
}

TEST(DxfFileLoader, SplineIsSampled) {
    // A clamped cubic with four control points is the cubic Bezier curve of those points:
    // only one knot span, 200 samples from the first control point on.
    auto loader = loadFixture("spline.dxf");
    ASSERT_EQ(loader->contours.size(), 1u);
    const Contour& c = loader->contours[0];
    ASSERT_EQ(c.size(), 200u);
    const Vec2 p0{0, 0}, p1{10, 20}, p2{20, -20}, p3{30, 0};
    for (std::size_t i = 0; i < c.size(); ++i) {
        const float t = static_cast<float>(i) * 0.005f;
        const float u = 1.0f - t;
        const Vec2 b = p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
        EXPECT_NEAR(c[i].x, b.x, 2e-3f) << i;
        EXPECT_NEAR(c[i].y, b.y, 2e-3f) << i;
    }
}

TEST(DxfFileLoader, MalformedSplineFailsOnlyItsEntity) {
    // The spline's knots decrease; the triangle after it is read as usual.
    auto loader = loadFixture("bad_spline.dxf");
    ASSERT_EQ(loader->contours.size(), 1u);
    EXPECT_EQ(loader->contours[0], (Contour{{0, 0}, {10, 0}, {5, 8}}));
}

TEST(DxfFileLoader, CirclePointCounts) {
    auto loader = loadFixture("circles.dxf");
    ASSERT_EQ(loader->contours.size(), 2u);
    EXPECT_EQ(loader->contours[0].size(), 125u);
    EXPECT_EQ(loader->contours[1].size(), 6u);
    for (const Vec2& p : loader->contours[0]) EXPECT_NEAR(p.length(), 10.0f, 1e-4f);
    EXPECT_EQ(loader->contours[0][0], Vec2(10, 0));
}

TEST(DxfFileLoader, ArcRunsThroughZeroDegrees) {
    // 350 to 10 degrees: a span of 20 degrees, trunc(0.349 / 0.05) = 6 points, the end
    // point itself not among them.
    auto loader = loadFixture("arc.dxf");
    ASSERT_EQ(loader->contours.size(), 1u);
    const Contour& c = loader->contours[0];
    ASSERT_EQ(c.size(), 6u);
    for (const Vec2& p : c) {
        EXPECT_NEAR(p.length(), 10.0f, 1e-4f);
        EXPECT_GT(p.x, 9.8f);
    }
    EXPECT_NEAR(c[0].y, -1.7365f, 1e-3f);
    EXPECT_NEAR(c[3].y, 0.0f, 1e-4f);
}

TEST(DxfFileLoader, EllipsesFollowTheirMajorAxis) {
    auto loader = loadFixture("ellipses.dxf");
    // The rotated ellipse contributes nothing.
    ASSERT_EQ(loader->contours.size(), 2u);

    // Major axis along y, parameter 0 to pi/2: from the major axis end (0, 10) a quarter
    // turn counter-clockwise to the minor axis end (-5, 0).
    const Contour& y = loader->contours[0];
    ASSERT_EQ(y.size(), 20u);
    EXPECT_NEAR(y[0].x, 0.0f, 1e-5f);
    EXPECT_NEAR(y[0].y, 10.0f, 1e-5f);
    for (const Vec2& p : y) {
        EXPECT_LE(p.x, 1e-5f);
        EXPECT_GE(p.y, 0.0f);
        EXPECT_NEAR((p.x / 5) * (p.x / 5) + (p.y / 10) * (p.y / 10), 1.0f, 1e-4f);
    }

    // Major axis along x, parameter 3pi/2 to pi/2: through 0, the right half.
    const Contour& x = loader->contours[1];
    EXPECT_EQ(x.size(), 31u);
    for (const Vec2& p : x) EXPECT_GE(p.x, 100.0f - 1e-3f);
    EXPECT_NEAR(x[0].y, -5.0f, 1e-4f);
}

TEST(DxfFileLoader, LinesOfOneLayerJoin) {
    // A rectangle of four lines, the last one reversed; two touching lines on different
    // layers stay apart.
    auto loader = loadFixture("lines_rect.dxf");
    OutlineSet out;
    ASSERT_TRUE(loader->getOutlines(out));
    ASSERT_EQ(loader->contours.size(), 3u);
    EXPECT_EQ(loader->contours[0].size(), 8u);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 1u);
    EXPECT_EQ(sorted(out[0][0]), sorted(IntPath{{-20000, -10000}, {20000, -10000}, {20000, 10000}, {-20000, 10000}}));
    // Two-point contours take no part in extent and groups and stay uncentred.
    EXPECT_EQ(loader->contours[1], (Contour{{100, 0}, {110, 0}}));
    EXPECT_EQ(loader->contours[2], (Contour{{110, 0}, {110, 10}}));
    EXPECT_EQ(loader->layerNames, (std::vector<std::string>{"0", "P", "Q"}));
}

// The joining rule written out plainly: for each open contour K in order, the first later
// contour D of K's layer with an end on one of K's ends, tested as E = S2, E = E2, S = E2,
// S = S2, is joined to K and K is examined again.
void referenceJoin(std::vector<Contour>& cs, std::vector<std::string>& layers) {
    auto same = [](const Vec2& a, const Vec2& b) {
        return std::trunc(a.x * 1000.0f) == std::trunc(b.x * 1000.0f) && std::trunc(a.y * 1000.0f) == std::trunc(b.y * 1000.0f);
    };
    std::size_t b = 0;
    while (b < cs.size()) {
        Contour& k = cs[b];
        if (same(k.front(), k.back())) {
            ++b;
            continue;
        }
        bool joined = false;
        for (std::size_t i = b + 1; i < cs.size() && !joined; ++i) {
            if (layers[i] != layers[b]) continue;
            Contour d = cs[i];
            const Vec2 s = k.front(), e = k.back(), s2 = d.front(), e2 = d.back();
            Contour r;
            if (same(e, s2)) {
                r = k;
                r.insert(r.end(), d.begin(), d.end());
            } else if (same(e, e2)) {
                r = k;
                r.insert(r.end(), d.rbegin(), d.rend());
            } else if (same(s, e2)) {
                r = d;
                r.insert(r.end(), k.begin(), k.end());
            } else if (same(s, s2)) {
                r.assign(d.rbegin(), d.rend());
                r.insert(r.end(), k.begin(), k.end());
            } else {
                continue;
            }
            k = r;
            cs.erase(cs.begin() + static_cast<std::ptrdiff_t>(i));
            layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(i));
            joined = true;
        }
        if (!joined) ++b;
    }
}

TEST(DxfFileLoader, JoiningFollowsTheRuleOnRandomPieces) {
    // Pieces between points of a small grid on two layers meet often, in every direction.
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t m) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % m;
    };
    for (int round = 0; round < 200; ++round) {
        DxfFileLoader loader;
        const std::size_t pieces = 2 + next(40);
        for (std::size_t i = 0; i < pieces; ++i) {
            Contour c;
            const std::size_t points = 2 + next(3);
            for (std::size_t j = 0; j < points; ++j)
                c.emplace_back(static_cast<float>(next(4)) * 0.5f, static_cast<float>(next(4)) * 0.5f);
            loader.contours.push_back(c);
            loader.layerNames.push_back(next(3) == 0 ? "B" : "A");
        }
        std::vector<Contour> expected = loader.contours;
        std::vector<std::string> expectedLayers = loader.layerNames;
        referenceJoin(expected, expectedLayers);
        loader.joinContours();
        ASSERT_EQ(loader.contours, expected) << "round " << round;
        ASSERT_EQ(loader.layerNames, expectedLayers) << "round " << round;
    }
}

TEST(DxfFileLoader, LayersGroupLetters) {
    // Circles on layers A, A, B, A: groups (A, A) and (B, A).
    auto loader = loadFixture("layers.dxf");
    OutlineSet out;
    ASSERT_TRUE(loader->getOutlines(out));
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].size(), 2u);
    ASSERT_EQ(out[1].size(), 2u);
    // Circles at x 0, 30, 60, 90 around the centre x 45: the B circle spans 10..20.
    for (const IntPoint& p : out[1][0]) {
        EXPECT_GE(p.X, 9990);
        EXPECT_LE(p.X, 20000);
    }
}

TEST(DxfFileLoader, DrawingWithoutEntitiesGivesNoOutline) {
    auto loader = loadFixture("empty.dxf");
    OutlineSet out{{IntPath{{1, 1}, {2, 2}, {3, 1}}}};
    EXPECT_FALSE(loader->getOutlines(out));
    EXPECT_TRUE(out.empty());
}

TEST(DxfFileLoader, MissingFileFails) {
    DxfFileLoader loader;
    EXPECT_FALSE(loader.load(fixture("no_such_file.dxf")));
}

TEST(DxfFileLoader, HostileCountsAndValuesAreHarmless) {
    // dxflib sizes its vertex array from group 90: a huge count must not reach it; values
    // that are no numbers and non-finite values must not crash or poison the outlines.
    const std::string text =
        "0\nSECTION\n2\nENTITIES\n"
        "0\nLWPOLYLINE\n8\nA\n90\n2000000000\n70\n1\n10\n0\n20\n0\n10\n10\n20\n0\n10\n5\n20\n8\n"
        "0\nCIRCLE\n8\nA\n10\nnan\n20\n0\n40\n1e300\n"
        "0\nARC\n8\nA\n10\n0\n20\n0\n40\n-5\n50\n0\n51\n90\n"
        "0\nLINE\n8\nA\n10\nxyz\n20\n1\n11\n2\n21\n"
        "0\nENDSEC\n0\nEOF\n";
    DxfFileLoader loader;
    ASSERT_TRUE(loader.loadText(text));
    ASSERT_GE(loader.contours.size(), 1u);
    EXPECT_EQ(loader.contours[0], (Contour{{0, 0}, {10, 0}, {5, 8}}));
    OutlineSet out;
    EXPECT_TRUE(loader.getOutlines(out));
}

}  // namespace
}  // namespace qv

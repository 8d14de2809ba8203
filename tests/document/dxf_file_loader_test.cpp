#include "document/loaders/dxf_file_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "builders/model3d_base.h"
#include "geometry/polygon_ops.h"
#include "platform/log.h"
#include "testkit/mesh_audit.h"
#include "testkit/slice_audit.h"
#include "testkit/fixture_block.h"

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

// DXF text written by hand: entities between a header and the end of the file.
std::string dxfText(const std::string& entities) {
    return "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

std::string dxfLine(float x1, float y1, float x2, float y2) {
    std::ostringstream o;
    o << "0\nLINE\n8\n0\n10\n" << x1 << "\n20\n" << y1 << "\n30\n0\n11\n" << x2 << "\n21\n" << y2 << "\n31\n0\n";
    return o.str();
}

// A SPLINE entity: flags (1 closed, 2 periodic, 4 rational), degree, knots, control
// points, and weights when given.
std::string dxfSpline(int flags, int degree, const std::vector<float>& knots, const std::vector<Vec2>& points,
                      const std::vector<float>& weights = {}) {
    std::ostringstream o;
    o.precision(9);
    o << "0\nSPLINE\n8\n0\n70\n" << flags << "\n71\n" << degree << "\n72\n" << knots.size() << "\n73\n"
      << points.size() << "\n74\n0\n";
    for (float k : knots) o << "40\n" << k << "\n";
    for (std::size_t i = 0; i < points.size(); ++i) {
        o << "10\n" << points[i].x << "\n20\n" << points[i].y << "\n30\n0\n";
        if (!weights.empty()) o << "41\n" << weights[i] << "\n";
    }
    return o.str();
}

// A closed polygon as integer path of the expected region.
IntPath polygonPath(const std::vector<Vec2>& pts, Vec2 shift) {
    IntPath p;
    for (const Vec2& v : pts) p.emplace_back(std::llround((v.x - shift.x) * 1000.0), std::llround((v.y - shift.y) * 1000.0));
    return p;
}

std::vector<Vec2> circlePoints(Vec2 c, float r, int n) {
    std::vector<Vec2> pts;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * 3.14159265358979 * i / n;
        pts.emplace_back(c.x + static_cast<float>(r * std::cos(a)), c.y + static_cast<float>(r * std::sin(a)));
    }
    return pts;
}

TEST(DxfFileLoader, PiecesThatMeetBecomeOneClosedOutline) {
    // Shapes drawn from lines and splines that meet end to end: each must import as one
    // outline of the drawn region (XOR area against the ideal shape), whatever the pieces.
    const float h = std::sqrt(0.5f);
    const std::vector<Vec2> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    std::vector<Vec2> quarterDisc = {{0, 0}};
    for (int i = 0; i <= 400; ++i) {
        const double a = 1.5707963267948966 * i / 400;
        quarterDisc.emplace_back(static_cast<float>(10 * std::cos(a)), static_cast<float>(10 * std::sin(a)));
    }
    struct Case {
        const char* name;
        std::string entities;
        std::vector<Vec2> region;
    };
    const Case cases[] = {
        {"four lines", dxfLine(0, 0, 10, 0) + dxfLine(10, 0, 10, 10) + dxfLine(10, 10, 0, 10) + dxfLine(0, 10, 0, 0),
         square},
        {"four degree-1 splines, two of them reversed",
         dxfSpline(0, 1, {0, 0, 1, 1}, {{0, 0}, {10, 0}}) + dxfSpline(0, 1, {0, 0, 1, 1}, {{10, 10}, {10, 0}}) +
             dxfSpline(0, 1, {0, 0, 1, 1}, {{10, 10}, {0, 10}}) + dxfSpline(0, 1, {0, 0, 1, 1}, {{0, 0}, {0, 10}}),
         square},
        {"two degree-2 splines with a corner knot each",
         dxfSpline(0, 2, {0, 0, 0, 0.5f, 0.5f, 1, 1, 1}, {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}}) +
             dxfSpline(0, 2, {0, 0, 0, 0.5f, 0.5f, 1, 1, 1}, {{10, 10}, {5, 10}, {0, 10}, {0, 5}, {0, 0}}),
         square},
        {"a circle as one closed rational spline",
         dxfSpline(1 | 4, 2, {0, 0, 0, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1, 1, 1},
                   {{5, 0}, {5, 5}, {0, 5}, {-5, 5}, {-5, 0}, {-5, -5}, {0, -5}, {5, -5}, {5, 0}},
                   {1, h, 1, h, 1, h, 1, h, 1}),
         circlePoints({0, 0}, 5, 2000)},
        {"a rational quarter arc between two lines",
         dxfLine(0, 0, 10, 0) + dxfSpline(4, 2, {0, 0, 0, 1, 1, 1}, {{10, 0}, {10, 10}, {0, 10}}, {1, h, 1}) +
             dxfLine(0, 10, 0, 0),
         quarterDisc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DxfFileLoader loader;
        ASSERT_TRUE(loader.loadText(dxfText(c.entities)));
        OutlineSet out;
        ASSERT_TRUE(loader.getOutlines(out));
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0].size(), 1u);
        EXPECT_EQ(loader.openChainsClosed, 0u);
        const Vec2 centre(loader.centre.x, loader.centre.y);
        const IntPaths expected{polygonPath(c.region, centre)};
        const double area = testkit::regionArea(expected);
        // Sampled curves lie on the shape; only the chords between samples cut it.
        EXPECT_LT(testkit::xorArea(out[0], expected), 0.002 * area) << "area " << area;
        // The shared ends are kept once: no point repeats.
        const IntPath& path = out[0][0];
        for (std::size_t i = 0; i < path.size(); ++i) EXPECT_NE(path[i], path[(i + 1) % path.size()]) << i;
    }
}

TEST(DxfFileLoader, SplineAndPolylineExportsOfTheSameTextAgree) {
    // "QUR gäu" in DejaVu Sans, written by an independent DXF writer once with its curves
    // as splines chained with polylines, once flattened into light-weight polylines (see
    // make_text_fixtures.py). Both must import as the same closed letters: same contour
    // count, the regions within 0.05 mm of each other, and a letter body that builds closed.
    auto splines = loadFixture("text_splines.dxf");
    auto flat = loadFixture("text_lwpolylines.dxf");
    OutlineSet a, b;
    ASSERT_TRUE(splines->getOutlines(a));
    ASSERT_TRUE(flat->getOutlines(b));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    // Q 2, U 1, R 2, g 2, ä 4 and u 1 (its second contour in the font is two points).
    EXPECT_EQ(a[0].size(), 12u);
    EXPECT_EQ(a[0].size(), b[0].size());
    EXPECT_EQ(splines->openChainsClosed, 0u);
    // Both are centred on their own extents, which agree to far below the tolerance.
    EXPECT_NEAR(splines->centre.x, flat->centre.x, 0.01f);
    EXPECT_NEAR(splines->centre.y, flat->centre.y, 0.01f);
    const IntPaths ra = unitePaths(a[0], FillRule::EvenOdd);
    const IntPaths rb = unitePaths(b[0], FillRule::EvenOdd);
    double perimeter = 0.0;
    for (const IntPath& p : rb)
        for (std::size_t i = 0; i < p.size(); ++i)
            perimeter += std::hypot(double(p[i].X - p[(i + 1) % p.size()].X), double(p[i].Y - p[(i + 1) % p.size()].Y)) / 1000.0;
    EXPECT_LT(testkit::xorArea(ra, rb), 0.05 * perimeter) << "perimeter " << perimeter;

    BodyParams params = qv::testkit::fixtureBlock();
    params.penWidth = 0.4f;
    params.wallWidth = 1.2f;
    params.letterHeight = 10.0f;
    params.contourBounds = Vec4(-60, -20, 60, 20);
    std::vector<ModelItem> models;
    ASSERT_TRUE(buildLetterModels({a[0]}, models, params));
    ASSERT_EQ(models.size(), 1u);
    const testkit::MeshAuditResult body = testkit::auditClosedBody(models[0].mainMesh);
    EXPECT_TRUE(body.ok) << body.message;
}

TEST(DxfFileLoader, EndsWithinTheToleranceJoinAndOpenChainsAreReported) {
    // Ends 0.0008 apart meet; an L of two lines stays open and is reported with its gap.
    const std::string text = dxfText(dxfLine(0, 0, 10, 0) + dxfLine(10.0008f, 0, 10, 10) + dxfLine(10, 10, 0, 0.0005f) +
                                     dxfLine(20, 0, 30, 0) + dxfLine(30, 0, 30, 10));
    std::vector<std::string> logged;
    setLogSink([&](const std::string& line) { logged.push_back(line); });
    DxfFileLoader loader;
    ASSERT_TRUE(loader.loadText(text));
    OutlineSet out;
    ASSERT_TRUE(loader.getOutlines(out));
    setLogSink({});
    ASSERT_EQ(loader.contours.size(), 2u);
    EXPECT_EQ(loader.contours[0].size(), 3u);  // a triangle, its corners once each
    EXPECT_EQ(loader.contours[1].size(), 3u);
    EXPECT_EQ(loader.openChainsClosed, 1u);
    EXPECT_NEAR(loader.largestClosingGap, std::hypot(10.0f, 10.0f), 1e-4f);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("closed 1 open chain"), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("14.142"), std::string::npos) << logged[0];
}

TEST(DxfFileLoader, BulgeArcsTurnBySign) {
    // Bulge 0.5 on (0,0)-(10,0): tan(included angle / 4) = 0.5, so the radius is 6.25. A
    // positive bulge turns counter-clockwise from start to end: centre (5, 3.75), middle
    // (5, -2.5); a negative one mirrors it.
    struct Case {
        double bulge;
        Vec2 centre;
        Vec2 middle;
    };
    for (const Case& c : {Case{0.5, {5, 3.75f}, {5, -2.5f}}, Case{-0.5, {5, -3.75f}, {5, 2.5f}}}) {
        SCOPED_TRACE(c.bulge);
        std::ostringstream o;
        o << "0\nLWPOLYLINE\n8\n0\n90\n2\n70\n0\n10\n0\n20\n0\n42\n" << c.bulge << "\n10\n10\n20\n0\n";
        DxfFileLoader loader;
        ASSERT_TRUE(loader.loadText(dxfText(o.str())));
        ASSERT_EQ(loader.contours.size(), 1u);
        const Contour& arc = loader.contours[0];
        ASSERT_GT(arc.size(), 10u);
        EXPECT_EQ(arc.front(), Vec2(0, 0));
        EXPECT_EQ(arc.back(), Vec2(10, 0));
        float nearestToMiddle = 1e9f;
        for (const Vec2& p : arc) {
            EXPECT_NEAR(distance(p, c.centre), 6.25f, 1e-3f);
            nearestToMiddle = std::min(nearestToMiddle, distance(p, c.middle));
        }
        EXPECT_LT(nearestToMiddle, 0.3f);
    }
}

TEST(DxfFileLoader, CountGroupsPassOncePerEntityAndNeverAboveTheirEntries) {
    // dxflib sets up an array for every count group it meets: a count repeated a thousand
    // times, or larger than the entries that follow, must reach it once and no larger.
    std::string repeated = "0\nLWPOLYLINE\n8\n0\n";
    for (int i = 0; i < 1000; ++i) repeated += "90\n1000000\n";
    repeated += "70\n1\n10\n0\n20\n0\n10\n10\n20\n0\n10\n5\n20\n8\n";
    // A spline announcing five control points but giving four: dxflib would hand over a
    // fifth point at the origin.
    const std::string overstated = "0\nSPLINE\n8\n1\n70\n0\n71\n3\n72\n8\n73\n5\n74\n0\n40\n0\n40\n0\n40\n0\n40\n0\n"
                                   "40\n1\n40\n1\n40\n1\n40\n1\n10\n20\n20\n0\n10\n25\n20\n5\n10\n30\n20\n5\n10\n35\n20\n0\n";
    // dxflib also starts a record at group code 9 (a header variable) and takes its kind
    // from the value: such a record's counts are bounded alike.
    const std::string afterCode9 = "9\nLWPOLYLINE\n8\nA\n90\n2000000000\n70\n1\n10\n0\n20\n30\n10\n10\n20\n30\n10\n5\n20\n38\n";
    DxfFileLoader loader;
    ASSERT_TRUE(loader.loadText(dxfText(repeated + overstated + afterCode9)));
    loader.joinContours();
    ASSERT_EQ(loader.contours.size(), 3u);
    EXPECT_EQ(loader.contours[0], (Contour{{0, 0}, {10, 0}, {5, 8}}));
    EXPECT_EQ(loader.contours[2], (Contour{{0, 30}, {10, 30}, {5, 38}}));
    const Contour& spline = loader.contours[1];
    EXPECT_EQ(spline.front(), Vec2(20, 0));
    EXPECT_EQ(spline.back(), Vec2(35, 0));
    for (const Vec2& p : spline) EXPECT_GE(p.x, 20.0f);
}

TEST(DxfFileLoader, OldStylePolylineStaysOneContour) {
    auto loader = loadFixture("r12_polyline.dxf");
    // A closed entity ends on its first point again, which the join drops.
    loader->joinContours();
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
    loader->joinContours();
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
    // only one knot span, 200 samples from the first control point on, then the last one.
    auto loader = loadFixture("spline.dxf");
    ASSERT_EQ(loader->contours.size(), 1u);
    const Contour& c = loader->contours[0];
    ASSERT_EQ(c.size(), 201u);
    EXPECT_EQ(c.back(), Vec2(30, 0));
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
    loader->joinContours();
    ASSERT_EQ(loader->contours.size(), 1u);
    EXPECT_EQ(loader->contours[0], (Contour{{0, 0}, {10, 0}, {5, 8}}));
}

TEST(DxfFileLoader, CirclePointCounts) {
    auto loader = loadFixture("circles.dxf");
    loader->joinContours();
    ASSERT_EQ(loader->contours.size(), 2u);
    EXPECT_EQ(loader->contours[0].size(), 125u);
    EXPECT_EQ(loader->contours[1].size(), 6u);
    for (const Vec2& p : loader->contours[0]) EXPECT_NEAR(p.length(), 10.0f, 1e-4f);
    EXPECT_EQ(loader->contours[0][0], Vec2(10, 0));
}

TEST(DxfFileLoader, ArcRunsThroughZeroDegrees) {
    // 350 to 10 degrees: a span of 20 degrees, trunc(0.349 / 0.05) = 6 steps, and the end
    // point itself, where a neighbouring piece would start.
    auto loader = loadFixture("arc.dxf");
    ASSERT_EQ(loader->contours.size(), 1u);
    const Contour& c = loader->contours[0];
    ASSERT_EQ(c.size(), 7u);
    EXPECT_NEAR(c.back().y, 1.7365f, 1e-4f);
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
    ASSERT_EQ(y.size(), 21u);  // 20 steps and the end point
    EXPECT_NEAR(y.back().x, -5.0f, 1e-5f);
    EXPECT_NEAR(y.back().y, 0.0f, 1e-5f);
    EXPECT_NEAR(y[0].x, 0.0f, 1e-5f);
    EXPECT_NEAR(y[0].y, 10.0f, 1e-5f);
    for (const Vec2& p : y) {
        EXPECT_LE(p.x, 1e-5f);
        EXPECT_GE(p.y, -1e-5f);
        EXPECT_NEAR((p.x / 5) * (p.x / 5) + (p.y / 10) * (p.y / 10), 1.0f, 1e-4f);
    }

    // Major axis along x, parameter 3pi/2 to pi/2: through 0, the right half.
    const Contour& x = loader->contours[1];
    EXPECT_EQ(x.size(), 32u);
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
    EXPECT_EQ(loader->contours[0].size(), 4u);  // each shared corner once
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 1u);
    EXPECT_EQ(sorted(out[0][0]), sorted(IntPath{{-20000, -10000}, {20000, -10000}, {20000, 10000}, {-20000, 10000}}));
    // Two-point contours take no part in extent and groups and stay uncentred.
    EXPECT_EQ(loader->contours[1], (Contour{{100, 0}, {110, 0}}));
    EXPECT_EQ(loader->contours[2], (Contour{{110, 0}, {110, 10}}));
    EXPECT_EQ(loader->layerNames, (std::vector<std::string>{"0", "P", "Q"}));
}

// The joining rule written out plainly: for each open contour K in order, the first later
// contour D of K's layer with an end within 0.001 of one of K's ends, tested as E = S2,
// E = E2, S = E2, S = S2, is joined to K (the shared point once) and K is examined again;
// a contour whose ends meet drops its last point.
void referenceJoin(std::vector<Contour>& cs, std::vector<std::string>& layers) {
    auto same = [](const Vec2& a, const Vec2& b) {
        const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
        return std::sqrt(dx * dx + dy * dy) <= 0.001 + 1e-9;
    };
    auto tail = [](const Contour& c) { return Contour(c.begin() + 1, c.end()); };
    std::size_t b = 0;
    while (b < cs.size()) {
        Contour& k = cs[b];
        if (same(k.front(), k.back())) {
            k.pop_back();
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
                const Contour t = tail(d);
                r.insert(r.end(), t.begin(), t.end());
            } else if (same(e, e2)) {
                r = k;
                const Contour t = tail(Contour(d.rbegin(), d.rend()));
                r.insert(r.end(), t.begin(), t.end());
            } else if (same(s, e2)) {
                r = d;
                const Contour t = tail(k);
                r.insert(r.end(), t.begin(), t.end());
            } else if (same(s, s2)) {
                r.assign(d.rbegin(), d.rend());
                const Contour t = tail(k);
                r.insert(r.end(), t.begin(), t.end());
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
            // Ends off the grid by less than the tolerance still meet the grid point.
            for (std::size_t j = 0; j < points; ++j)
                c.emplace_back(static_cast<float>(next(4)) * 0.5f + static_cast<float>(next(3)) * 0.0003f,
                               static_cast<float>(next(4)) * 0.5f - static_cast<float>(next(3)) * 0.0003f);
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
    loader.joinContours();
    ASSERT_GE(loader.contours.size(), 1u);
    EXPECT_EQ(loader.contours[0], (Contour{{0, 0}, {10, 0}, {5, 8}}));
    OutlineSet out;
    EXPECT_TRUE(loader.getOutlines(out));
}

}  // namespace
}  // namespace qv

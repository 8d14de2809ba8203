// Layer heights, cutting bodies into layer loops, the ".gp" file and the brim loops.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <sstream>

#include "geometry/polygon_ops.h"
#include "geometry/units.h"
#include "slicing/brim_loops.h"
#include "slicing/layer_files.h"
#include "slice_job_fixture.h"

namespace qv {
namespace {

using slicingtest::jobOver;
using slicingtest::letterBody;
using slicingtest::rectPath;

SlicerSettings layers(float layer, float first) {
    SlicerSettings s;
    s.top.layerHeight = layer;
    s.top.firstLayerHeight = first;
    return s;
}

TEST(LayerHeights, SpareHeightSpreadInHundredths) {
    // 20 mm at 0.25 with a 0.3 first layer: 300, then 74 x 250, then five of 240.
    std::vector<int> t = plainLayerThicknesses(20000, 250, 300);
    ASSERT_EQ(t.size(), 80u);
    EXPECT_EQ(t[0], 300);
    EXPECT_EQ(std::count(t.begin(), t.end(), 250), 74);
    EXPECT_EQ(std::count(t.begin(), t.end(), 240), 5);
    EXPECT_EQ(t.back(), 240);
    EXPECT_EQ(std::accumulate(t.begin(), t.end(), 0), 20000);

    EXPECT_TRUE(buildLayerHeights(0.1f, layers(0.25f, 0.2f)).empty());
    EXPECT_EQ(buildLayerHeights(0.2f, layers(0.25f, 0.27f)), std::vector<int>{200});
    EXPECT_EQ(buildLayerHeights(1.0f, layers(0.25f, 0.3f)), (std::vector<int>{290, 530, 770, 1000}));

    // Whatever the height, the list ends within the 10 µm step of it and no layer leaves the
    // allowed band.
    for (int H = 3000; H <= 60000; H += 777) {
        const std::vector<int> th = plainLayerThicknesses(H, 180, 270);
        EXPECT_LE(std::abs(std::accumulate(th.begin(), th.end(), 0) - H), 9) << H;
        for (std::size_t i = 1; i < th.size(); ++i) {
            EXPECT_GE(th[i], 180 - 180 / 5 - 10) << H;
            EXPECT_LE(th[i], 180 + 180 / 4 + 10) << H;
        }
    }
}

// A hand-made 10 x 10 mm body, 1 mm high: a floor band at 0 and one band to the top.
ModelItem squareBody(float lowest = 0.0f) {
    ModelItem m;
    const IntPaths square{rectPath(0, 0, 10, 10)};
    m.sections.leading.paths = square;
    m.sections.leading.pathCount = 1;
    BodySection floor;
    floor.z0 = lowest;
    floor.paths = square;
    floor.pathCount = 1;
    BodySection body = floor;
    body.z0 = 1.0f;
    body.z1 = lowest;
    m.sections.bands = {body, floor};  // unsorted on purpose
    MeshVertex a, b;
    a.position = Vec3(0, 0, 0);
    b.position = Vec3(10, 10, 1.0f);
    m.mainMesh.vertices = {a, b};
    for (int i = 0; i < 10; ++i) m.layerBands.tops[i] = 1.0f;
    return m;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LayerFiles, GoldenFileOfASmallBody) {
    testkit::TempDir dir;
    SliceJob job = jobOver({squareBody()}, dir);
    job.wordForWord = true;
    job.params.brim = false;
    std::string error;
    ASSERT_TRUE(writeLayerFiles(job, layers(0.25f, 0.3f), error)) << error;
    const std::string loop = "loopFlag:0,loopPnts:0,0;10,0;10,10;0,10;0,0;\r\n";
    EXPECT_EQ(readAll(dir.file("Task01_07_0.gp")),
              "version:1.0\r\nlayerNum:4\r\n"
              "layer:0,z:0.29,loopNum:1,useLastLayer:0\r\n" + loop +
              "layer:1,z:0.53,loopNum:1,useLastLayer:0\r\n" + loop +
              "layer:2,z:0.77,loopNum:1,useLastLayer:0\r\n" + loop +
              "layer:3,z:1,loopNum:1,useLastLayer:0\r\n" + loop);
}

TEST(LayerFiles, TurnedOverBodiesAndBodiesThatGetNoFile) {
    ModelItem m = squareBody();
    m.upright = 0;
    std::vector<LayerRecord> l = cutModelLayers(m, {290, 530, 770, 1000});
    ASSERT_EQ(l.size(), 4u);
    turnLayersOver(l, 0.29f, 1.0f);
    EXPECT_FLOAT_EQ(l.front().z, 0.29f);  // the top layer comes first
    EXPECT_FLOAT_EQ(l.back().z, 1.0f);

    EXPECT_TRUE(cutModelLayers(squareBody(0.5f), {290, 530}).empty());
    EXPECT_TRUE(cutModelLayers(squareBody(), {}).empty());

    // A path without points counts in the loop number but is not written; the written path
    // gets its first point repeated.
    LayerRecord rec;
    BodySection s;
    s.paths = {IntPath{}, rectPath(0, 0, 1, 1)};
    rec.outlines = {s};
    rec.loopCount = 2;
    std::vector<LayerRecord> one{rec};
    std::ostringstream out;
    writeLayerLoops(out, one);
    EXPECT_EQ(out.str(), "layer:0,z:0,loopNum:2,useLastLayer:0\r\nloopFlag:0,loopPnts:0,0;1,0;1,1;0,1;0,0;\r\n");
    EXPECT_EQ(one[0].outlines[0].paths[1].size(), 5u);
}

TEST(LayerFiles, MillimetresAreWrittenAsTheStreamPrintsThem) {
    // Every coordinate within a metre of the origin, micrometre by micrometre, and a few
    // beyond it, against printf's %g (what the stream writes for a float).
    std::string ours;
    char theirs[64];
    auto check = [&](std::int64_t units) {
        ours.clear();
        appendMillimetres(ours, units);
        std::snprintf(theirs, sizeof theirs, "%g", static_cast<double>(pathUnitsToMm(units)));
        return ours == theirs;
    };
    std::int64_t wrong = 0, first = 0;
    for (std::int64_t u = -1000100; u <= 1000100; ++u)
        if (!check(u) && wrong++ == 0) first = u;
    EXPECT_EQ(wrong, 0) << "first at " << first << " units";
    for (const std::int64_t u : {std::int64_t{1234567}, std::int64_t{-9999999}, std::int64_t{16777217},
                                 std::int64_t{-4000000000}, std::int64_t{1} << 40})
        EXPECT_TRUE(check(u)) << u;
}

TEST(LayerFiles, StlBodiesAreSkippedAndUnwritableFilesFailTheJob) {
    testkit::TempDir dir;
    ModelItem stlBody = squareBody();
    stlBody.sections = BodySectionSet{};
    SliceJob job = jobOver({stlBody, squareBody()}, dir);
    job.wordForWord = true;
    std::string error;
    ASSERT_TRUE(writeLayerFiles(job, layers(0.25f, 0.3f), error));
    EXPECT_FALSE(std::filesystem::exists(dir.file("Task01_07_0.gp")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("Task01_07_1.gp")));

    job.writablePath = dir.path() + "missing-folder/";
    EXPECT_FALSE(writeLayerFiles(job, layers(0.25f, 0.3f), error));
    EXPECT_NE(error.find("missing-folder"), std::string::npos);
}

TEST(LayerFiles, RealLetterLayersFollowItsBands) {
    testkit::TempDir dir;
    SliceJob job = jobOver({letterBody({rectPath(0, 0, 20, 20), rectPath(6, 14, 14, 6)}, 10.0f)}, dir);
    job.wordForWord = true;
    job.params.brim = false;
    SlicerSettings s = layers(0.25f, 0.3f);
    const std::vector<int> heights = buildLayerHeights(10.0f, s);
    std::vector<LayerRecord> l = cutModelLayers(job.models[0], heights);
    ASSERT_FALSE(l.empty());
    EXPECT_FLOAT_EQ(l.back().z, 10.0f);
    for (const LayerRecord& r : l) {
        int paths = 0;
        for (const BodySection& b : r.outlines) paths += static_cast<int>(b.paths.size());
        EXPECT_EQ(paths, r.loopCount);
        EXPECT_GT(r.loopCount, 0);
    }
}

// Distance from p to the closest edge of the closed contours.
float distanceToOutline(const Vec2& p, const std::vector<Contour>& contours) {
    float best = 1e30f;
    for (const Contour& c : contours)
        for (std::size_t i = 0; i < c.size(); ++i) {
            const Vec2 a = c[i], b = c[(i + 1) % c.size()];
            const Vec2 ab = b - a;
            const float t = std::clamp((p - a).dot(ab) / std::max(ab.dot(ab), 1e-12f), 0.0f, 1.0f);
            best = std::min(best, p.distance(a + ab * t));
        }
    return best;
}

struct BrimCase {
    const char* name;
    IntPaths outline;
};

IntPath circlePath(double r, int n) {
    IntPath p;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n;
        p.emplace_back(std::llround(r * std::cos(a) * 1000.0), std::llround(r * std::sin(a) * 1000.0));
    }
    return p;
}

TEST(BrimLoops, SquareMarkersAtCornersAndEveryTwentyMillimetres) {
    const IntPaths square{rectPath(0, 0, 100, 100)};
    LayerPathBuilder b(square);
    ASSERT_EQ(b.markers().size(), 1u);
    const auto& m = b.markers()[0];
    EXPECT_EQ(m.size(), 20u);
    EXPECT_EQ(std::count_if(m.begin(), m.end(), [](const auto& k) { return !k.onEdge; }), 4);
    for (std::size_t i = 0; i < m.size(); ++i) {
        const Vec2 a = m[i].point, c = m[(i + 1) % m.size()].point;
        EXPECT_NEAR(std::fabs(a.x - c.x) + std::fabs(a.y - c.y), 20.0f, 1e-3f) << i;
        EXPECT_NEAR(m[i].direction.length(), 1.0f, 1e-5f);
        // Away from the body: the apex lies outside the square.
        EXPECT_FALSE(m[i].apex.x > 0 && m[i].apex.x < 100 && m[i].apex.y > 0 && m[i].apex.y < 100);
    }
}

TEST(BrimLoops, CircleAndShortFirstEdge) {
    const IntPaths circle{circlePath(50.0, 200)};
    LayerPathBuilder b(circle);
    const auto& m = b.markers()[0];
    // No corner of the circle is sharp: markers every 20 mm of arc from a start on the first edge.
    EXPECT_EQ(std::count_if(m.begin(), m.end(), [](const auto& k) { return !k.onEdge; }), 0);
    EXPECT_NEAR(static_cast<double>(m.size()), 2.0 * M_PI * 50.0 / 20.0, 1.0);
    const float edge = static_cast<float>(2.0 * 50.0 * std::sin(M_PI / 200.0));
    EXPECT_NEAR(m[0].point.distance(Vec2(50.0f, 0.0f)), 0.9f * edge, 1e-3f);
}

TEST(BrimLoops, LoopsRunOutsideAndDipToEveryMarker) {
    const BrimCase cases[] = {
        {"square", {rectPath(0, 0, 100, 100)}},
        {"circle", {circlePath(30.0, 200)}},
        {"ring", {rectPath(0, 0, 60, 60), rectPath(15, 45, 45, 15)}},
        {"thin bar", {rectPath(0, 0, 3, 40)}},
    };
    for (const BrimCase& c : cases) {
        LayerPathBuilder b(c.outline);
        IntPaths loops;
        b.buildLayerPaths(loops);
        const std::vector<Contour> outline = contoursFromPaths(c.outline);
        const std::vector<Contour> brim = contoursFromPaths(loops);
        ASSERT_FALSE(brim.empty()) << c.name;
        std::size_t markers = 0;
        for (const auto& list : b.markers()) markers += list.size();
        std::size_t dips = 0;
        for (const Contour& loop : brim)
            for (const Vec2& p : loop) {
                const float d = distanceToOutline(p, outline);
                EXPECT_GE(d, 0.19f) << c.name;
                EXPECT_LE(d, 2.01f) << c.name;
                if (d < 0.25f) ++dips;
            }
        EXPECT_GT(dips, 0u) << c.name;
        EXPECT_LE(dips, markers) << c.name;
        if (std::string(c.name) == "square") {
            EXPECT_EQ(dips, markers);
        }
    }
}

TEST(BrimLoops, OnlyForLayerLoopsWithTheBrimOn) {
    LayerRecord layer;
    BodySection s;
    s.paths = {rectPath(0, 0, 30, 30)};
    s.kind = 1;
    layer.outlines = {s};
    layer.loopCount = 1;
    PrintParams p;
    p.brim = false;
    buildLayerPathItems(layer, p);
    EXPECT_EQ(layer.outlines.size(), 1u);
    p.brim = true;
    p.slicerMode = 1;
    buildLayerPathItems(layer, p);
    EXPECT_EQ(layer.outlines.size(), 1u);
    p.slicerMode = 0;
    buildLayerPathItems(layer, p);
    ASSERT_EQ(layer.outlines.size(), 2u);
    EXPECT_EQ(layer.outlines[1].kind, 1);
    EXPECT_EQ(layer.loopCount, 2);
}

// A slope open at the top and the bottom shows its hollow from above. Its brim outline is
// the letter with its counter as the only hole, wherever the plate has moved and turned the
// body (which moves its leading section, not its outline records); a body stored without a
// leading section uses its bottom outline only while that still lies under it.
TEST(BrimLoops, AnOpenSlopesHollowIsFilledWhereverThePlatePutsIt) {
    BodyParams p = qv::testkit::fixtureBlock();
    p.kind = kProfileSlope;
    p.slopeHeight = 3.0f;
    p.letterHeight = 6.0f;
    p.wallWidth = 1.0f;
    const IntPaths letter = {rectPath(-20, -15, 20, 15), rectPath(-10, -5, 10, 5)};
    IntPaths nested = letter;
    std::reverse(nested[1].begin(), nested[1].end());  // the counter as a hole
    std::vector<ModelItem> built;
    ASSERT_TRUE(buildLetterModels({nested}, built, p));
    ASSERT_EQ(built.size(), 1u);
    ASSERT_TRUE(built.front().sections.bands.empty());
    ASSERT_FALSE(built.front().sections.leading.paths.empty()) << "the letter outline the body stands on";
    auto holes = [](const IntPaths& outline) {
        std::vector<double> areas;
        for (const IntPath& path : outline)
            if (isHolePath(path)) areas.push_back(-pathArea(path) / 1e6);
        return areas;
    };
    auto area = [](const IntPaths& outline) {
        double a = 0.0;
        for (const IntPath& path : outline) a += pathArea(path);
        return a / 1e6;
    };
    // Seen from above, the open body holds its hollow as holes besides the counter.
    EXPECT_GT(holes(meshFootprint(built.front().mainMesh)).size(), 1u);

    struct Case {
        const char* name;
        bool turned, stored;  // turned on the plate; stored without a leading section
        bool outlinesToo;     // the move took the outline records along
        bool filled;
    } cases[] = {
        {"as built", false, false, false, true},
        {"moved and turned on the plate", true, false, false, true},
        {"stored without leading, moved with its outlines", false, true, true, true},
        {"stored without leading, moved on the plate", false, true, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ModelItem m = built.front();
        if (k.stored) m.sections.leading = BodySection();
        m.translateModelItem(Vec3(60.0f, -35.0f, 0.0f), k.outlinesToo);
        if (k.turned) m.transformModelItemAtCenter(Mat4::createRotationZ(1.5707964f));
        const IntPaths outline = standingBodyBrimOutline(m.mainMesh, m.sections.leading.paths, m.bottomOutline);
        const std::vector<double> h = holes(outline);
        if (!k.filled) {
            // The outline records left behind are not taken for the body's: its footprint.
            EXPECT_GT(h.size(), 1u);
            continue;
        }
        ASSERT_EQ(h.size(), 1u) << "the counter alone";
        EXPECT_NEAR(h[0], 200.0, 4.0);
        EXPECT_NEAR(area(outline), 1200.0 - 200.0, 8.0);
        // Under the body: the middle of a stroke (the hollow) is inside, the counter's is not.
        const Vec3 c = meshBox(m.mainMesh).getCenter();
        auto inside = [&](double x, double y) {
            return area(intersectPaths(outline, {rectPath(x - 0.1, y - 0.1, x + 0.1, y + 0.1)})) > 0.03;
        };
        const double sx = k.turned ? 10.0 : 0.0, sy = k.turned ? 0.0 : 10.0;
        EXPECT_TRUE(inside(c.x + sx, c.y + sy));
        EXPECT_TRUE(inside(c.x - sx, c.y - sy));
        EXPECT_FALSE(inside(c.x, c.y));
    }
}

}  // namespace
}  // namespace qv

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "document/hpgl_export.h"
#include "document_fixture.h"
#include "geometry/polygon_ops.h"
#include "testkit/process.h"
#include "testkit/temp_dir.h"

namespace qv::doctest {
namespace {

using HpglExportTest = DocumentTest;

class RecordingSink : public MessageSink {
public:
    void showMessage(const std::string& titleKey, const std::string& textKey) override {
        messages.push_back(titleKey + "/" + textKey);
    }
    std::vector<std::string> messages;
};

Contour square(float x0, float y0, float side, bool hole = false) {
    Contour c = {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
    if (hole) std::reverse(c.begin(), c.end());
    return c;
}

AABB box2(float x0, float y0, float x1, float y1) { return AABB(Vec3(x0, y0, 0), Vec3(x1, y1, 0)); }

// The pen moves of a file between the header and the closing lines.
std::vector<std::string> penMoves(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        if (n++ >= 4 && (line.rfind("PU", 0) == 0 || line.rfind("PD", 0) == 0) && line != "PU0, 0;") lines.push_back(line);
    }
    return lines;
}

TEST_F(HpglExportTest, SquareLetterGolden) {
    ModelItem item = makeItem(0, boxAt(0));
    item.topInnerOutline = {square(0, 0, 10)};
    item.bottomOutline = {square(0, 0, 10)};  // not chosen
    ModelItem faceless = makeItem(1, BodyMesh());
    faceless.topInnerOutline = {square(50, 50, 5)};
    doc().models = {item, faceless};

    RecordingSink sink;
    OutlineExportOptions o;
    o.up1 = true;
    ASSERT_TRUE(exportOutlinePlt(o, doc().models, dir.file("square.plt"), &sink));
    EXPECT_EQ(testkit::readFile(dir.file("square.plt")),
              "IN;\nPA;\nSP1;\nPU0,0;\n"
              "PU0 0;\nPD400 0;\nPD400 400;\nPD0 400;\nPD0 0;\n"
              "PU0, 0;\nPA;\nSP0;\n");
    EXPECT_EQ(sink.messages, std::vector<std::string>({"TIP_TIP/TIP_SAVESUC"}));

    // A file that cannot be created: false, and no message.
    EXPECT_FALSE(exportOutlinePlt(o, doc().models, dir.file("no/such/dir/x.plt"), &sink));
    EXPECT_EQ(sink.messages.size(), 1u);
}

TEST_F(HpglExportTest, HolesAreWidenedByAFixedOffset) {
    struct Case {
        const char* name;
        float side;
        float scale;
        float grow;  // mm each way
    };
    const std::vector<Case> cases = {
        {"SmallHoleScaleZero", 10.0f, 0.0f, 0.270f},   // W 200: (1 + 800/1000) * 0.15
        {"SmallHoleShrinking", 10.0f, -0.02f, 0.270f},
        {"MediumHole", 40.0f, 0.05f, 0.163f},          // W 3200: trunc((1 + 1800/5000) * 0.12 * 1000)
        {"LargeHoleScaled", 80.0f, 0.1f, 40.0f * 0.03f},  // W 12800: scaled by 1 + 0.1 * 0.3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Contour hole = square(-c.side / 2, -c.side / 2, c.side, true);
        std::vector<Contour> out;
        offsetOutline(c.scale, {hole}, box2(-60, -60, 60, 60), out);
        ASSERT_EQ(out.size(), 1u);
        const Vec4 b = pointListBounds(out[0]);
        EXPECT_NEAR(b.x, -c.side / 2 - c.grow, 1e-4f);
        EXPECT_NEAR(b.y, -c.side / 2 - c.grow, 1e-4f);
        EXPECT_NEAR(b.z, c.side / 2 + c.grow, 1e-4f);
        EXPECT_NEAR(b.w, c.side / 2 + c.grow, 1e-4f);
    }
}

// Quadrants with more corners are scaled up to a quarter less.
TEST_F(HpglExportTest, CornerWeighting) {
    const Contour notch = {{-10, -10}, {10, -10}, {10, 5}, {5, 5}, {5, 10}, {-10, 10}};
    std::vector<Contour> out;
    offsetOutline(0.1f, {notch}, box2(-10, -10, 10, 10), out);
    ASSERT_EQ(out.size(), 1u);
    // Corners: one each in the quadrants 0, 1 and 3, three in quadrant 2 (weight 0.075).
    const std::vector<Vec2> want = {{-11, -11}, {11, -11}, {10.75f, 5.375f}, {5.375f, 5.375f}, {5.375f, 10.75f}, {-11, 11}};
    ASSERT_EQ(out[0].size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(out[0][i].x, want[i].x, 1e-5f) << i;
        EXPECT_NEAR(out[0][i].y, want[i].y, 1e-5f) << i;
    }

    // Equal counts: a plain 2 % shrink about the centre; points outside the box stay.
    offsetOutline(-0.02f, {square(0, 0, 10), {{30, 30}}}, box2(0, 0, 10, 10), out);
    EXPECT_NEAR(out[0][2].x, 9.9f, 1e-5f);
    EXPECT_NEAR(out[0][0].y, 0.1f, 1e-5f);
    EXPECT_EQ(out[1][0], Vec2(30, 30));
}

TEST_F(HpglExportTest, OuterSetsScaledByNineTenthsAndBottomSetsBelow) {
    ModelItem item = makeItem(0, boxAt(0, 100));
    item.topInnerOutline = {square(0, 0, 100)};
    item.topOutline = {square(0, 0, 100)};
    item.bottomInnerOutline = {square(0, 0, 100)};
    item.bottomOutline = {square(0, 0, 100)};
    ModelItem slope = makeItem(1, boxAt(200, 100));
    slope.profileKind = 7;  // its box takes in the top outline: centre (300, 100)
    slope.topOutline = {square(200, 0, 200)};
    doc().models = {item, slope};

    auto opts = [](bool u1, bool u2, bool d1, bool d2) {
        OutlineExportOptions o;
        o.up1 = u1;
        o.up2 = u2;
        o.down1 = d1;
        o.down2 = d2;
        o.scale = 0.1f;
        return o;
    };
    struct Move {
        char pen;  // 'U' or 'D'
        int x, y;
    };
    struct Case {
        const char* name;
        OutlineExportOptions options;
        std::vector<Move> moves;
    };
    // Inner sets grow by 10 %, outer sets by 9 %, about each letter's box centre. The box of
    // all meshes spans 100 mm in y, so the bottom sets are drawn 150 mm lower.
    const std::vector<Case> cases = {
        {"Up1", opts(true, false, false, false),
         {{'U', -200, -200}, {'D', 4200, -200}, {'D', 4200, 4200}, {'D', -200, 4200}, {'D', -200, -200}}},
        {"Up2", opts(false, true, false, false),
         {{'U', -180, -180}, {'D', 4180, -180}, {'D', 4180, 4180}, {'D', -180, 4180}, {'D', -180, -180},
          {'U', 7640, -360}, {'D', 16360, -360}, {'D', 16360, 8360}, {'D', 7640, 8360}, {'D', 7640, -360}}},
        {"Down1", opts(false, false, true, false),
         {{'U', -200, -6200}, {'D', 4200, -6200}, {'D', 4200, -1800}, {'D', -200, -1800}, {'D', -200, -6200}}},
        {"Down2", opts(false, false, false, true),
         {{'U', -180, -6180}, {'D', 4180, -6180}, {'D', 4180, -1820}, {'D', -180, -1820}, {'D', -180, -6180}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(exportOutlinePlt(c.options, doc().models, "sets.plt"));
        const std::vector<std::string> lines = penMoves(testkit::readFile(writable() + "sets.plt"));
        ASSERT_EQ(lines.size(), c.moves.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            char pen = 0;
            int x = 0, y = 0;
            ASSERT_EQ(std::sscanf(lines[i].c_str(), "P%c%d %d;", &pen, &x, &y), 3) << lines[i];
            EXPECT_EQ(pen, c.moves[i].pen) << i;
            // Truncation of float products may land one unit lower.
            EXPECT_NEAR(x, c.moves[i].x, 1) << i;
            EXPECT_NEAR(y, c.moves[i].y, 1) << i;
        }
    }
}

// hp2xx, a real HPGL reader, accepts our file and draws the same square.
TEST_F(HpglExportTest, Hp2xxReadsOurFile) {
    if (!testkit::runProcess({"hp2xx", "-h"}).started) GTEST_SKIP() << "hp2xx not installed";
    ModelItem item = makeItem(0, boxAt(0));
    item.topInnerOutline = {square(0, 0, 10), square(2, 3, 4, true)};
    doc().models = {item};
    OutlineExportOptions o;
    o.up1 = true;
    ASSERT_TRUE(exportOutlinePlt(o, doc().models, dir.file("in.plt")));
    const auto r = testkit::runProcess({"timeout", "60", "hp2xx", "-q", "-m", "gpt", "-f", dir.file("out.gpt"), dir.file("in.plt")});
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.exitCode, 0) << r.output;

    // gnuplot form: "#PU" / "#PD" lines, each followed by one "x  y" point.
    std::vector<std::pair<double, double>> points;
    std::istringstream in(testkit::readFile(dir.file("out.gpt")));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream xy(line);
        double x = 0, y = 0;
        if (xy >> x >> y) points.emplace_back(x, y);
    }
    // The same pen moves as written, to hp2xx's scale.
    std::vector<std::pair<int, int>> written;
    for (const std::string& m : penMoves(testkit::readFile(dir.file("in.plt")))) {
        int x = 0, y = 0;
        ASSERT_EQ(std::sscanf(m.c_str() + 2, "%d %d;", &x, &y), 2) << m;
        written.emplace_back(x, y);
    }
    ASSERT_GT(written.size(), 10u);  // the square and the rounded, widened hole
    // hp2xx merges repeated points and repeats a point where it splits a long path, so the
    // square is compared point by point and the hole by its extent.
    ASSERT_GT(points.size(), 10u) << testkit::readFile(dir.file("out.gpt"));
    const double k = points[2].first / written[2].first;
    ASSERT_GT(k, 0.0);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(points[i].first, written[i].first * k, 1e-3) << i;
        EXPECT_NEAR(points[i].second, written[i].second * k, 1e-3) << i;
    }
    auto extent = [](auto begin, auto end, double scale) {
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        for (auto it = begin; it != end; ++it) {
            lo[0] = std::min(lo[0], it->first * scale);
            hi[0] = std::max(hi[0], it->first * scale);
            lo[1] = std::min(lo[1], it->second * scale);
            hi[1] = std::max(hi[1], it->second * scale);
        }
        return std::vector<double>{lo[0], lo[1], hi[0], hi[1]};
    };
    const auto drawn = extent(points.begin() + 5, points.end(), 1.0);
    const auto hole = extent(written.begin() + 5, written.end(), k);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(drawn[i], hole[i], 1e-3) << i;
    // W = 32: widened by trunc((1 + 968 / 1000) * 0.15 * 1000) = 295 path units.
    EXPECT_NEAR(hole[0], std::trunc((2.0 - 0.295) * 40.0) * k, 1e-3);
}

}  // namespace
}  // namespace qv::doctest

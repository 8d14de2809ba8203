#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>

#include "gcode_fixture.h"
#include "slicing/gcode_model.h"
#include "testkit/process.h"

namespace qv {
namespace {

// An ASCII STL of the box [0, sx] x [0, sy] x [0, sz].
void writeBoxStl(const std::string& path, float sx, float sy, float sz) {
    auto v = [&](int i) {
        return std::to_string(i & 1 ? sx : 0) + " " + std::to_string(i & 2 ? sy : 0) + " " +
               std::to_string(i & 4 ? sz : 0);
    };
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::ofstream out(path);
    out << "solid box\n";
    for (const auto& f : faces) {
        const int tris[2][3] = {{f[0], f[1], f[2]}, {f[0], f[2], f[3]}};
        for (const auto& t : tris) {
            out << "facet normal 0 0 0\nouter loop\n";
            for (int k = 0; k < 3; ++k) out << "vertex " << v(t[k]) << "\n";
            out << "endloop\nendfacet\n";
        }
    }
    out << "endsolid box\n";
}

// G-code from a real slicing engine (Debian's prusa-slicer, run headless with absolute E
// and the bed centred on the origin, as the adapter configures it). It has no layer
// markers, so the preview splits it by height.
TEST(EngineGcode, ASlicedBoxLoadsWithItsLayersTimeFilamentAndBounds) {
    const char* engine = "/usr/bin/prusa-slicer";
    if (::access(engine, X_OK) != 0) GTEST_SKIP() << "prusa-slicer is not installed";
    testkit::TempDir dir;
    writeBoxStl(dir.file("box.stl"), 20, 10, 5);
    const auto run = testkit::runProcess(
        {engine, "--export-gcode", "--center", "0,0", "--bed-shape=-100x-100,100x-100,100x100,-100x100",
         "--layer-height", "0.2", "--first-layer-height", "0.2", "--skirts", "0", "--brim-width", "0",
         "--use-relative-e-distances=0", "--fill-density", "20%", "-o", dir.file("box.gcode"), dir.file("box.stl")},
        {"HOME=" + dir.path()});
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.exitCode, 0) << run.output;

    GcodeParser parser;
    std::vector<GcodeLayer> layers;
    ASSERT_EQ(parser.loadGcodeFile(dir.file("box.gcode"), layers), 0) << parser.lastError();
    ASSERT_EQ(layers.size(), 1u);
    GcodeModel model(dir.file("box.gcode"));
    ASSERT_EQ(model.prepare(layers), 0);
    // 5 mm in layers of 0.2 mm.
    EXPECT_EQ(model.layerCount(), 25);
    ASSERT_NE(model.estimate(), nullptr);
    EXPECT_GT(model.estimate()->minutes, 0.5f);
    EXPECT_GT(model.estimate()->filament0Metres, 0.1f);
    EXPECT_EQ(model.estimate()->filament1Metres, 0.0f);
    // The outer perimeter's outside edge lies on the model's outline.
    const AABB box = model.bounds();
    EXPECT_NEAR(box._min.x, -10.0f, 0.1f);
    EXPECT_NEAR(box._max.x, 10.0f, 0.1f);
    EXPECT_NEAR(box._min.y, -5.0f, 0.1f);
    EXPECT_NEAR(box._max.y, 5.0f, 0.1f);
    EXPECT_NEAR(box._min.z, 0.0f, 1e-3f);
    EXPECT_NEAR(box._max.z, 5.0f, 0.05f);
}

}  // namespace
}  // namespace qv

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gl_kit.h"
#include "platform/renderer/gl.h"
#include "platform/renderer/gl_state.h"
#include "slicing/gcode_draw_node.h"
#include "slicing/gcode_model.h"
#include "slicing/gcode_parser.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

using namespace glkit;

constexpr float kLayer = 0.2f;
constexpr float kWidth = 0.45f;
constexpr int kLayers = 100;  // 20 mm

// G-code of an L (20 x 20 mm, stem 7 mm, centred on the bed) in the slicer's dialect:
// two perimeters and a sparse infill per layer, extruder 0 for the first and third
// quarter of the height, extruder 1 for the second and fourth, each change followed by
// G92 E0, a retraction and a travel before every layer.
std::string letterGcode() {
    std::string g = "M104 S210\nG28 X0 Y0\nG1 Z0.2 F1200\n";
    double e[2] = {0, 0};
    int tool = 0;
    float x = 0, y = 0;
    char line[160];
    auto move = [&](float nx, float ny, bool extrude) {
        const float d = std::hypot(nx - x, ny - y);
        if (extrude) e[tool] += kWidth * d * kLayer / kFilamentCrossSection;
        std::snprintf(line, sizeof line, extrude ? "G1 X%.3f Y%.3f E%.5f F1800\n" : "G0 X%.3f Y%.3f F6000\n", nx, ny,
                      e[tool]);
        g += line;
        x = nx;
        y = ny;
    };
    auto loop = [&](float d) {
        const float pts[6][2] = {{d, d}, {20 - d, d}, {20 - d, 7 - d}, {7 - d, 7 - d}, {7 - d, 20 - d}, {d, 20 - d}};
        move(pts[0][0] - 10, pts[0][1] - 10, false);
        for (int i = 1; i <= 6; ++i) move(pts[i % 6][0] - 10, pts[i % 6][1] - 10, true);
    };
    for (int layer = 0; layer < kLayers; ++layer) {
        const float z = kLayer * static_cast<float>(layer + 1);
        const int want = (layer * 4 / kLayers) % 2;
        std::snprintf(line, sizeof line, ";layer:%.2f\n", kLayer);
        g += line;
        if (want != tool) {
            tool = want;
            g += tool == 1 ? "M108 T1\nG92 E0\n" : "M108 T0\nG92 E0\n";
            e[tool] = 0;
        }
        std::snprintf(line, sizeof line, "G1 E%.5f F2400\nG0 Z%.2f F1200\nG1 E%.5f F2400\n", e[tool] - 1.0, z,
                      e[tool]);
        g += line;
        loop(kWidth / 2);
        loop(kWidth * 1.5f);
        // Sparse infill of the foot and the stem, turned every layer.
        for (float t = 2; t < 18; t += 3) {
            if (layer % 2 == 0 && t < 6) {
                move(1 - 10, t - 10, false);
                move(19 - 10, t - 10, true);
            } else if (layer % 2 == 1 && t < 6) {
                move(t - 10, 1 - 10, false);
                move(t - 10, 6 - 10, true);
            } else if (t < 18) {
                move(1 - 10, t - 10, false);
                move(6 - 10, t - 10, true);
            }
        }
    }
    g += "G0 Z30 F1200\nM104 S0\n";
    return g;
}

class GlGcodePreview : public GlTest {};

TEST_F(GlGcodePreview, LetterWithTwoExtrudersUpToHalfHeight) {
    testkit::TempDir dir;
    GcodeParser parser;
    std::vector<GcodeLayer> layers;
    ASSERT_EQ(parser.loadGcodeFile(dir.write("letter.g", letterGcode()), layers), 0) << parser.lastError();
    GcodeModel model(dir.file("letter.g"));
    ASSERT_EQ(model.prepare(layers), 0);
    ASSERT_EQ(model.layerCount(), kLayers);
    const AABB box = model.bounds();
    EXPECT_NEAR(box._min.x, -10.0f, 0.05f);
    EXPECT_NEAR(box._max.y, 10.0f, 0.05f);
    EXPECT_NEAR(box._max.z, 20.0f, 1e-3f);
    EXPECT_NEAR(box._min.z, 0.0f, 1e-3f);

    Scene* scene = Scene::create();
    Layer* layer = Layer::create();
    scene->addChild(layer);
    Camera* camera = makeCamera(Vec3(-16, -38, 28), Vec3(0, 0, 6));
    layer->addChild(camera);
    Node* preview = Node::create();
    layer->addChild(preview);
    model.attachDrawNode(preview);
    ASSERT_EQ(preview->getChildrenCount(), static_cast<std::size_t>(kLayers));
    // The layer slider at half height: layers above it are hidden by their tags.
    for (int tag = kLayers / 2; tag < kLayers; ++tag) preview->getChildByTag(tag)->setVisible(false);
    layer->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
    testkit::runScene(scene);
    const Image frame = renderFrame();
    saveFrame(frame, "gcode_preview_half");

    auto greenish = [](const Rgba& p) { return p.g > p.r + 40 && p.g > p.b + 20; };
    auto bluish = [](const Rgba& p) { return p.b > p.g + 40 && p.b > p.r + 80; };
    // The foot's front face: the first quarter green (extruder 0), the second blue.
    EXPECT_TRUE(greenish(pixel(frame, camera->project(Vec3(0, -10, 2.5f)))));
    EXPECT_TRUE(bluish(pixel(frame, camera->project(Vec3(0, -10, 7.5f)))));
    // Above the slider nothing is drawn: the stem's upper half shows the background.
    const Rgba above = pixel(frame, camera->project(Vec3(-6.5f, -3, 15)));
    EXPECT_FALSE(greenish(above));
    EXPECT_FALSE(bluish(above));
    EXPECT_EQ(gl::stats().drawCalls, static_cast<std::uint64_t>(kLayers / 2));
}

}  // namespace
}  // namespace qv

#pragma once
// Helpers of the GL tests: one hidden offscreen view per process (Mesa's software
// renderer under Xvfb), frames read back as images, pixel probes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/3d/bundle_data.h"
#include "platform/image/image.h"
#include "platform/math.h"
#include "platform/scene_graph.h"
#include "platform/window/glview_impl.h"

namespace qv::glkit {

// A test program may draw at another size (the full-size screen shots build with 1920 x 1080).
#ifndef QV_GL_VIEW_WIDTH
#define QV_GL_VIEW_WIDTH 960
#define QV_GL_VIEW_HEIGHT 540
#endif
constexpr int kViewWidth = QV_GL_VIEW_WIDTH;
constexpr int kViewHeight = QV_GL_VIEW_HEIGHT;

// The process's offscreen view (made on first use; null when GL is not available).
GLViewImpl* offscreenView();

// Resets the director and gives it the offscreen view (the GL renderer comes with it).
// Each test's fixture calls it; it fails the test when there is no GL view.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Runs a new scene of one grey panel over the whole window, for dialogs to be drawn over.
Scene* runPlainScreen();

// Runs one frame of the running scene and returns the view's pixels (top row first).
Image renderFrame();
// Writes the image as <build folder>/gl_frames/<name>.png for a person to look at.
std::string saveFrame(const Image& image, const std::string& name);

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};
Rgba pixel(const Image& image, int x, int y);
Rgba pixel(const Image& image, const Vec2& viewPoint);
// Whether the colours differ by at most tolerance per channel (alpha ignored).
bool near(const Rgba& p, int r, int g, int b, int tolerance = 8);
// Whether some pixel within radius of (x, y) is near the colour.
bool nearSomewhere(const Image& image, const Vec2& viewPoint, int radius, int r, int g, int b, int tolerance = 8);

// A perspective camera like the design screen's (60 degrees, view aspect, near 0.1, far
// 10000) at eye looking at target with z up, flag USER1; the caller adds it to a scene.
Camera* makeCamera(const Vec3& eye, const Vec3& target, const Vec3& up = Vec3(0.0f, 0.0f, 1.0f));

// Mesh data of flat-shaded triangles (position + normal, three vertices a face, indices
// 0..n-1) and the node and material data that go with it.
struct SpriteData {
    MeshDatas meshes;
    MaterialDatas materials;
    NodeDatas nodes;
};
void fillTriangles(SpriteData& data, const std::vector<Vec3>& corners);
// The 12 triangles of an axis-aligned box, counter-clockwise seen from outside.
std::vector<Vec3> boxTriangles(const Vec3& min, const Vec3& max);

}  // namespace qv::glkit

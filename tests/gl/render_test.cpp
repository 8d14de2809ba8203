#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "gl_kit.h"
#include "platform/3d/light.h"
#include "platform/3d/mesh.h"
#include "platform/3d/sprite3d.h"
#include "platform/renderer/gl.h"
#include "platform/renderer/gl_renderer.h"
#include "platform/renderer/gl_state.h"
#include "platform/renderer/render_texture.h"
#include "platform/text/label.h"
#include "shell/view3d/draw_node3d.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

using namespace glkit;

class GlRender : public GlTest {};

TEST_F(GlRender, ViewHasACompatibilityContextWithDepthAndStencil) {
    GLViewImpl* view = offscreenView();
    EXPECT_NE(view->getGLVersion().find("Compatibility"), std::string::npos) << view->getGLVersion();
    EXPECT_NE(dynamic_cast<GLRenderer*>(Director::getInstance()->getRenderer()), nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, view->getFramebuffer());
    GLint depth = 0, stencil = 0, red = 0, alpha = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE,
                                          &depth);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE,
                                          &red);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
    EXPECT_EQ(depth, 24);
    EXPECT_EQ(stencil, 8);
    EXPECT_EQ(red, 8);
    EXPECT_EQ(alpha, 8);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // GL belongs to this (the UI) thread: elsewhere it counts as absent, so an object
    // released on another thread makes no GL call.
    EXPECT_TRUE(gl::isAvailable());
    bool elsewhere = true;
    std::thread([&elsewhere] { elsewhere = gl::isAvailable(); }).join();
    EXPECT_FALSE(elsewhere);
    // Going back to a headless view brings back the recording renderer.
    Director::getInstance()->reset();
    EXPECT_EQ(dynamic_cast<GLRenderer*>(Director::getInstance()->getRenderer()), nullptr);
}

TEST_F(GlRender, RenderTextureSavesA24BitBmpAndAPng) {
    testkit::TempDir dir;
    RenderTexture* rt = RenderTexture::create(128, 64);
    ASSERT_NE(rt, nullptr);
    // A red rectangle over the middle of clip space, drawn with identity matrices.
    DrawNode3D* quad = DrawNode3D::create(DrawNode3D::MODE_TRIANGLES);
    quad->drawRect(Vec3(-0.5f, -0.5f, 0.0f), Vec3(0.5f, 0.5f, 0.0f), Color4B(255, 0, 0, 255));
    quad->setDepthTest(false);
    quad->setBlendFunc(BlendFunc::DISABLE);
    Renderer* renderer = Director::getInstance()->getRenderer();

    int callbacks = 0;
    std::string saved;
    for (const char* name : {"thumb.bmp", "thumb.png"}) {
        renderer->beginFrame();
        gl::setCurrentMatrices(Mat4(), Mat4());
        rt->beginWithClear(1.0f, 1.0f, 1.0f, 1.0f);
        quad->visit(*renderer, Mat4::IDENTITY, 0);
        rt->end();
        // Saved at 256 x 256 from the 128 x 64 texture: scaled by nearest pixel.
        ASSERT_TRUE(rt->saveToFile(dir.file(name), 256, 256, true, [&](RenderTexture* t, const std::string& path) {
            EXPECT_EQ(t, rt);
            saved = path;
            ++callbacks;
        }));
        EXPECT_FALSE(std::filesystem::exists(dir.file(name)));  // nothing happens before render
        renderer->render();
        EXPECT_EQ(saved, dir.file(name));
    }
    EXPECT_EQ(callbacks, 2);
    EXPECT_EQ(std::filesystem::file_size(dir.file("thumb.bmp")), 196662u);

    for (const char* name : {"thumb.bmp", "thumb.png"}) {
        Image back;
        if (std::string(name).ends_with(".png")) {
            ASSERT_TRUE(back.initWithImageFile(dir.file(name))) << back.getLastError();
        } else {
            // Our image reader has no BMP decoder: read the rows directly (bottom row first, BGR).
            const std::string bytes = testkit::readFile(dir.file(name));
            std::vector<std::uint8_t> rgb(256 * 256 * 3);
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    for (int c = 0; c < 3; ++c)
                        rgb[(static_cast<std::size_t>(y) * 256 + x) * 3 + c] =
                            static_cast<std::uint8_t>(bytes[54 + static_cast<std::size_t>(255 - y) * 768 + x * 3 + 2 - c]);
            ASSERT_TRUE(back.initWithRawData(rgb.data(), rgb.size(), 256, 256, Image::Format::RGB888));
        }
        ASSERT_EQ(back.getWidth(), 256);
        EXPECT_TRUE(near(pixel(back, 128, 128), 255, 0, 0, 0)) << name;
        EXPECT_TRUE(near(pixel(back, 10, 10), 255, 255, 255, 0)) << name;
        EXPECT_TRUE(near(pixel(back, 128, 20), 255, 255, 255, 0)) << name;  // above the rectangle
        EXPECT_TRUE(near(pixel(back, 128, 100), 255, 0, 0, 0)) << name;
    }
    // Without a name or with no size nothing is queued.
    EXPECT_FALSE(rt->saveToFile("", 256, 256, true, nullptr));
    EXPECT_FALSE(rt->saveToFile(dir.file("x.png"), 0, 256, true, nullptr));
}

// A cube and a banded column in front of the ground grid, seen from the front and above.
struct BandScene {
    Scene* scene = nullptr;
    Camera* camera = nullptr;
    Sprite3D* column = nullptr;
};

BandScene makeBandScene(bool lit) {
    BandScene s;
    s.scene = Scene::create();
    Layer* layer = Layer::create();
    s.scene->addChild(layer);
    s.camera = makeCamera(Vec3(0.0f, -250.0f, 120.0f), Vec3(0.0f, 0.0f, 20.0f));
    layer->addChild(s.camera);
    BackGroundDrawNode3d* grid = BackGroundDrawNode3d::create();
    layer->addChild(grid, 1);

    SpriteData data;
    fillTriangles(data, boxTriangles(Vec3(-20.0f, -10.0f, 0.0f), Vec3(20.0f, 10.0f, 60.0f)));
    s.column = Sprite3D::create();
    EXPECT_TRUE(s.column->initFrom(data.nodes, data.meshes, data.materials));
    const float heights[10] = {1.0f / 3, 2.0f / 3, 1, 1, 1, 1, 1, 1, 1, 1};
    Vec4 colors[10];
    colors[0] = Vec4(1, 0, 0, 1);
    colors[1] = Vec4(0, 1, 0, 1);
    for (int i = 2; i < 10; ++i) colors[i] = Vec4(0, 0, 1, 1);
    s.column->getMesh()->setLayerHeightColor(heights, colors);
    layer->addChild(s.column, 1);
    if (lit) {
        layer->addChild(AmbientLight::create(Color3B(100, 100, 100)));
        layer->addChild(DirectionLight::create(Vec3(-1.0f, 1.0f, -1.0f), Color3B(200, 200, 200)));
    }
    layer->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
    return s;
}

TEST_F(GlRender, GridAxesAndHeightBandsShowWhereTheCameraPutsThem) {
    BandScene s = makeBandScene(false);
    testkit::runScene(s.scene);
    const Image frame = renderFrame();
    saveFrame(frame, "bands_unlit");

    // Grid line x = 100 at y = 50 (grey), the red x axis at x = 150, the blue z axis above
    // the column (the green y axis runs behind the column here). Smoothed one-pixel lines
    // may share their colour between two pixels.
    EXPECT_TRUE(nearSomewhere(frame, s.camera->project(Vec3(100, 50, 0)), 1, 135, 135, 135, 20));
    EXPECT_TRUE(nearSomewhere(frame, s.camera->project(Vec3(150, 0, 0)), 1, 255, 0, 0, 20));
    const Vec2 zAxis = s.camera->project(Vec3(0, 0, 150));
    const Rgba z0 = pixel(frame, static_cast<int>(zAxis.x) - 1, static_cast<int>(zAxis.y));
    const Rgba z1 = pixel(frame, static_cast<int>(zAxis.x), static_cast<int>(zAxis.y));
    EXPECT_GT(z0.b + z1.b, 200);
    EXPECT_EQ(z0.r + z0.g + z1.r + z1.g, 0);
    // Between grid lines the clear colour shows.
    EXPECT_TRUE(near(pixel(frame, s.camera->project(Vec3(105, 55, 0))), 0, 0, 0, 4));

    // The front face (y = -10) in its three bands: the band tops are fractions of the
    // column's 60 mm height.
    EXPECT_TRUE(near(pixel(frame, s.camera->project(Vec3(0, -10, 10))), 255, 0, 0, 2));
    EXPECT_TRUE(near(pixel(frame, s.camera->project(Vec3(0, -10, 30))), 0, 255, 0, 2));
    EXPECT_TRUE(near(pixel(frame, s.camera->project(Vec3(0, -10, 50))), 0, 0, 255, 2));
    // The column hides the grid line behind it (depth test against the opaque mesh).
    EXPECT_TRUE(near(pixel(frame, s.camera->project(Vec3(10, -10, 1))), 255, 0, 0, 2));
}

TEST_F(GlRender, LightsShadeFacesByTheirDirection) {
    BandScene s = makeBandScene(true);
    testkit::runScene(s.scene);
    const Image frame = renderFrame();
    saveFrame(frame, "bands_lit");
    // The light comes from the front left above: the front face gets ambient plus part of
    // the directional light, the top more, and both keep the band's hue.
    const Rgba front = pixel(frame, s.camera->project(Vec3(0, -10, 10)));
    const Rgba top = pixel(frame, s.camera->project(Vec3(0, 0, 60)));
    EXPECT_GT(front.r, 100);
    EXPECT_LT(front.r, 255);
    EXPECT_EQ(front.g, 0);
    EXPECT_GT(top.b, front.r);
    EXPECT_EQ(top.r, 0);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

class GlLabel : public glkit::GlTest {};

TEST_F(GlLabel, DrawsItsTextInItsColour) {
    using namespace glkit;
    if (!std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
        GTEST_SKIP() << "DejaVu Sans is not installed";
    Scene* scene = Scene::create();
    Label* label = Label::createWithTTF("HHHH", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 60.0f);
    ASSERT_NE(label, nullptr);
    label->setTextColor(Color4B(255, 200, 0, 255));
    label->setPosition(kViewWidth / 2.0f, kViewHeight / 2.0f);
    scene->addChild(label);
    testkit::runScene(scene);
    const Image frame = renderFrame();
    saveFrame(frame, "label");
    const Size size = label->getContentSize();
    int text = 0, outside = 0;
    for (int y = 0; y < kViewHeight; ++y)
        for (int x = 0; x < kViewWidth; ++x) {
            const Rgba p = pixel(frame, x, y);
            if (p.r == 0 && p.g == 0 && p.b == 0) continue;
            const bool inside = std::abs(x - kViewWidth / 2.0f) <= size.width / 2 + 1 &&
                                std::abs(y - kViewHeight / 2.0f) <= size.height / 2 + 1;
            if (!inside) ++outside;
            else if (near(p, 255, 200, 0, 2)) ++text;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(text, 500);  // four solid capital H of 60 pixels
}

}  // namespace
}  // namespace qv

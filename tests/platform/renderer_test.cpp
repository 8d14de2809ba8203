/*
 * Builds scenes of Drawable nodes and steps one frame through the Director. Each test then checks
 * the renderer's per-frame DrawRecord list: which queue group each command lands in and in what
 * order, the scene-graph visit order, the passes made per camera, and the camera's projection
 * maths. The fixture's SetUp gives each test a fresh running Scene.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/scene_kit.h"

using namespace qv;
using qv::testkit::SceneTest;

namespace {

// A node that would draw one thing.
class Drawable : public Node {
public:
    // Returns an autoreleased node, so it stays alive only while something such as a parent holds
    // it. The Z, 3-D and transparency arguments are stored on the node and read back only in draw.
    static Drawable* create(const std::string& name, float globalZ = 0.0f, bool is3D = false, bool transparent = false) {
        auto* d = new Drawable();
        d->autorelease();
        d->setName(name);
        d->setGlobalZOrder(globalZ);
        d->_is3D = is3D;
        d->_transparent = transparent;
        return d;
    }
    // Re-initialises the one member command on every call and queues its address, so the queued
    // pointer stays valid as long as the node lives.
    void draw(Renderer& renderer, const Mat4& transform, std::uint32_t) override {
        _command.init(getGlobalZOrder(), transform, this);
        _command.set3D(_is3D);
        _command.setTransparent(_transparent);
        renderer.addCommand(&_command);
    }

private:
    CustomCommand _command;
    bool _is3D = false;
    bool _transparent = false;
};

// A negative pass keeps every record of the frame; otherwise only that pass's records are kept,
// still in the renderer's order.
std::vector<std::string> drawnNames(int pass = -1) {
    std::vector<std::string> names;
    for (const DrawRecord& r : Director::getInstance()->getRenderer()->getFrameRecords())
        if (pass < 0 || r.pass == pass) names.push_back(r.nodeName);
    return names;
}

class RendererTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        scene = Scene::create();
        testkit::runScene(scene);
    }
    void frame() { Director::getInstance()->stepFrame(1.0f / 60.0f); }
    Scene* scene = nullptr;
};

TEST_F(RendererTest, CommandsAreProcessedByQueueGroup) {
    Drawable* glassNear = Drawable::create("glassNear", 0, true, true);
    glassNear->setPositionZ(100);
    Drawable* glassFar = Drawable::create("glassFar", 0, true, true);
    glassFar->setPositionZ(-200);
    for (Node* n : std::vector<Node*>{Drawable::create("ui"), Drawable::create("back", -1),
                                      Drawable::create("front", 2), glassNear, Drawable::create("front1", 1),
                                      Drawable::create("meshA", 0, true), glassFar, Drawable::create("hud2"),
                                      Drawable::create("meshHigh", 3, true), Drawable::create("back2", -5)})
        scene->addChild(n);
    // Expected order, traced from the nodes. Negative global Z comes first, by value: back2 at -5,
    // then back at -1. Next come the 3-D opaque commands (meshA), then the 3-D transparent ones,
    // farthest first: glassFar at z -200 before glassNear at 100. Then the 2-D global-Z-zero nodes
    // in add order (ui, hud2). Last come the positive ones by value: front1, front, meshHigh.
    // meshHigh is 3-D, but its global Z of 3 still puts it in GLOBALZ_POS.
    frame();
    EXPECT_EQ(drawnNames(), (std::vector<std::string>{"back2", "back", "meshA", "glassFar", "glassNear", "ui", "hud2",
                                                      "front1", "front", "meshHigh"}));
    const auto& records = Director::getInstance()->getRenderer()->getFrameRecords();
    using G = RenderQueueGroup;
    const G groups[] = {G::GLOBALZ_NEG, G::GLOBALZ_NEG, G::OPAQUE_3D, G::TRANSPARENT_3D, G::TRANSPARENT_3D,
                        G::GLOBALZ_ZERO, G::GLOBALZ_ZERO, G::GLOBALZ_POS, G::GLOBALZ_POS, G::GLOBALZ_POS};
    ASSERT_EQ(records.size(), std::size(groups));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].group, groups[i]) << records[i].nodeName;
        // Only OPAQUE_3D commands are expected to write depth; transparent 3-D and every 2-D group
        // leave it off.
        EXPECT_EQ(records[i].depthWrite, groups[i] == G::OPAQUE_3D) << records[i].nodeName;
        EXPECT_EQ(records[i].type, RenderCommand::Type::CUSTOM);
    }
    // Index 3 is glassFar and index 4 is glassNear, so a larger depth value means farther from the
    // camera.
    EXPECT_GT(records[3].depth, records[4].depth) << "farther first";
}

TEST_F(RendererTest, VisitOrderSkipsHiddenSubtreesAndPutsNegativeChildrenFirst) {
    Drawable* panel = Drawable::create("panel");
    panel->addChild(Drawable::create("over"), 1);
    panel->addChild(Drawable::create("under"), -1);
    Drawable* hidden = Drawable::create("hidden");
    hidden->addChild(Drawable::create("hiddenChild"));
    hidden->setVisible(false);
    scene->addChild(panel);
    scene->addChild(hidden);
    scene->addChild(Drawable::create("last"));
    frame();
    // panel's child at local Z -1 draws before panel and the one at 1 after it. The invisible node
    // and its child draw nothing.
    EXPECT_EQ(drawnNames(), (std::vector<std::string>{"under", "panel", "over", "last"}));
    // Each frame starts a new record.
    frame();
    EXPECT_EQ(drawnNames().size(), 4u);
}

TEST_F(RendererTest, CamerasDrawByDepthAndMask) {
    Camera* view3d = Camera::createPerspective(60, 1920.0f / 1080.0f, 0.1f, 10000);
    view3d->setCameraFlag(CameraFlag::USER1);
    view3d->setPosition3D(Vec3(0, 0, 350));
    view3d->lookAt(Vec3::ZERO);
    Camera* overlay = Camera::create();
    overlay->setCameraFlag(CameraFlag::USER3);
    overlay->setDepth(1);
    Node* layer3d = Node::create();
    layer3d->addChild(view3d);
    layer3d->addChild(Drawable::create("model", 0, true));
    // The mask is set after model was added, yet model is expected in view3d's pass, whose flag is
    // recorded as 2. button keeps mask 1 for the default camera. both (1|2) is drawn once in each
    // of those two passes, and top's mask 8 reaches only the overlay.
    layer3d->setCameraMask(2);
    scene->addChild(layer3d);
    scene->addChild(overlay);
    scene->addChild(Drawable::create("button"));
    Drawable* both = Drawable::create("both");
    both->setCameraMask(1 | 2);
    scene->addChild(both);
    Drawable* top = Drawable::create("top");
    top->setCameraMask(8);
    scene->addChild(top);

    frame();
    EXPECT_EQ(Director::getInstance()->getRenderer()->getPassCount(), 3);
    EXPECT_EQ(drawnNames(0), (std::vector<std::string>{"model", "both"})) << "3-D camera (depth -1) first";
    EXPECT_EQ(drawnNames(1), (std::vector<std::string>{"button", "both"})) << "default camera (depth 0)";
    EXPECT_EQ(drawnNames(2), std::vector<std::string>{"top"}) << "overlay camera (depth 1)";
    EXPECT_EQ(Director::getInstance()->getRenderer()->getFrameRecords()[0].cameraFlag, 2);

    overlay->setVisible(false);
    view3d->removeFromParent();
    frame();
    EXPECT_EQ(drawnNames(), (std::vector<std::string>{"button", "both"}));
    // Once the frame ends, no camera is left marked as visiting.
    EXPECT_EQ(Camera::getVisitingCamera(), nullptr);
}

TEST_F(RendererTest, CameraProjectsAndUnprojectsWithTheOriginAtTheTopLeft) {
    Camera* camera = Camera::createPerspective(60, 1920.0f / 1080.0f, 0.1f, 10000);
    camera->setPosition3D(Vec3(0, 0, 350));
    camera->lookAt(Vec3::ZERO);
    scene->addChild(camera);
    const Vec2 centre = camera->project(Vec3::ZERO);
    EXPECT_NEAR(centre.x, 960.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 540.0f, 1e-3f);
    const Vec2 above = camera->project(Vec3(0, 10, 0));
    EXPECT_LT(above.y, 540.0f) << "up in the world is up on the screen, where y shrinks";
    // The ray through a screen point passes through the world point that projects there.
    const Vec3 p(30, -20, 0);
    const Vec2 s = camera->project(p);
    const Vec3 a = camera->unproject(Vec3(s.x, s.y, 0.0f));
    const Vec3 b = camera->unproject(Vec3(s.x, s.y, 1.0f));
    // Unprojecting at z 0 and z 1 gives two points on the ray through s. t is where the line
    // between them reaches p's z, and the point there should be p.
    const float t = (p.z - a.z) / (b.z - a.z);
    const Vec3 hit = a + (b - a) * t;
    EXPECT_NEAR(hit.x, p.x, 1e-2f);
    EXPECT_NEAR(hit.y, p.y, 1e-2f);
    // The camera sits at z 350 and the point is translated to z -50, so its distance along the
    // view direction is 350 - (-50) = 400.
    EXPECT_NEAR(camera->getDepthInView(Mat4::createTranslation(0, 0, -50)), 400.0f, 1e-3f);
}

}  // namespace

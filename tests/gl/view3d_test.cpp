/*
 * Renders small 3D design scenes offscreen and reads back pixels to check how models are drawn:
 * colour bands on a built letter body, the red selection rim of the outline effect (also when
 * mirrored or translucent), band hues under lights, and the gizmo handles of each type. The free
 * helpers build a box or letter ModelItem, add it through one shared "models" draw node, and
 * assemble a scene with a camera, the ground background and optional lights. finish gives the
 * layer the USER1 camera mask and runs the scene, and the tests call it after every node is added
 * and before renderFrame. Checks turn world points into view pixels with camera->project, and one
 * test reads the GL state the outline effect leaves behind.
 */
#include <gtest/gtest.h>

#include "builders/model3d_base.h"
#include "builders/model_item.h"
#include "gl_kit.h"
#include "platform/3d/light.h"
#include "platform/3d/mesh.h"
#include "platform/renderer/gl.h"
#include "platform/renderer/gl_state.h"
#include "shell/view3d/draw_node3d.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/view3d/my_effect3d.h"
#include "shell/view3d/my_sprite3d.h"
#include "testkit/mesh_shapes.h"
#include "testkit/scene_kit.h"
#include "testkit/view3d_scene.h"
#include "platform/text/label.h"
#include "shell/view3d/trans_ctrl_sphere.h"
#include "testkit/fixture_block.h"

namespace qv {
namespace {

using namespace glkit;

// Both item.color and the pixel checks use this one colour, so an unlit face can be compared with
// a tolerance of 2.
const Color4B kModelColor(0, 133, 210, 255);

// Topology and vertex normals are built here so the box can be drawn and lit. The id is left at
// its default, so a second item added to the same node must be given its own id.
ModelItem boxItem(const Vec3& lo, const Vec3& hi) {
    ModelItem item;
    item.mainMesh = testkit::makeBox(lo, hi);
    item.mainMesh.buildMeshTopology();
    item.mainMesh.computeVertexNormals();
    item.color = kModelColor;
    return item;
}

// An L-shaped letter body, 20 mm high, from the builders, with three colour bands.
ModelItem letterItem(double x0, double y0) {
    // Converts millimetres to Clipper integer units at 1000 per mm, rounded; for example x0 = -50
    // gives -50000 and x0 + 20 gives -30000.
    auto u = [](double v) { return static_cast<ClipperLib::cInt>(std::llround(v * 1000.0)); };
    // Six corners: a bottom bar 20 mm wide and 7 mm deep, and a left stem 7 mm wide reaching 20
    // mm, inside the box x0..x0+20 by y0..y0+20.
    IntPath l = {{u(x0), u(y0)},           {u(x0 + 20), u(y0)},     {u(x0 + 20), u(y0 + 7)},
                 {u(x0 + 7), u(y0 + 7)},   {u(x0 + 7), u(y0 + 20)}, {u(x0), u(y0 + 20)}};
    BodyParams params = qv::testkit::fixtureBlock();
    // The contour bounds are set to that same 20 x 20 mm box.
    params.contourBounds = Vec4(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x0 + 20),
                                static_cast<float>(y0 + 20));
    std::vector<ModelItem> models;
    // EXPECT is used instead of ASSERT because this helper returns a value; when no body is built,
    // the default item below is returned and the failure is already recorded.
    EXPECT_TRUE(buildLetterModels({IntPaths{l}}, models, params));
    EXPECT_EQ(models.size(), 1u);
    if (models.empty()) return ModelItem();
    ModelItem item = models.front();
    item.color = kModelColor;
    const Color4F bands[3] = {Color4F(1, 0, 0, 1), Color4F(1, 1, 0, 1), Color4F(0, 1, 0, 1)};
    for (int i = 0; i < kLayerBandCount; ++i) {
        // Band tops are fractions of the body height. With a 20 mm body they end at 6, 12 and 20
        // mm, which the probes at z = 3, 9 and 16 test. Any band past the third gets top 1.0 and,
        // through min(i, 2), green.
        item.layerBands.tops[i] = i == 0 ? 0.3f : i == 1 ? 0.6f : 1.0f;
        item.layerBands.colors[i] = bands[std::min(i, 2)];
    }
    return item;
}

// Through the model draw node, as the screens add models: item colour, red rim.
MySprite3D* addSprite(Node* parent, const ModelItem& item) {
    // All sprites of a parent share one node found by its name; it is created once, at local
    // z-order 1.
    auto* models = dynamic_cast<Model3DDrawNode*>(parent->getChildByName("models"));
    if (!models) {
        models = Model3DDrawNode::create();
        models->setName("models");
        parent->addChild(models, 1);
    }
    models->addModel(item);
    // The sprite is looked up by item.id after addModel. A null result fails the test but is still
    // returned, so callers ASSERT before they use it.
    MySprite3D* sprite = models->getModelSprite(item.id);
    EXPECT_NE(sprite, nullptr);
    return sprite;
}

// Non-owning pointers into the scene tree built by makeScene.
struct DesignScene {
    Scene* scene = nullptr;
    Layer* layer = nullptr;
    Camera* camera = nullptr;
};

DesignScene makeScene(bool lit) {
    DesignScene s;
    s.scene = Scene::create();
    s.layer = Layer::create();
    s.scene->addChild(s.layer);
    // The camera looks from the front and above towards (0, 0, 5), so the faces at y = -10 face
    // it.
    s.camera = makeCamera(Vec3(0, -160, 110), Vec3(0, 0, 5));
    s.layer->addChild(s.camera);
    s.layer->addChild(BackGroundDrawNode3d::create(), 1);
    // Without lights, faces keep their exact item or band colour, which the unlit tests compare
    // with a tolerance of 2.
    if (lit) {
        s.layer->addChild(AmbientLight::create(Color3B(90, 90, 90)));
        s.layer->addChild(DirectionLight::create(Vec3(-0.5f, 1.0f, -1.0f), Color3B(190, 190, 190)));
    }
    return s;
}

void finish(DesignScene& s) {
    // Applied after all nodes are added, so they are drawn by the user camera.
    s.layer->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
    testkit::runScene(s.scene);
}

bool isRed(const Rgba& p) { return p.r > 150 && p.g < 60 && p.b < 60; }

// Walking along the row from a point inside the model (step +1 right, -1 left) to the
// first pixel that is not the model's colour: whether a red rim at least two pixels wide
// starts there.
bool rimBeside(const Image& frame, Vec2 inside, const Rgba& model, int step) {
    // Example: starting at x = 500 on a face whose colour runs to x = 540, the loop stops at 541,
    // then pixels 541 to 544 are sampled and at least two must be red. The walk also stops at the
    // view edges.
    int x = static_cast<int>(inside.x);
    const int y = static_cast<int>(inside.y);
    while (x > 0 && x < kViewWidth && near(pixel(frame, x, y), model.r, model.g, model.b, 30)) x += step;
    int red = 0;
    for (int k = 0; k < 4; ++k) red += isRed(pixel(frame, x + k * step, y));
    return red >= 2;
}

class GlView3D : public GlTest {};

TEST_F(GlView3D, DesignSceneShowsGridBandsAndTheSelectionRim) {
    DesignScene s = makeScene(false);
    const ModelItem letter = letterItem(-50, -10);
    ModelItem cube = boxItem(Vec3(20, -10, 0), Vec3(40, 10, 20));
    // The id is changed so that getModelSprite returns the cube's sprite and not the letter's.
    cube.id = 2;
    addSprite(s.layer, letter);
    MySprite3D* selected = addSprite(s.layer, cube);
    ASSERT_NE(selected, nullptr);
    selected->setSelected(true);
    finish(s);
    const Image frame = renderFrame();
    saveFrame(frame, "design_scene");

    // Ground grid line colour away from the models.
    EXPECT_TRUE(nearSomewhere(frame, s.camera->project(Vec3(-100, 60, 0)), 1, 135, 135, 135, 20));

    // The letter's front face (y = -10) in its three bands: 0-6 mm red, 6-12 yellow, above green.
    EXPECT_TRUE(near(pixel(frame, s.camera->project(Vec3(-40, -10, 3))), 255, 0, 0, 2));
    EXPECT_TRUE(near(pixel(frame, s.camera->project(Vec3(-40, -10, 9))), 255, 255, 0, 2));
    EXPECT_TRUE(near(pixel(frame, s.camera->project(Vec3(-40, -10, 16))), 0, 255, 0, 2));
    // The selected cube: its colour tinted a third of the way towards itself (mode 2) is
    // still its colour; a red rim just outside its right edge.
    const Rgba cubeColour = pixel(frame, s.camera->project(Vec3(30, -10, 10)));
    // The cube's front pixel is sampled once; rimBeside then walks through pixels within 30 of it
    // in each channel.
    EXPECT_TRUE(near(cubeColour, kModelColor.r, kModelColor.g, kModelColor.b, 2));
    const Vec2 cubeInside = s.camera->project(Vec3(30, -10, 10));
    EXPECT_TRUE(rimBeside(frame, cubeInside, cubeColour, +1));
    EXPECT_TRUE(rimBeside(frame, cubeInside, cubeColour, -1));
    // No rim around the unselected letter.
    const Vec2 letterRight = s.camera->project(Vec3(-30, -10, 16));
    // x = -30 is the right end of the letter's front face (x0 + 20); the six pixels to its right,
    // at 16 mm height, must hold no red.
    int redNearLetter = 0;
    for (int dx = 0; dx < 6; ++dx) redNearLetter += isRed(pixel(frame, static_cast<int>(letterRight.x) + dx, static_cast<int>(letterRight.y)));
    EXPECT_EQ(redNearLetter, 0);
}

TEST_F(GlView3D, AMirroredModelKeepsItsRimAndItsOutside) {
    DesignScene s = makeScene(false);
    ModelItem cube = boxItem(Vec3(20, -10, 0), Vec3(40, 10, 20));
    MySprite3D* sprite = addSprite(s.layer, cube);
    sprite->setSelected(true);
    // Mirroring about the sprite's origin moves the box to x = -40..-20, so the probes use x =
    // -30. The face and the rim on both sides must still show after the flip.
    sprite->setScaleX(-1.0f);  // now from x = -40 to -20
    finish(s);
    const Image frame = renderFrame();
    saveFrame(frame, "mirrored");
    const Rgba front = pixel(frame, s.camera->project(Vec3(-30, -10, 10)));
    EXPECT_TRUE(near(front, kModelColor.r, kModelColor.g, kModelColor.b, 2));
    const Vec2 inside = s.camera->project(Vec3(-30, -10, 10));
    EXPECT_TRUE(rimBeside(frame, inside, front, +1));
    EXPECT_TRUE(rimBeside(frame, inside, front, -1));
}

TEST_F(GlView3D, TheRimOfATranslucentModelIsAsTranslucentAsTheModel) {
    DesignScene s = makeScene(false);
    MySprite3D* sprite = addSprite(s.layer, boxItem(Vec3(20, -10, 0), Vec3(40, 10, 20)));
    sprite->setSelected(true);
    // With opacity 128 of 255, a full red rim over the black clear colour comes out near 128,
    // which is why 100 to 160 is accepted.
    sprite->setOpacity(128);
    finish(s);
    const Image frame = renderFrame();
    saveFrame(frame, "translucent_rim");
    // Just right of the cube's right edge, over the black clear colour: half-strength red.
    const Vec2 edge = s.camera->project(Vec3(40, -10, 10));
    int strongest = 0;
    // Only reddish pixels (green and blue under 40) count. The scan spans from 2 pixels inside the
    // edge to 8 outside, because the exact rim column depends on rasterisation.
    for (int dx = -2; dx <= 8; ++dx) {
        const Rgba p = pixel(frame, static_cast<int>(edge.x) + dx, static_cast<int>(edge.y));
        if (p.g < 40 && p.b < 40) strongest = std::max(strongest, p.r);
    }
    EXPECT_GT(strongest, 100);
    EXPECT_LT(strongest, 160);
}

TEST_F(GlView3D, LitBodiesKeepTheirBandHues) {
    DesignScene s = makeScene(true);
    addSprite(s.layer, letterItem(-10, -10));
    finish(s);
    const Image frame = renderFrame();
    saveFrame(frame, "lit_letter");
    // Lit by ambient 90 and directional 190. The low band must stay red (green under 10) and the
    // high band green (red under 10), so lighting scales brightness without mixing the hues.
    const Rgba low = pixel(frame, s.camera->project(Vec3(0, -10, 3)));
    const Rgba high = pixel(frame, s.camera->project(Vec3(0, -10, 16)));
    EXPECT_GT(low.r, 120);
    EXPECT_LT(low.g, 10);
    EXPECT_GT(high.g, 120);
    EXPECT_LT(high.r, 10);
}

TEST_F(GlView3D, ATransparentLineNodeBeforeAModelDoesNotHideIt) {
    DesignScene s = makeScene(false);
    DrawNode3D* lines = DrawNode3D::create(DrawNode3D::MODE_LINES);
    // The line has alpha 0 and no depth test, and it sits at the same z-order as the models but
    // earlier in tree order. The model must still show its own colour under the line's path at z =
    // 10.
    lines->setBlendFunc(BlendFunc::ALPHA_NON_PREMULTIPLIED);
    lines->setLineWidth(8.0f);
    lines->setDepthTest(false);
    lines->drawLine(Vec3(-100, -10, 10), Vec3(100, -10, 10), Color4F(1, 1, 1, 0));
    s.layer->addChild(lines, 1);  // before the models in tree order
    addSprite(s.layer, boxItem(Vec3(-10, -10, 0), Vec3(10, 10, 20)));
    finish(s);
    const Image frame = renderFrame();
    EXPECT_TRUE(near(pixel(frame, s.camera->project(Vec3(0, -10, 10))), kModelColor.r, kModelColor.g,
                     kModelColor.b, 2));
}

TEST_F(GlView3D, TheRimLeavesDepthTestAndCullingOff) {
    MySprite3D* sprite = MySprite3D::create(boxItem(Vec3(0, 0, 0), Vec3(10, 10, 10)));
    MyEffect3DOutline* outline = MyEffect3DOutline::create();
    sprite->addEffect(outline, -1);
    // The effect is drawn directly into the offscreen framebuffer, with front-face culling enabled
    // first, to check that drawEffect resets that state and does not just inherit it.
    glBindFramebuffer(GL_FRAMEBUFFER, offscreenView()->getFramebuffer());
    gl::setCurrentMatrices(Mat4(), Mat4::createOrthographic(100, 100, -100, 100));
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    outline->drawEffect(Mat4());
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    GLint polygonMode[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    EXPECT_EQ(polygonMode[0], GL_FILL);
    GLint side = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &side);
    EXPECT_EQ(side, GL_BACK);
    // The tracked default render state must agree with the real GL state, so later draws that
    // consult it do not skip a needed enable.
    EXPECT_FALSE(gl::defaultRenderState().depthTest);
    EXPECT_FALSE(gl::defaultRenderState().cullFace);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A target without a mesh draws nothing and changes no state.
    Sprite3D* empty = Sprite3D::create();
    MyEffect3DOutline* idle = MyEffect3DOutline::create();
    // A target with no mesh: depth test is enabled beforehand and must still be enabled
    // afterwards, showing that nothing was touched.
    idle->setTarget(empty);
    glEnable(GL_DEPTH_TEST);
    idle->drawEffect(Mat4());
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    // Restores the depth test and the default framebuffer for the tests that follow.
    glDisable(GL_DEPTH_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}


// The gizmo of each type over a letter body, as the design screen shows it: the handles
// are drawn over the body (no depth test), white until picked.
class GlGizmo : public GlTest {
protected:
    // Stores the view in the member that at() and whiteNear read, so each gizmo test calls this
    // first.
    testkit::TestViewScene* makeGizmoScene(int type) {
        Scene* scene = Scene::create();
        view = testkit::TestViewScene::create(Vec3(40, -75, 65), Vec3(5, 5, 8));
        scene->addChild(view);
        view->addChild(BackGroundDrawNode3d::create());
        view->addChild(AmbientLight::create(Color3B(90, 90, 90)));
        view->addChild(DirectionLight::create(Vec3(-0.5f, 1.0f, -1.0f), Color3B(190, 190, 190)));
        view->setCameraDistance(175.0f);  // zoom 0.5: handles in proportion to a 20 mm letter
        ModelItem letter = letterItem(-10, -10);
        letter.id = 1;
        // The letter is added and selected before the gizmo type is set, and reattach follows the
        // type change.
        view->addAndSelect(letter);
        view->gizmo()->setGizmoType(type);
        view->reattach();
        view->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
        testkit::runScene(scene);
        return view;
    }
    // Offsets in gizmo space are added to the gizmo centre and projected to a view pixel;
    // whiteNear then searches a radius of 2 pixels with a tolerance of 40.
    Vec2 at(const Vec3& localOnGizmo) const { return view->camera()->project(view->gizmo()->getCentre() + localOnGizmo); }
    bool whiteNear(const Image& frame, const Vec3& local) const {
        return nearSomewhere(frame, at(local), 2, 255, 255, 255, 40);
    }
    testkit::TestViewScene* view = nullptr;
};

TEST_F(GlGizmo, MoveArrowsLieOverTheBody) {
    makeGizmoScene(TransCtrlSphere::TYPE_MOVE);
    const Image frame = renderFrame();
    saveFrame(frame, "gizmo_move");
    // The x of vertex 36 of the first arrow's vertices is taken as the arrow's reach, and 60 % of
    // it is probed as a point along the arrow.
    const float tip = view->gizmo()->arrowVertices(0)[36].position.x;
    EXPECT_TRUE(whiteNear(frame, Vec3(tip * 0.6f, 0, 0)));
    EXPECT_TRUE(whiteNear(frame, Vec3(0, tip * 0.6f, 0)));
    // The shaft starts off the centre, where the body shows through.
    EXPECT_FALSE(near(pixel(frame, at(Vec3())), 255, 255, 255, 40));
}

TEST_F(GlGizmo, PickedArrowTurnsRed) {
    makeGizmoScene(TransCtrlSphere::TYPE_PLANE_MOVE);
    const float tip = view->gizmo()->arrowVertices(0)[36].position.x;
    // A touch on the X arrow at 60 % of its reach must pick the X move handle; the touch is ended
    // at the close so no drag stays active.
    testkit::touchBeginView(at(Vec3(tip * 0.6f, 0, 0)));
    ASSERT_EQ(view->gizmo()->getActiveHandle(), TransCtrlSphere::HANDLE_MOVE_X);
    const Image frame = renderFrame();
    saveFrame(frame, "gizmo_plane_move_picked");
    EXPECT_TRUE(nearSomewhere(frame, at(Vec3(tip * 0.6f, 0, 0)), 2, 230, 70, 70, 50));
    EXPECT_FALSE(whiteNear(frame, Vec3(0, tip * 0.6f, 0)));  // the Y arrow is hidden while dragging X
    testkit::touchEndView(at(Vec3(tip * 0.6f, 0, 0)));
}

TEST_F(GlGizmo, RotationRingCirclesTheBody) {
    makeGizmoScene(TransCtrlSphere::TYPE_ROTATE);
    // Probes sit 10 units beyond the gizmo radius, at 0, 90, 180 and 270 degrees.
    const float ring = view->gizmo()->getRadius() + 10.0f;
    Image frame = renderFrame();
    saveFrame(frame, "gizmo_rotate");
    for (int d : {0, 90, 180, 270}) {
        const float a = static_cast<float>(d) * 3.14159265f / 180.0f;
        EXPECT_TRUE(nearSomewhere(frame, at(Vec3(ring * std::cos(a), ring * std::sin(a), 0)), 3, 0, 0, 255, 60)) << d;
    }
    // While the ring is dragged the protractor ticks, the angle lines and the angle label
    // show; the label stays where the touch began (on the far side, to stay in the view).
    auto ringAt = [ring](float degrees) {
        const float a = degrees * 3.14159265f / 180.0f;
        return Vec3(ring * std::cos(a), ring * std::sin(a), 0);
    };
    // A drag along the ring from 120 to 155 degrees; the value label must read 35, the difference.
    testkit::touchBeginView(at(ringAt(120)));
    testkit::touchMoveView(at(ringAt(120)));
    testkit::touchMoveView(at(ringAt(155)));
    frame = renderFrame();
    saveFrame(frame, "gizmo_rotate_dragging");
    EXPECT_TRUE(view->gizmo()->tickNode(0)->isVisible());
    EXPECT_EQ(view->gizmo()->getValueLabel()->getString(), "35");
    const Vec3 boardWorld = view->gizmo()->getValueBoard()->getNodeToWorldTransform().getTranslation();
    EXPECT_TRUE(nearSomewhere(frame, view->camera()->project(boardWorld), 12, 255, 255, 255, 60));
    testkit::touchEndView(at(ringAt(155)));
}

TEST_F(GlGizmo, ScaleHandlesAndCentreCube) {
    makeGizmoScene(TransCtrlSphere::TYPE_SCALE);
    const Image frame = renderFrame();
    saveFrame(frame, "gizmo_scale");
    // The x of vertex 49 of the first scale handle's vertices is used as its outer reach, probed
    // at 80 % along each axis.
    const float outer = view->gizmo()->scaleVertices(0)[49].position.x;
    EXPECT_TRUE(whiteNear(frame, Vec3(outer * 0.8f, 0, 0)));
    EXPECT_TRUE(whiteNear(frame, Vec3(0, outer * 0.8f, 0)));
    EXPECT_TRUE(whiteNear(frame, Vec3(0, 0, outer * 0.8f)));
}

}  // namespace
}  // namespace qv

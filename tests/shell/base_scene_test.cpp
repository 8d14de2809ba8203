#include <gtest/gtest.h>

#include <cmath>

#include "platform/3d/light.h"
#include "platform/3d/mesh.h"
#include "shell/view3d/base_scene.h"
#include "shell/view3d/my_sprite3d.h"
#include "shell/view3d/model3d_draw_node.h"
#include "testkit/expect_near.h"
#include "testkit/mesh_shapes.h"
#include "testkit/scene_kit.h"
#include "testkit/view3d_scene.h"

namespace qv {
namespace {

using testkit::TestViewScene;

class BaseSceneTest : public testkit::SceneTest {
protected:
    TestViewScene* makeScene(const Vec3& eye, const Vec3& target = Vec3()) {
        Scene* scene = Scene::create();
        TestViewScene* view = TestViewScene::create(eye, target);
        scene->addChild(view);
        testkit::runScene(scene);
        return view;
    }
};

TEST_F(BaseSceneTest, GroundAndPlaneConversionsInvertTheProjection) {
    const struct {
        Vec3 eye, target;
    } poses[] = {
        {Vec3(0, 0, 350), Vec3(0, 0, 0)},
        {Vec3(0, -200, 350), Vec3(0, 0, 0)},
        {Vec3(300, 120, 90), Vec3(10, -20, 0)},
        {Vec3(-50, -900, 1050), Vec3(0, 0, 30)},
    };
    for (const auto& pose : poses) {
        SCOPED_TRACE(testing::Message() << "eye " << pose.eye.x << "," << pose.eye.y << "," << pose.eye.z);
        TestViewScene* scene = makeScene(pose.eye, pose.target);
        // Within a quarter of a pixel: float unprojection over a near/far ratio of 1e5 is
        // no more exact than that, and picking needs no more.
        const float eps = 0.25f * scene->pixelWorldSize();
        testkit::expectNear(scene->screenToGround(scene->worldToScreen(Vec3())), Vec3(), eps);
        const Vec3 onGround(40, -25, 0);
        testkit::expectNear(scene->screenToGround(scene->worldToScreen(onGround)), onGround, eps);
        // A plane across the view direction through a raised point.
        scene->view = (pose.target - pose.eye).getNormalized();
        const Vec3 q(5, 5, 20);
        testkit::expectNear(scene->screenToPlane(scene->worldToScreen(q), q), q, eps);
        // The ray through a projected point passes through that point.
        const Ray ray = scene->screenRay(scene->worldToScreen(onGround));
        const Vec3 toPoint = onGround - ray._origin;
        EXPECT_NEAR(Vec3::cross(ray._direction, toPoint).length() / toPoint.length(), 0.0f, 5e-4f);
        EXPECT_NEAR(ray._direction.length(), 1.0f, 1e-5f);
    }
}

TEST_F(BaseSceneTest, PixelSizeAndZoomFollowTheCameraDistance) {
    TestViewScene* scene = makeScene(Vec3(0, 0, 350));
    // Straight down from 350 with a 60 degree field: 2 x 350 x tan 30 mm over the view's height.
    const float expected = 2.0f * 350.0f * std::tan(3.14159265f / 6.0f) / Director::getInstance()->getWinSize().height;
    EXPECT_NEAR(scene->pixelWorldSize(), expected, 1e-4f);
    EXPECT_NEAR(scene->zoomFactor(), 1.4285714f, 1e-6f);
    scene->setCameraDistance(1050.0f);
    EXPECT_NEAR(scene->zoomFactor(), 3.0f, 1e-6f);
}

TEST_F(BaseSceneTest, TrackballTurnsAboutAnAxisAcrossTheDrag) {
    TestViewScene* scene = makeScene(Vec3(0, 0, 350));
    EXPECT_EQ(scene->trackballRotation(0.3f, -0.2f, 0.3f, -0.2f).angle, 0.0f);

    const struct {
        float p1x, p1y, p2x, p2y;
        Vec3 axis;
    } drags[] = {
        {0.0f, 0.0f, 0.1f, 0.0f, Vec3(0, -1, 0)},   // right: about -y
        {0.0f, 0.0f, -0.1f, 0.0f, Vec3(0, 1, 0)},   // left: about +y
        {0.0f, 0.0f, 0.0f, 0.1f, Vec3(1, 0, 0)},    // up: about +x
        {0.2f, 0.1f, 0.2f, -0.05f, Vec3(-1, 0, 0)},  // down, off centre
    };
    for (const auto& d : drags) {
        const BaseScene::ArcballTurn turn = scene->trackballRotation(d.p1x, d.p1y, d.p2x, d.p2y);
        EXPECT_NEAR(turn.axis.dot(d.axis), 1.0f, 0.05f) << d.p2x << "," << d.p2y;
        EXPECT_NEAR(turn.axis.length(), 1.0f, 1e-5f);
        // On the sphere the turn is half the angle between the two ball points.
        auto ball = [](float x, float y) { return Vec3(x, y, std::sqrt(1.0f - x * x - y * y)); };
        const float between = Vec3::angle(ball(d.p1x, d.p1y), ball(d.p2x, d.p2y));
        EXPECT_NEAR(turn.angle, between / 2.0f, 1e-4f);
    }

    // Beyond the ball the points lie on the hyperbola z = r^2 / 2d: still a finite, small turn.
    const BaseScene::ArcballTurn outside = scene->trackballRotation(0.9f, 0.0f, 0.95f, 0.0f);
    EXPECT_TRUE(std::isfinite(outside.angle));
    const Vec3 p1(0.9f, 0.0f, 0.5f / 0.9f), p2(0.95f, 0.0f, 0.5f / 0.95f);
    EXPECT_NEAR(outside.angle, std::asin((p2 - p1).length() / 2.0f), 1e-5f);
    // Far apart the sine is clamped instead of giving NaN.
    EXPECT_NEAR(scene->trackballRotation(-3.0f, 0.0f, 3.0f, 0.0f).angle, 3.14159265f / 2.0f, 1e-3f);

    // The axis turns with the view.
    scene->setViewRotation(Quaternion(Vec3(0, 0, 1), 3.14159265f / 2.0f));
    EXPECT_NEAR(scene->trackballRotation(0.0f, 0.0f, 0.1f, 0.0f).axis.dot(Vec3(1, 0, 0)), 1.0f, 0.05f);
}

TEST_F(BaseSceneTest, HitTestFindsTheBodyUnderTheLocationOnly) {
    TestViewScene* scene = makeScene(Vec3(0, -200, 350));
    const BodyMesh box = testkit::makeBox(Vec3(-10, -10, 0), Vec3(10, 10, 20));
    EXPECT_TRUE(scene->hitTestMesh(scene->worldToScreen(Vec3(0, 0, 20)), box));
    EXPECT_TRUE(scene->hitTestMesh(scene->worldToScreen(Vec3(9.5f, -10, 10)), box));
    EXPECT_FALSE(scene->hitTestMesh(scene->worldToScreen(Vec3(30, 0, 0)), box));
    EXPECT_FALSE(scene->hitTestMesh(scene->worldToScreen(Vec3(0, 0, 20)), BodyMesh()));
    // A face whose corners name missing vertices is skipped, not read.
    BodyMesh broken = box;
    broken.faces[0].vertices[1] = 99;
    broken.vertices.resize(8);
    EXPECT_TRUE(scene->hitTestMesh(scene->worldToScreen(Vec3(0, 0, 20)), broken));
}

TEST_F(BaseSceneTest, HitTestAgreesWithTestingEveryFace) {
    // The quick rejection must never lose a hit: compare with the plain triangle test over a
    // grid of view locations across a torus seen at a slant (edges, the hole, grazing rays).
    for (const Vec3& eye : {Vec3(0, -200, 350), Vec3(400, 30, 12)}) {
        TestViewScene* scene = makeScene(eye);
        const BodyMesh torus = testkit::makeTorus(40, 20, 60.0f, 18.0f);
        int hits = 0, misses = 0;
        for (int gy = -12; gy <= 12; ++gy)
            for (int gx = -12; gx <= 12; ++gx) {
                const Vec2 location = scene->worldToScreen(Vec3(gx * 7.0f, gy * 7.0f, 0.0f));
                const Ray ray = scene->screenRay(location);
                bool expected = false;
                for (const MeshFace& f : torus.faces)
                    expected = expected || ray.intersects(torus.vertices[f.vertices[0]].position,
                                                          torus.vertices[f.vertices[1]].position,
                                                          torus.vertices[f.vertices[2]].position);
                ASSERT_EQ(scene->hitTestMesh(location, torus), expected) << gx << "," << gy;
                (expected ? hits : misses) += 1;
            }
        EXPECT_GT(hits, 50);
        EXPECT_GT(misses, 50);
        testkit::resetDirector();
    }
}

TEST_F(BaseSceneTest, SelectModelItemRefreshesTheItemsSprite) {
    TestViewScene* scene = makeScene(Vec3(0, -200, 350));
    scene->addAndSelect(testkit::boxModelItem(Vec3(-10, -10, 0), Vec3(10, 10, 20)));
    MySprite3D* sprite = scene->getModelDrawNode()->getModelSprite(1);
    ASSERT_NE(sprite, nullptr);
    const float before = sprite->getMeshDatas()->meshDatas.front()->vertex[0];
    scene->models[0].translateModelItem(Vec3(5, 0, 0), true);

    scene->selectModelItem(-1);
    EXPECT_EQ(sprite->getMeshDatas()->meshDatas.front()->vertex[0], before);
    scene->selectModelItem(0);
    EXPECT_FLOAT_EQ(sprite->getMeshDatas()->meshDatas.front()->vertex[0], before + 5.0f);
    // Beyond the list is the caller's fault: caught in debug builds, ignored otherwise.
    EXPECT_DEBUG_DEATH(scene->selectModelItem(1), "beyond the model list");
}

TEST_F(BaseSceneTest, TheSceneReleasesTheLightsItHolds) {
    TestViewScene* scene = makeScene(Vec3(0, 0, 350));
    scene->initLights(nullptr);
    AmbientLight* ambient = scene->getAmbientLight();
    ASSERT_NE(ambient, nullptr);
    EXPECT_FALSE(scene->getPointLight()->isEnabled());
    EXPECT_EQ(scene->getSpotLight(), nullptr);
    ambient->retain();
    testkit::stepFrames(1);  // the creation's autorelease is given up
    const unsigned held = ambient->getReferenceCount();
    testkit::resetDirector();  // the scene goes, and with it its hold and the child's
    EXPECT_EQ(ambient->getReferenceCount(), held - 2);
    ambient->release();
}

}  // namespace
}  // namespace qv

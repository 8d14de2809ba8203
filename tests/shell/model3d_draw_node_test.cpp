/*
 * Exercises Model3DDrawNode through a fixture that runs a scene holding the node. Box ModelItems
 * with ids 10, 11 and 12 are pushed into a ModelItemList and added to the node one by one, so the
 * list and the node's children start in step. The tests then check lookup of sprites by item id,
 * removal that keeps the list and children in step, and mesh and layer-colour updates that reach
 * only the matching sprite. They also check that the delete animation reports its end exactly once
 * through the shared ends counter, including when the scene is replaced mid-flight.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "builders/model_item.h"
#include "document/design.h"
#include "platform/3d/mesh.h"
#include "platform/scene_graph.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/view3d/my_effect3d.h"
#include "shell/view3d/my_sprite3d.h"
#include "testkit/mesh_shapes.h"
#include "testkit/scene_kit.h"

namespace qv {
namespace {

// Builds a box spanning x to x+10 on the x axis and 0 to 10 on y and z. Its topology and vertex
// normals are computed before the item is returned, so every caller gets a mesh with both.
ModelItem boxItem(int id, const std::string& name, float x) {
    ModelItem item;
    item.id = id;
    item.name = name;
    item.color = Color4B(0, 133, 210, 255);
    item.mainMesh = testkit::makeBox(Vec3(x, 0, 0), Vec3(x + 10, 10, 10));
    item.mainMesh.buildMeshTopology();
    item.mainMesh.computeVertexNormals();
    return item;
}

class Model3DDrawNodeTest : public testkit::SceneTest {
protected:
    void SetUp() override {
        testkit::SceneTest::SetUp();
        scene = Scene::create();
        node = Model3DDrawNode::create();
        node->retain();  // some tests let the scene go
        // runScene makes this the running scene, which the animation tests step frames in and
        // later replace.
        scene->addChild(node);
        testkit::runScene(scene);
    }
    void TearDown() override {
        node->release();
        testkit::SceneTest::TearDown();
    }
    // Adds items to the list and their sprites to the node.
    void addThree() {
        for (int i = 0; i < 3; ++i) {
            // Produces ids 10, 11 and 12, names m0 to m2, and x offsets 0, 20 and 40. addModel is
            // given the list's last element, the item just pushed.
            pushBackModelItem(models, boxItem(10 + i, "m" + std::to_string(i), 20.0f * static_cast<float>(i)));
            node->addModel(models.back());
        }
    }
    // What the delete animation reports to: how often it said it ended.
    std::function<void()> countEnds() {
        // Captures the shared_ptr by value, so every callback handed out adds to the one counter
        // the fixture reads through ends.
        return [ends = ends] { ++*ends; };
    }
    ModelItemList models;
    std::shared_ptr<int> ends = std::make_shared<int>(0);
    Scene* scene = nullptr;
    Model3DDrawNode* node = nullptr;
};

TEST_F(Model3DDrawNodeTest, AddedSpritesCarryTheItemsIdNameColourAndRedOutline) {
    addThree();
    ASSERT_EQ(node->getChildrenCount(), 3u);
    MySprite3D* sprite = node->getModelSprite(11);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getName(), "m1");
    EXPECT_EQ(sprite->getLocalZOrder(), 1);
    EXPECT_EQ(sprite->getModelColor(), Color4F(Color4B(0, 133, 210, 255)));
    EXPECT_EQ(sprite->getSelectedColor(), sprite->getModelColor());
    EXPECT_EQ(sprite->getOpacity(), 255);
    ASSERT_EQ(sprite->getEffectCount(), 1u);
    auto* outline = dynamic_cast<MyEffect3DOutline*>(sprite->getEffect(0));
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->getOutlineColor(), Vec3(1, 0, 0));
    EXPECT_EQ(outline->getOutlineWidth(), 0.005f);
    EXPECT_EQ(outline->getTarget(), sprite);

    // An item with no mesh gets no sprite, so the child count stays at 3.
    ModelItem empty;
    empty.id = 99;
    node->addModel(empty);
    EXPECT_EQ(node->getChildrenCount(), 3u);
}

TEST_F(Model3DDrawNodeTest, RemovingTheMiddleModelKeepsTheOthers) {
    addThree();
    MySprite3D* first = node->getModelSprite(10);
    MySprite3D* last = node->getModelSprite(12);
    // Takes the id and the list: both the list entry and the sprite for 11 go, and the survivors
    // keep their order and their sprites.
    node->removeModel(11, models);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].id, 10);
    EXPECT_EQ(models[1].id, 12);
    EXPECT_EQ(models[1].name, "m2");
    EXPECT_EQ(models[1].mainMesh.faces.size(), 12u);
    EXPECT_EQ(node->getChildrenCount(), 2u);
    EXPECT_EQ(node->getModelSprite(10), first);
    EXPECT_EQ(node->getModelSprite(12), last);
    EXPECT_EQ(node->getModelSprite(11), nullptr);

    node->removeAllModels(models);
    EXPECT_TRUE(models.empty());
    EXPECT_EQ(node->getChildrenCount(), 0u);
}

TEST_F(Model3DDrawNodeTest, UpdatesReachTheTaggedSpriteOnly) {
    addThree();
    ModelItem& item = models[2];
    // Moves item 12 by 50 on z, so its box minimum goes from 0 to 50; item 10's stays at 0.
    item.translateModelItem(Vec3(0, 0, 50), false);
    item.layerBands.colors[0] = Color4F(1, 0, 0, 1);
    node->updateModelMesh(item);
    node->updateModelLayerColors(item);
    EXPECT_EQ(node->getModelSprite(12)->getAABB()._min.z, 50.0f);
    EXPECT_EQ(node->getModelSprite(12)->getMesh()->getLayerColors()[0], Vec4(1, 0, 0, 1));
    EXPECT_EQ(node->getModelSprite(10)->getAABB()._min.z, 0.0f);
    ModelItem stranger = boxItem(77, "x", 0);
    node->updateModelMesh(stranger);  // no sprite: nothing happens
    node->updateModelLayerColors(stranger);
}

TEST_F(Model3DDrawNodeTest, TheDeleteAnimationRemovesTheItemAtOnceAndReportsItsEndOnce) {
    addThree();
    // The item leaves the list at once, so models[1] becomes id 12, but its sprite stays until the
    // animation finishes.
    node->animateModel(models[1], models, countEnds());
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[1].id, 12);
    ASSERT_NE(node->getModelSprite(11), nullptr);  // still playing
    // 30 frames at 1/60 s is 0.5 s, which is not enough; the 40 frames below bring the total to
    // about 1.17 s, by which time the end has been reported.
    testkit::stepFrames(30, 1.0f / 60.0f);
    EXPECT_EQ(*ends, 0);
    EXPECT_NE(node->getModelSprite(11), nullptr);
    testkit::stepFrames(40, 1.0f / 60.0f);
    // The flight's end and the sprite's cleanup both happened: one report.
    EXPECT_EQ(*ends, 1);
    EXPECT_EQ(node->getModelSprite(11), nullptr);
    EXPECT_EQ(node->getChildrenCount(), 2u);
}

TEST_F(Model3DDrawNodeTest, LeavingTheSceneDuringTheAnimationReportsItsEnd) {
    addThree();
    node->animateModel(models[0], models, countEnds());
    testkit::stepFrames(5);
    EXPECT_EQ(*ends, 0);
    // Replacing the scene takes the node out of the running scene. The retain in SetUp keeps the
    // node alive, and one frame later the end has been reported.
    Director::getInstance()->replaceScene(Scene::create());
    testkit::stepFrames(1);
    EXPECT_EQ(*ends, 1);

    // An item without a sprite plays nothing and reports its end at once.
    ModelItem lonely = boxItem(55, "lonely", 0);
    pushBackModelItem(models, lonely);
    // The list is [11, 12, 55] here. With no sprite for 55, the end is reported at once and the
    // item is still removed, leaving 12 at the back.
    node->animateModel(lonely, models, countEnds());
    EXPECT_EQ(*ends, 2);
    EXPECT_EQ(models.back().id, 12);
}

}  // namespace
}  // namespace qv

/*
 * Tests the scene-graph Node through the SceneTest fixture: the order of children by local z,
 * lookups by name and tag, conversion between node and world space under scale, rotation and
 * anchor point, Layer placement, 3-D and quaternion rotations, explicit and additional transforms,
 * the opacity and colour cascade, the order of life-cycle callbacks, and camera masks. The small
 * helpers build named nodes, spell the child order as a string and compare vectors within a
 * tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testkit/scene_kit.h"

using namespace qv;
using qv::testkit::SceneTest;

namespace {

using Log = std::vector<std::string>;
constexpr float kPi = 3.14159265358979f;

// Compares component by component with a default tolerance of 1e-4, for results built from
// rotations and scales.
void expectNear(const Vec2& a, const Vec2& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
}
void expectNear(const Vec3& a, const Vec3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

Node* named(const std::string& name) {
    Node* n = Node::create();
    n->setName(name);
    return n;
}

// Joins the names in child order, so single-letter names spell that order, as in "beacd".
std::string childNames(const Node* parent) {
    std::string s;
    for (const Node* c : parent->getChildren()) s += c->getName();
    return s;
}

using NodeTest = SceneTest;

TEST_F(NodeTest, ChildrenAreOrderedByLocalZThenInsertion) {
    Node* root = Node::create();
    struct Add {
        const char* name;
        int z;
    };
    // Sorted by z, with ties kept in insertion order: b and e at -1, then a and c at 0, then d at
    // 1, giving "beacd".
    for (Add a : {Add{"a", 0}, Add{"b", -1}, Add{"c", 0}, Add{"d", 1}, Add{"e", -1}}) root->addChild(named(a.name), a.z);
    EXPECT_EQ(childNames(root), "beacd");

    struct Step {
        const char* name;
        int z;
        const char* expected;
    } steps[] = {
        {"a", 0, "becad"},   // the same z again: behind the others of that z
        {"d", -2, "dbeca"},
        {"b", 5, "decab"},
        {"e", 0, "dcaeb"},
    };
    // The steps build on each other. Before the last, z is d -2, c 0, a 0, e -1, b 5; e then joins
    // z 0 last and goes behind c and a: "dcaeb".
    for (const Step& s : steps) {
        root->getChildByName(s.name)->setLocalZOrder(s.z);
        EXPECT_EQ(childNames(root), s.expected) << s.name << " -> " << s.z;
    }
}

TEST_F(NodeTest, LookupsSeeDirectChildrenOnly) {
    Node* root = Node::create();
    Node* child = named("panel");
    root->addChild(child, 0, 7);
    EXPECT_EQ(child->getTag(), 7);
    Node* grandchild = named("button");
    child->addChild(grandchild, 0, 9);
    Node* twin = named("panel");
    // The twin sits at z -1, ahead of the first panel, and the name lookup returns the first match
    // in child order.
    root->addChild(twin, -1);  // earlier in child order
    EXPECT_EQ(root->getChildByName("panel"), twin);
    EXPECT_EQ(root->getChildByTag(7), child);
    // Lookups from root do not descend, so the grandchild's name and tag find nothing there.
    EXPECT_EQ(root->getChildByName("button"), nullptr);
    EXPECT_EQ(root->getChildByTag(9), nullptr);
    EXPECT_EQ(testkit::findNode("panel/button", child), nullptr);
    EXPECT_EQ(child->getChildByName("button"), grandchild);

    child->removeChildByTag(9);
    EXPECT_EQ(child->getChildrenCount(), 0u);
    root->removeAllChildren();
    EXPECT_EQ(root->getChildrenCount(), 0u);
}

TEST_F(NodeTest, WorldPositionThroughNestedScaleAndRotation) {
    Node* parent = Node::create();
    parent->setPosition(100, 50);
    parent->setScale(2.0f);
    parent->setRotation(90.0f);  // clockwise
    Node* child = Node::create();
    child->setPosition(10, 0);
    parent->addChild(child);
    Node* grandchild = Node::create();
    grandchild->setPosition(0, 5);
    grandchild->setScale(0.5f);
    child->addChild(grandchild);

    // Worked by hand: a clockwise quarter turn maps (x, y) to (y, -x).
    expectNear(child->convertToWorldSpace(Vec2::ZERO), Vec2(100, 30));
    // Child (10, 0) scales to (20, 0), turns to (0, -20) and moves to (100, 30). The grandchild's
    // origin is (10, 5) in parent space, which scales to (20, 10) and turns to (10, -20), giving
    // (110, 30). Its local (1, 0) shrinks to (0.5, 0), becomes (10.5, 5), then (21, 10), then (10,
    // -21), giving (110, 29).
    expectNear(grandchild->convertToWorldSpace(Vec2::ZERO), Vec2(110, 30));
    expectNear(grandchild->convertToWorldSpace(Vec2(1, 0)), Vec2(110, 29));
    expectNear(grandchild->convertToNodeSpace(Vec2(110, 29)), Vec2(1, 0));
    expectNear(child->convertToNodeSpace(Vec2(100, 30)), Vec2::ZERO);
}

TEST_F(NodeTest, AnchorPointAndLayerPlacement) {
    Node* n = Node::create();
    n->setContentSize(Size(100, 50));
    n->setAnchorPoint(Vec2(0.5f, 0.5f));
    n->setPosition(200, 200);
    n->setScale(2.0f);
    // With the anchor in the middle, a 100 by 50 node scaled by 2 has its local origin 100 left of
    // and 50 below the position, at (100, 150); the box is 200 by 100 from there.
    expectNear(n->convertToWorldSpace(Vec2::ZERO), Vec2(100, 150));
    EXPECT_EQ(n->getBoundingBox(), Rect(100, 150, 200, 100));
    expectNear(n->convertToNodeSpaceAR(Vec2(200, 200)), Vec2::ZERO);

    // A layer is placed by its bottom-left corner but scales about its middle.
    Layer* layer = Layer::create();
    EXPECT_EQ(layer->getContentSize(), Size(1920, 1080));
    layer->setPosition(30, 40);
    expectNear(layer->convertToWorldSpace(Vec2::ZERO), Vec2(30, 40));
    layer->setScale(0.5f);
    // Scaling by 0.5 about the middle (990, 580) pulls the origin in by half of 960 and of 540, to
    // (510, 310).
    expectNear(layer->convertToWorldSpace(Vec2::ZERO), Vec2(510, 310));
}

TEST_F(NodeTest, ThreeDimensionalRotations) {
    Node* n = Node::create();
    n->setPosition3D(Vec3(0, 0, 10));
    n->setRotation3D(Vec3(90, 0, 0));  // about x: y turns into z
    Node* child = Node::create();
    child->setPosition3D(Vec3(0, 10, 0));
    n->addChild(child);
    // The child's (0, 10, 0) is turned to (0, 0, 10) and added to the parent's (0, 0, 10).
    expectNear(child->getNodeToWorldTransform().getTranslation(), Vec3(0, 0, 20));

    // A quaternion turns counter-clockwise about its axis; getRotation3D reports it in the
    // clockwise z convention of setRotation.
    n->setRotationQuat(Quaternion(Vec3::UNIT_Z, kPi / 2));
    n->setPosition3D(Vec3::ZERO);
    child->setPosition3D(Vec3(10, 0, 0));
    expectNear(child->getNodeToWorldTransform().getTranslation(), Vec3(0, 10, 0));
    expectNear(n->getRotation3D(), Vec3(0, 0, -90), 1e-3f);

    // Order of the Euler angles: x first, then y, then z.
    n->setRotation3D(Vec3(90, 90, 0));
    // About x, (0, 1, 0) goes to (0, 0, 1); about y, that goes to (1, 0, 0). Applying y first
    // would instead give (0, 0, 1).
    expectNear(n->getNodeToParentTransform().transformVector(Vec3(0, 1, 0)), Vec3(1, 0, 0));
    expectNear(n->getRotation3D(), Vec3(90, 90, 0), 1e-2f);
}

TEST_F(NodeTest, ExplicitTransformOverridesUntilTheNextGeometryChange) {
    Node* parent = Node::create();
    parent->setPosition(100, 0);
    Node* camera = Node::create();
    camera->setPosition3D(Vec3(0, 0, 350));
    parent->addChild(camera);

    const Mat4 explicitTransform = Mat4::createRotationX(kPi / 3) * Mat4::createTranslation(5, 6, 7);
    camera->setNodeToParentTransform(explicitTransform);
    EXPECT_EQ(camera->getNodeToParentTransform(), explicitTransform);
    // The explicit matrix replaces the one built from position, so the world transform is the
    // parent's translation times it.
    EXPECT_EQ(camera->getNodeToWorldTransform(), Mat4::createTranslation(100, 0, 0) * explicitTransform);
    EXPECT_EQ(camera->getPositionZ(), 350.0f) << "the stored position is left as it was";

    camera->setPosition3D(Vec3(1, 2, 3));
    // A geometry setter rebuilds the transform from the position, dropping the explicit matrix.
    EXPECT_EQ(camera->getNodeToParentTransform(), Mat4::createTranslation(1, 2, 3));

    // An additional transform is applied after the node's own.
    Node* n = Node::create();
    n->setPosition(10, 0);
    n->setScale(2.0f);
    n->setAdditionalTransform(Mat4::createTranslation(1, 0, 0));
    // The extra translation of 1 is scaled by the node's 2 before its position of 10 is added,
    // giving 12.
    expectNear(n->convertToWorldSpace(Vec2::ZERO), Vec2(12, 0));
    n->setAdditionalTransform(nullptr);
    expectNear(n->convertToWorldSpace(Vec2::ZERO), Vec2(10, 0));
}

TEST_F(NodeTest, OpacityAndColourCascade) {
    Node* parent = Node::create();
    Node* child = Node::create();
    Node* grandchild = Node::create();
    parent->addChild(child);
    child->addChild(grandchild);
    grandchild->setOpacity(100);
    parent->setOpacity(128);
    EXPECT_EQ(child->getDisplayedOpacity(), 255) << "no cascade yet";

    parent->setCascadeOpacityEnabled(true);
    EXPECT_EQ(child->getDisplayedOpacity(), 128);
    EXPECT_EQ(child->getOpacity(), 255);
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 100) << "the child does not cascade";
    child->setCascadeOpacityEnabled(true);
    // Displayed opacity is the node's own times the parent's displayed, over 255, in integers: 100
    // * 128 / 255 = 50.
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 100 * 128 / 255);
    Node* late = Node::create();
    child->addChild(late);
    EXPECT_EQ(late->getDisplayedOpacity(), 128) << "a new child takes the cascade";
    parent->setCascadeOpacityEnabled(false);
    EXPECT_EQ(child->getDisplayedOpacity(), 255);
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 100);

    parent->setColor(Color3B(255, 128, 0));
    child->setColor(Color3B(100, 200, 255));
    parent->setCascadeColorEnabled(true);
    // Colours multiply channel by channel the same way: 200 * 128 / 255 = 100 and 255 * 0 / 255 =
    // 0.
    EXPECT_EQ(child->getDisplayedColor(), Color3B(100, 100, 0));
    EXPECT_EQ(child->getColor(), Color3B(100, 200, 255));
}

TEST_F(NodeTest, LifeCycleFollowsTheRunningTree) {
    struct Logged : Node {
        Log* log;
        std::string tag;
        // These nodes are made with new rather than create, so the constructor calls autorelease
        // itself.
        Logged(Log* l, std::string t) : log(l), tag(std::move(t)) { autorelease(); }
        void onEnter() override {
            Node::onEnter();
            log->push_back(tag + ":enter");
        }
        void onEnterTransitionDidFinish() override {
            Node::onEnterTransitionDidFinish();
            log->push_back(tag + ":enterDone");
        }
        void onExitTransitionDidStart() override {
            Node::onExitTransitionDidStart();
            log->push_back(tag + ":exitStart");
        }
        void onExit() override {
            Node::onExit();
            log->push_back(tag + ":exit");
        }
        void cleanup() override {
            Node::cleanup();
            log->push_back(tag + ":cleanup");
        }
    };
    Log log;
    Scene* scene = Scene::create();
    testkit::runScene(scene);
    auto* parent = new Logged(&log, "p");
    parent->addChild(new Logged(&log, "c"));
    EXPECT_FALSE(parent->isRunning());
    scene->addChild(parent);
    EXPECT_TRUE(parent->isRunning());
    EXPECT_TRUE(parent->getChildren()[0]->isRunning());
    // Each override logs after its base call, so the child's entry, made during the parent's base
    // call, comes first in each pair.
    EXPECT_EQ(log, (Log{"c:enter", "p:enter", "c:enterDone", "p:enterDone"}));

    log.clear();
    parent->removeFromParentAndCleanup(false);
    // With cleanup false, only the exit steps are logged and no cleanup entries appear.
    EXPECT_EQ(log, (Log{"c:exitStart", "p:exitStart", "c:exit", "p:exit"}));
    EXPECT_FALSE(parent->isRunning());
}

TEST_F(NodeTest, CameraMaskReachesChildrenOnlyWhenAsked) {
    Node* layer = Node::create();
    Node* child = Node::create();
    layer->addChild(child);
    layer->setCameraMask(2);
    EXPECT_EQ(layer->getCameraMask(), 2);
    EXPECT_EQ(child->getCameraMask(), 2);
    Node* late = Node::create();
    layer->addChild(late);
    EXPECT_EQ(late->getCameraMask(), 1) << "adding does not pass the mask on";
    // Passing false changes only the layer's own mask, so the child keeps 2.
    layer->setCameraMask(4, false);
    EXPECT_EQ(child->getCameraMask(), 2);
}

}  // namespace

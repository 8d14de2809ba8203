/*
 * Checks the scene graph's actions when frames are stepped by hand, 0.25 s at a time: sequences,
 * delays, spawns, an ease, tags, and actions that are stopped, removed or started from inside a
 * step. The fixture runs a fresh scene holding one child node, and each test moves time only
 * through step. Every expected value is therefore the action's progress at a whole number of
 * quarter seconds, traced in each test's comment.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/scene_kit.h"

using namespace qv;
using qv::testkit::SceneTest;

namespace {

class ActionsTest : public SceneTest {
protected:
    // The node is added to the running scene so its actions advance. A node outside it waits, as
    // ActionsWaitWhileTheNodeIsNotRunning shows.
    void SetUp() override {
        SceneTest::SetUp();
        scene = Scene::create();
        testkit::runScene(scene);
        node = Node::create();
        scene->addChild(node);
    }
    // dt 0.25 is exact in binary, so frame counts are exact.
    void step(float dt = 0.25f) { Director::getInstance()->stepFrame(dt); }
    Scene* scene = nullptr;
    Node* node = nullptr;
};

// The 0.5 s move takes two steps, to x 50 and then 100. The call runs in that second step and sees
// x 100, and the finished sequence leaves no running action. The third step proves the call is not
// repeated.
TEST_F(ActionsTest, SequenceOfMoveAndCallFinishesInTheFrameTheMoveEnds) {
    std::vector<float> calledAtX;
    node->runAction(Sequence::create(MoveBy::create(0.5f, Vec2(100, 0)),
                                     CallFunc::create([&] { calledAtX.push_back(node->getPositionX()); })));
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
    step();
    EXPECT_EQ(node->getPositionX(), 50.0f);
    EXPECT_TRUE(calledAtX.empty());
    step();
    EXPECT_EQ(node->getPosition(), Vec2(100, 0));
    EXPECT_EQ(calledAtX, std::vector<float>{100.0f}) << "called once, after the move, in the same frame";
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
    step();
    EXPECT_EQ(calledAtX.size(), 1u);
}

// Trace per step: the delay uses step 1 at (0,0). The MoveTo reaches halfway (0,20), then ends at
// (0,40) and the first call runs. The 0.25 s MoveBy ends at (8,40) in one step with the second
// call. Step 5 changes nothing.
TEST_F(ActionsTest, SequenceStepsThroughDelayAndSeveralMoves) {
    std::vector<Vec2> positions;
    int calls = 0;
    node->runAction(Sequence::create(DelayTime::create(0.25f), MoveTo::create(0.5f, Vec2(0, 40)),
                                     CallFunc::create([&] { ++calls; }), MoveBy::create(0.25f, Vec2(8, 0)),
                                     CallFunc::create([&] { ++calls; })));
    for (int i = 0; i < 5; ++i) {
        step();
        positions.push_back(node->getPosition());
    }
    EXPECT_EQ(positions, (std::vector<Vec2>{{0, 0}, {0, 20}, {0, 40}, {8, 40}, {8, 40}}));
    EXPECT_EQ(calls, 2);
}

// After one step the slide is at 25 and the rotation at 22.5. Stopping tag 100 leaves only the
// rotation running, which reaches 45. Stopping everything then freezes it there.
TEST_F(ActionsTest, TagsFindAndStopActions) {
    Action* slide = MoveTo::create(1.0f, Vec2(100, 0));
    slide->setTag(100);
    node->runAction(slide);
    Action* other = RotateBy::create(1.0f, 90.0f);
    node->runAction(other);
    step();
    EXPECT_EQ(node->getActionByTag(100), slide);
    EXPECT_EQ(node->getNumberOfRunningActionsByTag(100), 1u);
    node->stopActionByTag(100);
    EXPECT_EQ(node->getActionByTag(100), nullptr);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
    step();
    EXPECT_EQ(node->getPositionX(), 25.0f) << "stays where it was stopped";
    EXPECT_EQ(node->getRotation(), 45.0f);
    node->stopAllActions();
    step();
    EXPECT_EQ(node->getRotation(), 45.0f);
}

// The model-removal pattern: scale, move and spin together, then a call removes the node
// with cleanup from inside its own action.
TEST_F(ActionsTest, SpawnThenRemoveSelfFromInsideTheSequence) {
    bool done = false;
    node->setContentSize(Size(10, 10));
    auto* spawn = Spawn::create(MoveBy::create(0.75f, Vec2(300, -150)), ScaleTo::create(0.5f, 0.001f),
                                RotateBy::create(0.75f, 1080.0f));
    node->runAction(Sequence::create(spawn, CallFunc::create([&] {
        done = true;
        node->removeFromParent();
    })));
    step();
    EXPECT_EQ(node->getPosition(), Vec2(100, -50));
    EXPECT_FLOAT_EQ(node->getScale(), 1.0f - 0.999f / 2.0f);
    EXPECT_FLOAT_EQ(node->getRotation(), 360.0f);
    step();
    EXPECT_FLOAT_EQ(node->getScaleZ(), 0.001f) << "the short action ends first";
    EXPECT_FALSE(done);
    step();
    EXPECT_TRUE(done);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
    step();  // the node is gone; nothing may touch it
}

// The eased curve keeps 0 at 0 and 1 at 1. After one step, t is 0.25/0.5 = 0.5, so x is 200 ×
// bounceTime(0.5) = 153.125. The second step lands exactly on 200.
TEST_F(ActionsTest, EaseBounceOutKeepsTheEndsAndBounces) {
    struct Case {
        float t, expected;
    } cases[] = {{0.0f, 0.0f}, {0.2f, 0.3025f}, {0.5f, 0.765625f}, {0.8f, 0.94f}, {0.95f, 0.984531f}, {1.0f, 1.0f}};
    for (const Case& c : cases) EXPECT_NEAR(EaseBounceOut::bounceTime(c.t), c.expected, 1e-5f) << c.t;

    node->setPosition(0, 100);
    node->runAction(EaseBounceOut::create(MoveTo::create(0.5f, Vec2(200, 100))));
    step();
    EXPECT_FLOAT_EQ(node->getPositionX(), 200.0f * 0.765625f);
    step();
    EXPECT_EQ(node->getPosition(), Vec2(200, 100));
}

TEST_F(ActionsTest, ActionsWaitWhileTheNodeIsNotRunning) {
    // Retained so the node outlives its removal. Removing without cleanup leaves it able to take
    // actions while off the scene.
    node->retain();
    node->removeFromParentAndCleanup(false);
    node->runAction(MoveBy::create(0.5f, Vec2(10, 0)));
    step();
    EXPECT_EQ(node->getPositionX(), 0.0f);
    scene->addChild(node);
    // The scene holds the node again, so the test's own hold is given back.
    node->release();
    step();
    // The move waited while the node was off the scene. Its first step after re-adding gives
    // 0.25/0.5 of 10.
    EXPECT_EQ(node->getPositionX(), 5.0f);
    node->removeFromParent();  // cleanup stops it
    EXPECT_EQ(Director::getInstance()->getActionManager()->getNumberOfRunningActionsInTarget(node), 0u);
}

// The sequence's first call stops every action on the node in the first step. This includes the
// RotateBy queued after it, so the rotation never starts and the delayed call never runs.
TEST_F(ActionsTest, StoppingEverythingFromInsideAStepIsSafe) {
    int after = 0;
    node->runAction(Sequence::create(CallFunc::create([&] { node->stopAllActions(); }),
                                     DelayTime::create(0.25f), CallFunc::create([&] { ++after; })));
    node->runAction(RotateBy::create(1.0f, 40.0f));
    step();
    step();
    EXPECT_EQ(after, 0) << "the stopped sequence runs none of its remaining parts";
    EXPECT_EQ(node->getRotation(), 0.0f) << "the second action was stopped before its first step";
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

// The inner move starts during step 1 but first advances in step 2, to half of 10.
TEST_F(ActionsTest, ActionsStartedDuringAStepWaitForTheNextFrame) {
    node->runAction(CallFunc::create([&] { node->runAction(MoveBy::create(0.5f, Vec2(10, 0))); }));
    step();
    EXPECT_EQ(node->getPositionX(), 0.0f);
    step();
    EXPECT_EQ(node->getPositionX(), 5.0f);
}

}  // namespace

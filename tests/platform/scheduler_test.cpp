/*
 * Drives the Director's Scheduler one frame at a time with a fixed dt and records when callbacks
 * run. The tests cover repeat, interval and delay arithmetic, removing and replacing timers from
 * inside callbacks, and timers that follow a node's running state. They also cover functions
 * posted to the frame loop from this thread and from others. Timers are keyed by a name plus a
 * target address, and the fixture's int member serves as a target that no node owns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testkit/scene_kit.h"

using namespace qv;
using qv::testkit::SceneTest;

namespace {

class SchedulerTest : public SceneTest {
protected:
    Scheduler* scheduler() { return Director::getInstance()->getScheduler(); }
    void step(float dt = 0.25f) { Director::getInstance()->stepFrame(dt); }
    int target = 0;  // any address works as a scheduler target
};

// Frame numbers (1-based) in which a timer fires, stepping with dt = 0.25 s (exact in binary).
TEST_F(SchedulerTest, TimerFiresOnTheExpectedFrames) {
    constexpr unsigned kForever = Scheduler::kRepeatForever;
    // Reading the rows with dt 0.25: repeat n means n + 1 calls, and interval 0.5 is reached every
    // second frame (2, 4, 6). A 1 s delay ends on frame 4. A 0.75 s delay ends on frame 3, and 0.5
    // s later is frame 5. An interval of 0.125 fits twice into each frame, so its four calls come
    // two per frame.
    struct Case {
        const char* what;
        float interval;
        unsigned repeat;
        float delay;
        std::vector<int> frames;
    } cases[] = {
        {"repeat 1 means two calls, every frame", 0.0f, 1, 0.0f, {1, 2}},
        {"repeat 0 is a single call on the next frame", 0.0f, 0, 0.0f, {1}},
        {"interval 0 forever runs every frame", 0.0f, kForever, 0.0f, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"interval 0.5 repeat 2", 0.5f, 2, 0.0f, {2, 4, 6}},
        {"once after a delay of 1 s", 0.0f, 0, 1.0f, {4}},
        {"delay then every frame", 0.0f, 2, 0.5f, {2, 3, 4}},
        {"delay then an interval", 0.5f, 1, 0.75f, {3, 5}},
        {"interval shorter than a frame catches up", 0.125f, 3, 0.0f, {1, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        // Resets between cases so no earlier case's timer under key k is still running.
        testkit::resetDirector();
        std::vector<int> fired;
        int frame = 0;
        // frame is captured by reference and set by the loop before each step, so each call
        // records the frame it ran in.
        scheduler()->schedule([&](float) { fired.push_back(frame); }, &target, c.interval, c.repeat, c.delay, false, "k");
        for (frame = 1; frame <= 8; ++frame) step();
        EXPECT_EQ(fired, c.frames) << c.what;
        // After eight frames only the forever timer is still registered; every finite one has
        // ended.
        EXPECT_EQ(scheduler()->isScheduled("k", &target), c.repeat == kForever) << c.what;
    }
}

TEST_F(SchedulerTest, UnschedulingFromInsideCallbacksIsSafe) {
    int other = 0;
    std::vector<std::string> log;
    // Removes itself on its first call.
    scheduler()->schedule(
        [&](float) {
            log.push_back("self");
            scheduler()->unschedule("self", &target);
        },
        &target, 0.0f, false, "self");
    // Removes a timer of the same target that would run after it in the same frame.
    scheduler()->schedule(
        [&](float) {
            log.push_back("killer");
            scheduler()->unschedule("victim", &target);
        },
        &target, 0.0f, false, "killer");
    scheduler()->schedule([&](float) { log.push_back("victim"); }, &target, 0.0f, false, "victim");
    // Removes everything of its own target, itself included.
    scheduler()->schedule(
        [&](float) {
            log.push_back("all");
            scheduler()->unscheduleAllForTarget(&other);
        },
        &other, 0.0f, false, "all");
    scheduler()->schedule([&](float) { log.push_back("other"); }, &other, 0.0f, false, "second");
    // In the first frame, self runs and removes itself, and killer removes victim before victim's
    // turn, so victim never runs. all removes every timer of other, so second never runs. Only
    // killer is left for the second frame.
    step();
    step();
    EXPECT_EQ(log, (std::vector<std::string>{"self", "killer", "all", "killer"}));
}

TEST_F(SchedulerTest, ReschedulingTheSameKeyReplacesTheTimerEvenFromItsOwnCallback) {
    std::vector<std::string> log;
    scheduler()->schedule(
        [&](float) {
            log.push_back("first");
            scheduler()->schedule([&](float) { log.push_back("second"); }, &target, 0.0f, 0, 0.0f, false, "k");
        },
        &target, 0.0f, false, "k");
    // Rescheduling k inside first's callback replaces first. The second frame runs only the
    // one-shot second, and the third frame runs nothing.
    step();
    step();
    step();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
}

TEST_F(SchedulerTest, TimerAddedDuringAFrameFirstRunsOnTheNextFrame) {
    std::vector<int> fired;
    int frame = 1;
    scheduler()->schedule(
        [&](float) {
            scheduler()->schedule([&](float) { fired.push_back(frame); }, &target, 0.0f, 0, 0.0f, false, "late");
        },
        &target, 0.0f, 0, 0.0f, false, "early");
    // late is scheduled while frame 1 runs its timers. The expected {2} means it is not run within
    // that same frame.
    step();
    frame = 2;
    step();
    EXPECT_EQ(fired, std::vector<int>{2});
}

// The one-shot apply function of reply handlers: it stays scheduled while it finds the
// screen not ready, and with repeat 1 it gets exactly one more call.
TEST_F(SchedulerTest, ApplyFunctionThatNeverRemovesItselfRunsTwice) {
    int calls = 0;
    // With interval 0 and repeat 1, the two calls land on frames 1 and 2, and the last three
    // frames run nothing.
    scheduler()->schedule([&](float) { ++calls; }, &target, 0.0f, 1, 0.0f, false, "updateJobListView");
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(calls, 2);
}

TEST_F(SchedulerTest, NodeTimersRunOnlyWhileTheNodeRuns) {
    Scene* scene = Scene::create();
    testkit::runScene(scene);
    Node* node = Node::create();
    node->retain();  // kept across frames while outside the tree
    int calls = 0;
    node->schedule([&](float) { ++calls; }, "tick");
    // The timer is registered while the node is outside any running scene and must not fire until
    // the node joins one.
    step();
    EXPECT_EQ(calls, 0) << "not running yet";
    scene->addChild(node);
    step();
    step();
    EXPECT_EQ(calls, 2);
    node->removeFromParentAndCleanup(false);  // paused, not cleaned up
    step();
    EXPECT_EQ(calls, 2);
    // The timer survived removal without cleanup and resumes on the next frame after re-adding, so
    // calls goes 2, 2, 3.
    scene->addChild(node);
    step();
    EXPECT_EQ(calls, 3);
    node->removeFromParent();  // cleanup drops the timer
    EXPECT_FALSE(scheduler()->isScheduled("tick", node));
    // Balances the retain taken above.
    node->release();
}

TEST_F(SchedulerTest, ScheduleOnceAndUpdate) {
    struct Ticker : Node {
        int updates = 0;
        void update(float) override { ++updates; }
    };
    Scene* scene = Scene::create();
    testkit::runScene(scene);
    auto* ticker = new Ticker();
    ticker->autorelease();
    scene->addChild(ticker);
    ticker->scheduleUpdate();
    int once = 0;
    ticker->scheduleOnce([&](float) { ++once; }, 0.0f, "once");
    // update runs once per step while scheduled, three times in all. The delay-0 scheduleOnce
    // callback runs in the first frame only.
    step();
    step();
    step();
    EXPECT_EQ(once, 1);
    EXPECT_EQ(ticker->updates, 3);
    ticker->unscheduleUpdate();
    step();
    EXPECT_EQ(ticker->updates, 3);
}

TEST_F(SchedulerTest, PostedFunctionsRunInOrderOncePerFrame) {
    std::vector<int> ran;
    // Each lambda captures its own i by value, so the contents of ran show the order in which the
    // functions were posted.
    for (int i = 0; i < 3; ++i) scheduler()->performFunctionInCocosThread([&ran, i] { ran.push_back(i); });
    // Posted while the queue runs: waits for the next frame.
    scheduler()->performFunctionInCocosThread(
        [&] { scheduler()->performFunctionInCocosThread([&] { ran.push_back(99); }); });
    EXPECT_TRUE(ran.empty()) << "nothing runs before the frame";
    step();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    step();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 99}));
    step();
    EXPECT_EQ(ran.size(), 4u) << "each function runs once";
}

TEST_F(SchedulerTest, PostedFunctionsFromOtherThreadsKeepTheirOrder) {
    constexpr int kPerThread = 2000;
    std::vector<int> fromA, fromB;  // touched on this (the UI) thread only
    std::atomic<int> posted{0};
    // Each worker posts 0 to 1999 into its own vector while frames drain the queue in between. The
    // two streams may interleave, but each must stay in order.
    auto worker = [&](std::vector<int>* sink) {
        for (int i = 0; i < kPerThread; ++i) {
            scheduler()->performFunctionInCocosThread([sink, i] { sink->push_back(i); });
            ++posted;
        }
    };
    std::thread a(worker, &fromA), b(worker, &fromB);
    while (posted.load() < 2 * kPerThread) step(1.0f / 60.0f);  // frames run while the workers post
    a.join();
    b.join();
    // posted is incremented after each post, so the loop can end with the last functions still
    // queued; this step runs them.
    step();
    ASSERT_EQ(fromA.size(), static_cast<std::size_t>(kPerThread));
    ASSERT_EQ(fromB.size(), static_cast<std::size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) {
        EXPECT_EQ(fromA[i], i);
        EXPECT_EQ(fromB[i], i);
    }
}

}  // namespace

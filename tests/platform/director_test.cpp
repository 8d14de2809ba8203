/*
 * Tests the Director's frame-driven scene life cycle, scene transitions, the end request,
 * design-resolution sizes and the autorelease pool, all on the SceneTest fixture. LoggingScene
 * writes each life-cycle callback into a log that the fixture exposes through g_log for the length
 * of a test. A test steps frames and drains the log with take(), then compares it with an exact
 * expected order. Scene requests made between frames only take effect inside the next stepFrame,
 * so most checks sit on either side of a step().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/scene_kit.h"

using namespace qv;
using qv::testkit::SceneTest;

namespace {

using Log = std::vector<std::string>;
// Global, so that a scene's destructor, which runs when the pool drains inside a frame, can still
// record; it is null outside a test, so scenes destroyed then record nothing.
Log* g_log = nullptr;

// Silently drops the entry when no test has set up a log.
void note(const std::string& s) {
    if (g_log) g_log->push_back(s);
}

// A scene that reports its life cycle.
class LoggingScene : public Scene {
public:
    // Follows the usual create pattern: a failed init deletes the object and returns null, and a
    // good one is handed to the autorelease pool, which frees it at the end of the frame unless
    // something retains it first.
    static LoggingScene* create(const std::string& name) {
        auto* s = new LoggingScene();
        s->setName(name);
        if (!s->init()) {
            delete s;
            return nullptr;
        }
        s->autorelease();
        return s;
    }
    // Logging destruction lets tests see exactly when the last reference went, for example at the
    // pool drain after a scene left.
    ~LoggingScene() override { note(getName() + ":destroyed"); }
    // Each override calls the base class first and then logs, so an entry marks the point after
    // the base work for that callback.
    void onEnter() override {
        Scene::onEnter();
        note(getName() + ":enter");
    }
    void onEnterTransitionDidFinish() override {
        Scene::onEnterTransitionDidFinish();
        note(getName() + ":enterDone");
    }
    void onExitTransitionDidStart() override {
        Scene::onExitTransitionDidStart();
        note(getName() + ":exitStart");
    }
    void onExit() override {
        Scene::onExit();
        note(getName() + ":exit");
    }
    void cleanup() override {
        Scene::cleanup();
        note(getName() + ":cleanup");
    }
};

class DirectorTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // Pointed at this test's log only after the base setup; TearDown runs the base teardown
        // before clearing it, so scenes destroyed there are still logged into the member that is
        // about to go.
        g_log = &log;
    }
    void TearDown() override {
        SceneTest::TearDown();
        g_log = nullptr;
    }
    Director* director() { return Director::getInstance(); }
    void step(float dt = 0.25f) { director()->stepFrame(dt); }
    // Swaps the log out, so each check sees only what happened since the previous take().
    Log take() {
        Log out;
        out.swap(log);
        return out;
    }
    Log log;
};

TEST_F(DirectorTest, ReplaceSceneTakesEffectAtTheStartOfTheNextFrame) {
    LoggingScene* a = LoggingScene::create("A");
    director()->runWithScene(a);
    // runWithScene is deferred too: no scene runs until the first frame.
    EXPECT_EQ(director()->getRunningScene(), nullptr);
    step();
    EXPECT_EQ(director()->getRunningScene(), a);
    EXPECT_EQ(take(), (Log{"A:enter", "A:enterDone"}));

    LoggingScene* b = LoggingScene::create("B");
    director()->replaceScene(b);
    // replaceScene changes nothing until the next frame, and the old scene gets no callbacks yet.
    EXPECT_EQ(director()->getRunningScene(), a) << "deferred";
    EXPECT_TRUE(a->isRunning());
    EXPECT_TRUE(take().empty());
    step();
    EXPECT_EQ(director()->getRunningScene(), b);
    // Without a transition the old scene leaves and is destroyed completely before the new one
    // enters.
    EXPECT_EQ(take(), (Log{"A:exitStart", "A:exit", "A:cleanup", "A:destroyed", "B:enter", "B:enterDone"}));
}

// Two replaces before one frame: only the last one is applied; B was never retained by the
// director, so it dies at the pool drain after C entered.
TEST_F(DirectorTest, LaterReplaceBeforeTheFrameWins) {
    testkit::runScene(LoggingScene::create("A"));
    take();
    director()->replaceScene(LoggingScene::create("B"));
    director()->replaceScene(LoggingScene::create("C"));
    step();
    EXPECT_EQ(director()->getRunningScene()->getName(), "C");
    EXPECT_EQ(take(), (Log{"A:exitStart", "A:exit", "A:cleanup", "A:destroyed", "C:enter", "C:enterDone",
                           "B:destroyed"}))
        << "B was never entered and goes with the pool";
}

// The start screen's pattern: a repeating tick replaces its own scene; the tick stops
// with the old scene.
TEST_F(DirectorTest, ReplacingFromATimerEndsTheOldScenesTimers) {
    LoggingScene* a = LoggingScene::create("A");
    testkit::runScene(a);
    int ticks = 0;
    a->schedule(
        [&](float) {
            ++ticks;
            director()->replaceScene(LoggingScene::create("B"));
        },
        1.5f, "tick");
    // Six frames of 0.25 s are 1.5 s, exactly one interval of the tick.
    testkit::stepFrames(6, 0.25f);  // 1.5 s: first tick
    EXPECT_EQ(ticks, 1);
    // Twelve more frames are 3 s, two more intervals, yet the tick does not fire again because A's
    // cleanup ended A's timers.
    testkit::stepFrames(12, 0.25f);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(director()->getRunningScene()->getName(), "B");
}

TEST_F(DirectorTest, FlipTransitionEntersAtOnceLeavesAtTheEndAndBlocksInput) {
    LoggingScene* a = LoggingScene::create("A");
    testkit::runScene(a);
    LoggingScene* b = LoggingScene::create("B");
    int touches = 0;
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [&](Touch*, Event*) {
        ++touches;
        return false;
    };
    director()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, b);
    take();

    director()->replaceScene(TransitionFlipX::create(0.5f, b));
    // Frame 1: B enters at once while A only starts to exit, so both run and the dispatcher holds
    // back touches.
    step();  // frame 1: the transition starts
    EXPECT_EQ(take(), (Log{"A:exitStart", "B:enter"}));
    EXPECT_TRUE(a->isRunning());
    EXPECT_TRUE(b->isRunning());
    testkit::tapAt(Vec2(5, 5));
    EXPECT_EQ(touches, 0) << "input is blocked during the transition";

    // Frame 2 reaches the 0.5 s duration, but the switch itself waits for the following frame.
    step();  // frame 2: 0.5 s have passed
    EXPECT_TRUE(take().empty()) << "the old scene leaves only when the director switches";
    EXPECT_NE(director()->getRunningScene(), b);

    step();  // frame 3: the new scene alone
    // A exits and cleans up before B's enter finishes; A is destroyed last, at the pool drain.
    EXPECT_EQ(take(), (Log{"A:exit", "A:cleanup", "B:enterDone", "A:destroyed"}));
    EXPECT_EQ(director()->getRunningScene(), b);
    // The flip's rotation is undone once the transition is over.
    EXPECT_EQ(b->getRotation3D(), Vec3::ZERO);
    testkit::tapAt(Vec2(5, 5));
    EXPECT_EQ(touches, 1) << "input flows again";

    step();
    EXPECT_TRUE(take().empty()) << "the new scene is not entered twice";
}

// Reset while a transition runs: both scenes must leave and be destroyed, in no fixed order, hence
// the search for each entry rather than a whole-log compare; input must be enabled again
// afterwards.
TEST_F(DirectorTest, ResetDuringATransitionLeavesBothScenes) {
    testkit::runScene(LoggingScene::create("A"));
    director()->replaceScene(TransitionFlipX::create(1.0f, LoggingScene::create("B")));
    step();
    take();
    testkit::resetDirector();
    Log l = take();
    for (const char* expected : {"A:exit", "A:cleanup", "A:destroyed", "B:exit", "B:cleanup", "B:destroyed"})
        EXPECT_NE(std::find(l.begin(), l.end(), expected), l.end()) << expected;
    EXPECT_TRUE(director()->getEventDispatcher()->isEnabled());
}

TEST_F(DirectorTest, EndLeavesTheSceneAtTheNextFrame) {
    testkit::runScene(LoggingScene::create("A"));
    take();
    // end() is deferred like a scene change: hasEnded turns true and the scene leaves only in the
    // next frame.
    director()->end();
    EXPECT_FALSE(director()->hasEnded());
    step();
    EXPECT_TRUE(director()->hasEnded());
    EXPECT_EQ(take(), (Log{"A:exitStart", "A:exit", "A:cleanup", "A:destroyed"}));
    EXPECT_EQ(director()->getRunningScene(), nullptr);
}

// FIXED_HEIGHT keeps the design height at 1080 and lets the width follow the frame's aspect. For
// the 1600x1200 frame: width 1080*1600/1200 = 1440, scale 1080/1200 = 0.9, so frame point (800,
// 600) becomes (720, 540); for 1280x720 the scale is 1.5 and (640, 360) becomes (960, 540).
TEST_F(DirectorTest, SizesFollowTheFixedHeightDesignResolution) {
    EXPECT_EQ(director()->getWinSize(), Size(1920, 1080));
    EXPECT_EQ(director()->getVisibleSize(), Size(1920, 1080));
    EXPECT_EQ(director()->getVisibleOrigin(), Vec2::ZERO);

    struct Case {
        Size frame;
        Size design;
        Vec2 framePoint, viewPoint;
    } cases[] = {
        {{1920, 1080}, {1920, 1080}, {100, 200}, {100, 200}},
        {{1280, 720}, {1920, 1080}, {640, 360}, {960, 540}},
        {{2560, 1080}, {2560, 1080}, {2560, 0}, {2560, 0}},
        {{1600, 1200}, {1440, 1080}, {800, 600}, {720, 540}},
    };
    for (const Case& c : cases) {
        GLView* view = GLView::createHeadless("test", c.frame);
        view->setDesignResolutionSize(1920, 1080, ResolutionPolicy::FIXED_HEIGHT);
        director()->setOpenGLView(view);
        EXPECT_EQ(director()->getWinSize(), c.design);
        EXPECT_EQ(director()->getVisibleSize(), c.design);
        EXPECT_EQ(view->frameToView(c.framePoint.x, c.framePoint.y), c.viewPoint);
    }
}

// Counts its own destruction through the pointer it was given.
class Counted : public Ref {
public:
    explicit Counted(int* destroyed) : _destroyed(destroyed) {}
    ~Counted() override { ++*_destroyed; }

private:
    int* _destroyed;
};

// The dropped object has only the pool's reference and dies at the first frame end; kept goes from
// 2 to 1 at that drain, survives later frames, and dies only on its own release.
TEST_F(DirectorTest, AutoreleasedObjectsGoAtTheEndOfTheFrameUnlessRetained) {
    int destroyed = 0;
    auto* dropped = new Counted(&destroyed);
    dropped->autorelease();
    auto* kept = new Counted(&destroyed);
    kept->autorelease();
    kept->retain();
    EXPECT_TRUE(AutoreleasePool::getInstance().contains(dropped));
    EXPECT_EQ(destroyed, 0);
    step();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    step();
    EXPECT_EQ(destroyed, 1);
    kept->release();
    EXPECT_EQ(destroyed, 2);
}

TEST_F(DirectorTest, FailedInitGivesNullAndFreesTheObject) {
    // Static because a local struct's member functions cannot capture a local variable.
    static int destroyed;
    destroyed = 0;
    struct Picky : Node {
        bool ok = false;
        bool init() override { return ok; }
        ~Picky() override { ++destroyed; }
        QV_CREATE_FUNC(Picky)
    };
    // Picky's init fails, so create must both return null and delete the object.
    EXPECT_EQ(Picky::create(), nullptr);
    EXPECT_EQ(destroyed, 1);
    struct Fine : Node {
        QV_CREATE_FUNC(Fine)
    };
    Fine* fine = Fine::create();
    ASSERT_NE(fine, nullptr);
    // A good create leaves one reference, owned by the pool.
    EXPECT_EQ(fine->getReferenceCount(), 1u);
    EXPECT_TRUE(AutoreleasePool::getInstance().contains(fine));
}

}  // namespace

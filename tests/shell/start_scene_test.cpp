#include "shell/start_scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/application.h"
#include "platform/base/worker_threads.h"
#include "platform/clock.h"
#include "platform/file_utils.h"
#include "platform/scene_graph.h"
#include "platform/ui/image_view.h"
#include "platform/ui/text.h"
#include "platform/user_default.h"
#include "shell/navigator.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

using testkit::TempDir;

std::chrono::system_clock::time_point localNoon(int y, int m, int d) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

class StartSceneTest : public testkit::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        _savedSettings = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        Clock::setFixedTime(localNoon(2026, 12, 14));
        StartScene::setUpdateCheck([this](std::function<void()> answered) {
            ++checks;
            checkThread = std::this_thread::get_id();
            if (serverAnswers) answered();
        });
        Navigator::Screens screens;
        screens.design = [] {
            Node* n = Node::create();
            n->setName("nextScreen");
            return n;
        };
        Navigator::program().setScreens(screens);
    }
    void TearDown() override {
        StartScene::setUpdateCheck(nullptr);
        Navigator::program().setScreens({});
        StartScene::setLoadingWorkerGate(nullptr);
        Clock::setFixedTime(std::nullopt);
        Application::setLocaleOverride(std::nullopt);
        UserDefault::getInstance()->setFilePath(_savedSettings);
        SceneTest::TearDown();
    }
    // Runs the start screen as the only child of a new scene, as the program does.
    StartScene* start() {
        Scene* scene = Scene::create();
        StartScene* s = StartScene::create();
        EXPECT_NE(s, nullptr);
        if (s) scene->addChild(s);
        testkit::runScene(scene);
        return s;
    }
    // Frames of dt 0 until the loading worker has reported (bounded by wall time).
    static void waitForLoading(StartScene* s) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((s->getProgress() < 100.0f || !s->getLoadingBar() || s->getLoadingBar()->getPercent() < 100.0f) &&
               std::chrono::steady_clock::now() < until) {
            testkit::stepFrames(1, 0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static bool nextScreenRuns() {
        Scene* running = Director::getInstance()->getRunningScene();
        return running && running->getChildByName("nextScreen");
    }

    TempDir dir;
    int checks = 0;
    bool serverAnswers = true;
    std::thread::id checkThread;

private:
    std::string _savedSettings;
};

TEST_F(StartSceneTest, EveryStartLogsOutAndShowsTheCompanyLine) {
    const struct {
        const char* locale;
        const char* company;
    } cases[] = {{"en_US.UTF-8", "Keldarwood Corporation"}, {"zh_CN.UTF-8", "凯达伍德公司"}, {"ja_JP.UTF-8", "Keldarwood Corporation"}};
    for (const auto& c : cases) {
        Application::setLocaleOverride(std::string(c.locale));
        UserDefault::getInstance()->setBoolForKey(kUserLoginKey, true);
        StartScene* s = start();
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(UserDefault::getInstance()->getBoolForKey(kUserLoginKey, true)) << c.locale;
        auto* company = dynamic_cast<ui::Text*>(testkit::findNode("qidongye/TextCompany", s));
        ASSERT_NE(company, nullptr);
        EXPECT_EQ(company->getString(), c.company) << c.locale;
        EXPECT_TRUE(s->isReady());
        ASSERT_NE(s->getLoadingBar(), nullptr);
    }
}

TEST_F(StartSceneTest, UpdateCheckRunsOnTheUiThreadOnceADay) {
    // A check the server never answered (the update server not started yet) stores no
    // date: the next start checks again.
    serverAnswers = false;
    start();
    testkit::stepFrames(1, 0.0f);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey(kLastCheckTimeKey, ""), "");
    serverAnswers = true;
    start();
    testkit::stepFrames(1, 0.0f);
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey(kLastCheckTimeKey, ""), "20261214");
    checks = 1;
    EXPECT_EQ(checkThread, std::this_thread::get_id());
    // The language switch runs the screen again the same day: no second check.
    start();
    testkit::stepFrames(1, 0.0f);
    EXPECT_EQ(checks, 1);
    // The next day it runs again.
    Clock::setFixedTime(localNoon(2026, 12, 15));
    start();
    testkit::stepFrames(1, 0.0f);
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey(kLastCheckTimeKey), "20261215");
}

TEST_F(StartSceneTest, ReplacedAtTheFirstTickAfterLoading) {
    StartScene* s = start();
    waitForLoading(s);
    EXPECT_FLOAT_EQ(s->getLoadingBar()->getPercent(), 100.0f);
    testkit::stepFrames(1, 1.0f);
    EXPECT_FALSE(nextScreenRuns());
    testkit::stepFrames(1, 0.5f);  // the first tick, 1.5 s after start
    testkit::stepFrames(1, 0.0f);  // the replacement takes effect on the next frame
    EXPECT_TRUE(nextScreenRuns());
}

TEST_F(StartSceneTest, WithoutItsLayoutTheScreenIsReplacedAfter63Seconds) {
    TempDir empty;
    const auto saved = FileUtils::getInstance()->getSearchPaths();
    FileUtils::getInstance()->setSearchPaths({empty.path()});
    StartScene* s = start();
    FileUtils::getInstance()->setSearchPaths(saved);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->isReady());
    EXPECT_EQ(s->getLoadingBar(), nullptr);
    for (int tick = 1; tick <= 41; ++tick) testkit::stepFrames(1, 1.5f);
    testkit::stepFrames(1, 0.0f);
    EXPECT_FALSE(nextScreenRuns()) << "replaced before the 42nd tick";
    testkit::stepFrames(1, 1.5f);
    testkit::stepFrames(1, 0.0f);
    EXPECT_TRUE(nextScreenRuns());
}

// The worker reports after the screen has gone (replaced, or the language switched twice
// quickly): its values are dropped instead of reaching a destroyed bar.
TEST_F(StartSceneTest, ReportsArrivingAfterTheScreenIsGoneAreDropped) {
    std::promise<void> screenGone;
    std::shared_future<void> gone = screenGone.get_future().share();
    StartScene::setLoadingWorkerGate([gone] { gone.wait(); });
    start();
    Scene* other = Scene::create();
    Director::getInstance()->replaceScene(other);
    testkit::stepFrames(2, 0.0f);  // the start screen's scene is released here
    screenGone.set_value();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) testkit::stepFrames(1, 0.0f);
    EXPECT_EQ(Director::getInstance()->getRunningScene(), other);
}

// The program's exit (the director's reset) waits for a loader still at work, so that it
// never runs on while the exit destroys what it uses.
TEST_F(StartSceneTest, TheExitWaitsForTheLoader) {
    std::atomic<bool> loading{false}, released{false};
    StartScene::setLoadingWorkerGate([&] {
        loading = true;
        while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    start();
    while (!loading) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread release([&released] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        released = true;
    });
    testkit::resetDirector();
    EXPECT_TRUE(released) << "the exit went on while the loader worked";
    EXPECT_EQ(Director::getInstance()->getWorkerThreads()->running(), 0u);
    release.join();
}

}  // namespace
}  // namespace qv

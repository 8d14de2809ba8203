// A screen's poster: work posted while the screen lives runs at its turn only if the screen
// is still there and not leaving by then, whatever happened in between.
#include "shell/ui_poster.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/scene_graph.h"
#include "testkit/scene_kit.h"

namespace qv {
namespace {

TEST(ScreenPoster, RunsOnlyWhatStillHasAScreenWhenItsTurnComes) {
    enum class Then { Stays, Destroyed, Cleared, Leaving };
    struct Case {
        const char* name;
        Then then;
        bool runs;
    };
    const Case cases[] = {
        {"the screen stays", Then::Stays, true},
        {"the screen is destroyed before the turn", Then::Destroyed, false},
        {"the screen's flag is cleared before the turn", Then::Cleared, false},
        {"the screen is leaving at the turn", Then::Leaving, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::function<void()>> queue;  // the UI thread's queue, run by hand
        auto alive = std::make_shared<std::atomic<bool>>(true);
        bool leaving = false;
        const UiPoster post =
            screenPoster(alive, [&leaving] { return leaving; }, [&queue](std::function<void()> fn) {
                queue.push_back(std::move(fn));
            });
        int ran = 0;
        post([&ran] { ++ran; });
        ASSERT_EQ(queue.size(), 1u);
        EXPECT_EQ(ran, 0) << "ran before its turn";
        if (c.then == Then::Destroyed) alive.reset();
        if (c.then == Then::Cleared) alive->store(false);
        if (c.then == Then::Leaving) leaving = true;
        queue.front()();
        EXPECT_EQ(ran, c.runs ? 1 : 0);
    }
}

// The default base is the director's queue: posted from another thread, the work runs on
// the UI thread at the next frame.
class DirectorPoster : public testkit::SceneTest {};

TEST_F(DirectorPoster, WorkFromAWorkerRunsOnTheUiThreadAtTheNextFrame) {
    auto alive = std::make_shared<std::atomic<bool>>(true);
    const UiPoster post = screenPoster(alive);
    std::thread::id ranOn;
    std::thread worker([&] { post([&ranOn] { ranOn = std::this_thread::get_id(); }); });
    worker.join();
    EXPECT_EQ(ranOn, std::thread::id());
    testkit::stepFrames(1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace qv

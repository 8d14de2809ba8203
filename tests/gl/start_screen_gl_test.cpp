#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gl_kit.h"
#include "platform/application.h"
#include "platform/ui/image_view.h"
#include "shell/start_scene.h"
#include "shell/word_table.h"
#include "testkit/scene_kit.h"

namespace qv {
namespace {

using namespace glkit;

// The start screen as the program shows it, in the middle of the page: the view here is
// 960 x 540, so the design resolution is that size too and the screen is drawn 1:1.
class StartScreenShots : public GlTest {
protected:
    void TearDown() override {
        Application::setLocaleOverride(std::nullopt);
        GlTest::TearDown();
    }
    static StartScene* show() {
        Director::getInstance()->getOpenGLView()->setDesignResolutionSize(kViewWidth, kViewHeight,
                                                                         ResolutionPolicy::FIXED_HEIGHT);
        Scene* scene = Scene::create();
        StartScene* s = StartScene::create();
        if (s) scene->addChild(s);
        testkit::runScene(scene);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (s && (!s->getLoadingBar() || s->getLoadingBar()->getPercent() < 100.0f) &&
               std::chrono::steady_clock::now() < until) {
            testkit::stepFrames(1, 0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return s;
    }
};

TEST_F(StartScreenShots, EnglishAndChinese) {
    for (const char* locale : {"en_US.UTF-8", "zh_CN.UTF-8"}) {
        Application::setLocaleOverride(std::string(locale));
        StartScene* s = show();
        ASSERT_NE(s, nullptr);
        const Image frame = renderFrame();
        saveFrame(frame, std::string("start_screen_") + (locale[0] == 'e' ? "en" : "zh"));
        // The page colour around the screen.
        EXPECT_TRUE(near(pixel(frame, 5, 5), 238, 239, 240)) << locale;
        // The full bar (blue) across the middle of its track; the track's ends stay grey.
        const float barY = kViewHeight * 0.5f + 260.0f - 170.0f;  // layout centred, bar 170 up from its foot
        EXPECT_TRUE(nearSomewhere(frame, Vec2(kViewWidth * 0.5f, kViewHeight - barY), 3, 52, 120, 200, 12)) << locale;
        // The company line draws dark text below the bar.
        const float companyY = kViewHeight * 0.5f - 260.0f + 60.0f;
        bool ink = false;
        for (int x = 330; x < 630 && !ink; ++x) ink = pixel(frame, x, static_cast<int>(kViewHeight - companyY)).r < 160;
        EXPECT_TRUE(ink) << locale;
    }
}

}  // namespace
}  // namespace qv

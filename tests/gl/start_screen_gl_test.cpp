#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "gl_kit.h"
#include "platform/application.h"
#include "platform/ui/image_view.h"
#include "platform/user_default.h"
#include "shell/start_scene.h"
#include "shell/ui/message_dlg.h"
#include "shell/ui/outline_export_setting.h"
#include "shell/word_table.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"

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

// The dialogs over the start screen, each centred as its owner places it, with the words of
// the UI language.
TEST_F(StartScreenShots, DialogsOverTheStartScreenInEnglishAndChinese) {
    testkit::TempDir settings;
    const std::string savedSettings = UserDefault::getInstance()->getFilePath();
    UserDefault::getInstance()->setFilePath(settings.file("settings.json"));
    const struct {
        const char* locale;
        int language;
        const char* suffix;
    } languages[] = {{"en_US.UTF-8", 0, "en"}, {"zh_CN.UTF-8", 1, "zh"}};
    for (const auto& l : languages) {
        Application::setLocaleOverride(std::string(l.locale));
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", l.language);
        WordTable::loadWordTable(WordTable::wordFileForLanguage(l.language));
        StartScene* start = show();
        ASSERT_NE(start, nullptr);
        const Image plain = renderFrame();
        const auto centred = [](Node* dialog) {
            const Size size = dialog->getContentSize();
            dialog->setPosition(Vec2((kViewWidth - size.width) / 2, (kViewHeight - size.height) / 2));
        };
        const struct {
            const char* name;
            std::function<Node*()> make;
        } dialogs[] = {
            {"message_box", [] { return MessageDlg::create(lookupWord("TIP_TIP"), lookupWord("FILE_SAVE")); }},
            {"about", [] { return AboutLayer::create("", Size(400, 370)); }},
            // As the design screen opens it for letters with fillet tops: no outer top outline.
            {"outline_export", [] {
                 OutlineExportSetting* d = OutlineExportSetting::create();
                 if (d) d->setAvailableSets(true, false, true, true);
                 return d;
             }},
        };
        for (const auto& d : dialogs) {
            Node* dialog = d.make();
            ASSERT_NE(dialog, nullptr) << d.name;
            centred(dialog);
            start->addChild(dialog, 10);
            const Image frame = renderFrame();
            saveFrame(frame, std::string(d.name) + "_" + l.suffix);
            // Drawn over the screen: the middle of the page changed, its corner is only
            // dimmed by the dialog's veil.
            EXPECT_FALSE(near(pixel(frame, kViewWidth / 2, kViewHeight / 2), pixel(plain, kViewWidth / 2, kViewHeight / 2).r,
                              pixel(plain, kViewWidth / 2, kViewHeight / 2).g, pixel(plain, kViewWidth / 2, kViewHeight / 2).b, 2))
                << d.name;
            const float keep = 1.0f - DialogLayer::kVeilOpacity;
            EXPECT_TRUE(near(pixel(frame, 5, 5), std::lround(238 * keep), std::lround(239 * keep), std::lround(240 * keep)))
                << d.name;
            dialog->removeFromParent();
        }
    }
    WordTable::reset();
    UserDefault::getInstance()->setFilePath(savedSettings);
}

}  // namespace
}  // namespace qv

// The design screen drawn under Xvfb, in English and Chinese, once with no profile tab and
// once with each profile tab open; the frames are saved for a person to look at.
#include <gtest/gtest.h>

#include "design/main_scene.h"
#include "document/design_document.h"
#include "document/undo_redo.h"
#include "gl_kit.h"
#include "platform/application.h"
#include "platform/user_default.h"
#include "shell/word_table.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

using namespace glkit;

class DesignScreenShots : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        _savedSettings = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        DesignDocument::resetInstanceForTesting();
        UndoRedoManager::getInstance()->reset();
    }
    void TearDown() override {
        // The tests after this one draw 1:1 into the view.
        Director::getInstance()->getOpenGLView()->setDesignResolutionSize(kViewWidth, kViewHeight,
                                                                         ResolutionPolicy::FIXED_HEIGHT);
        WordTable::reset();
        Application::setLocaleOverride(std::nullopt);
        UndoRedoManager::getInstance()->reset();
        DesignDocument::resetInstanceForTesting();
        UserDefault::getInstance()->setFilePath(_savedSettings);
        GlTest::TearDown();
    }
    // The screen at its design resolution, scaled into the test view.
    static MainScene* show() {
        Director::getInstance()->getOpenGLView()->setDesignResolutionSize(1920, 1080, ResolutionPolicy::FIXED_HEIGHT);
        Scene* scene = Scene::create();
        MainScene* s = MainScene::create();
        if (s) scene->addChild(s);
        testkit::runScene(scene);
        testkit::stepFrames(20);  // past the entry animation
        return s;
    }
    testkit::TempDir dir;

private:
    std::string _savedSettings;
};

TEST_F(DesignScreenShots, EachProfileTabInEnglishAndChinese) {
    const struct {
        const char* locale;
        int language;
        const char* suffix;
    } languages[] = {{"en_US.UTF-8", 0, "en"}, {"zh_CN.UTF-8", 1, "zh"}};
    for (const auto& l : languages) {
        Application::setLocaleOverride(std::string(l.locale));
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", l.language);
        WordTable::loadWordTable(WordTable::wordFileForLanguage(l.language));
        MainScene::view3DState() = -1;
        MainScene* s = show();
        ASSERT_NE(s, nullptr);
        Image frame = renderFrame();
        saveFrame(frame, std::string("design_screen_") + l.suffix);
        // The left draw panel is drawn in its own light colour; the 3D view beside it is not.
        EXPECT_TRUE(near(pixel(frame, 40, kViewHeight / 2), 245, 246, 248)) << l.suffix;
        EXPECT_FALSE(near(pixel(frame, kViewWidth / 2, kViewHeight / 2), 245, 246, 248)) << l.suffix;
        for (std::size_t i = 0; i < MainScene::profileButtonNames().size(); ++i) {
            Node* button = testkit::findNode("PanelDraw/" + MainScene::profileButtonNames()[i], s->layoutRoot());
            ASSERT_TRUE(testkit::tapNode(button)) << MainScene::profileButtonNames()[i];
            frame = renderFrame();
            saveFrame(frame, "design_screen_" + MainScene::profileTabNames()[i] + "_" + l.suffix);
            EXPECT_TRUE(testkit::findNode("PanelDraw/" + MainScene::profileTabNames()[i], s->layoutRoot())->isVisible());
        }
    }
}

}  // namespace
}  // namespace qv

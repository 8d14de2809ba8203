// The print screen drawn under Xvfb with a line of letters laid out on the bed, in English
// and Chinese; the frames are saved for a person to look at.
#include <gtest/gtest.h>

#include <filesystem>

#include "builders/model3d_base.h"
#include "document/design_document.h"
#include "document/loaders/text_outliner.h"
#include "gl_kit.h"
#include "platform/application.h"
#include "platform/file_utils.h"
#include "platform/user_default.h"
#include "print/print_back_ground.h"
#include "print/print_scene.h"
#include "print/tree_list_view.h"
#include "shell/word_table.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

using namespace glkit;

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class PrintScreenShots : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        _savedSettings = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        _savedWritable = FileUtils::getInstance()->getWritablePath();
        FileUtils::getInstance()->setWritablePath(dir.path());
        DesignDocument::resetInstanceForTesting();
    }
    void TearDown() override {
        Director::getInstance()->getOpenGLView()->setDesignResolutionSize(kViewWidth, kViewHeight,
                                                                         ResolutionPolicy::FIXED_HEIGHT);
        WordTable::reset();
        Application::setLocaleOverride(std::nullopt);
        DesignDocument::resetInstanceForTesting();
        FileUtils::getInstance()->setWritablePath(_savedWritable);
        UserDefault::getInstance()->setFilePath(_savedSettings);
        GlTest::TearDown();
    }
    // "QUORVEL" built as plain letter bodies about 60 mm tall into the design document.
    static bool buildLetters() {
        TextOutliner outliner;
        OutlineSet set;
        if (!outliner.buildTextOutlines({kFont, "QUORVEL", 170, 0}, set)) return false;
        BodyParams params;
        params.wallWidth = 1.2f;
        params.letterHeight = 20.0f;
        std::vector<ModelItem> models;
        buildLetterModels(set, models, params);
        const char* names = "QUORVEL";
        ModelItemList& doc = DesignDocument::getInstance()->models;
        for (std::size_t i = 0; i < models.size() && i < 7; ++i) {
            ModelItem& m = models[i];
            m.id = static_cast<int>(i);
            m.name = std::string(1, names[i]);
            m.color = Color4B(0, 133, 210, 255);
            m.layerBands.fill(1.0f, 0, Color4F(0.0f, 0.52f, 0.82f, 1.0f));
            doc.push_back(m);
        }
        return doc.size() == 7;
    }
    testkit::TempDir dir;

private:
    std::string _savedSettings;
    std::string _savedWritable;
};

TEST_F(PrintScreenShots, LettersOnTheBedInEnglishAndChinese) {
    if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "DejaVu Sans Bold is not installed (fonts-dejavu-core)";
    const struct {
        const char* locale;
        int language;
        const char* suffix;
    } languages[] = {{"en_US.UTF-8", 0, "en"}, {"zh_CN.UTF-8", 1, "zh"}};
    for (const auto& l : languages) {
        DesignDocument::resetInstanceForTesting();
        ASSERT_TRUE(buildLetters());
        Application::setLocaleOverride(std::string(l.locale));
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", l.language);
        WordTable::loadWordTable(WordTable::wordFileForLanguage(l.language));
        Director::getInstance()->getOpenGLView()->setDesignResolutionSize(1920, 1080, ResolutionPolicy::FIXED_HEIGHT);
        Scene* scene = Scene::create();
        PrintScene* s = PrintScene::create();
        ASSERT_NE(s, nullptr);
        scene->addChild(s);
        testkit::runScene(scene);
        testkit::stepFrames(3);
        // Every letter in the task, none past the bed.
        EXPECT_EQ(s->currentTask().modelIndices.size(), 7u);
        EXPECT_FALSE(s->bed()->isOverrun()) << l.suffix;
        EXPECT_EQ(s->modelTree()->rowCount(), 7);
        const Image frame = renderFrame();
        saveFrame(frame, std::string("print_screen_") + l.suffix);

        // The warning dialog over the screen, and the parameter dialog after it.
        s->highlightModel(2);
        s->showModelSize(2);
        saveFrame(renderFrame(), std::string("print_screen_selected_") + l.suffix);
        s->onBreakUpClicked(nullptr);
        testkit::stepFrames(1);
        saveFrame(renderFrame(), std::string("print_screen_broken_up_") + l.suffix);
        s->onPrintClicked(nullptr);
        testkit::stepFrames(1);
        saveFrame(renderFrame(), std::string("print_screen_dialog_") + l.suffix);
        Director::getInstance()->replaceScene(Scene::create());
        testkit::stepFrames(2);
    }
}

}  // namespace
}  // namespace qv

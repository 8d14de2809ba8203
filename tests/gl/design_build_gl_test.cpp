// An imported drawing on the design screen, before and after it is built into letter bodies,
// drawn under Xvfb in English and Chinese; the frames are saved for a person to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "design/main_scene.h"
#include "testkit/design_kit.h"
#include "gl_kit.h"
#include "platform/application.h"
#include "platform/ui/text_field.h"
#include "platform/user_default.h"
#include "shell/file_dialogs.h"
#include "shell/ui/message_dlg.h"
#include "shell/word_table.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

using namespace glkit;

// "HI" as closed polylines on two layers (one letter each), millimetres.
void writeDrawing(const std::string& path) {
    const std::vector<std::vector<Vec2>> shapes = {
        {{0, 0}, {8, 0}, {8, 16}, {22, 16}, {22, 0}, {30, 0}, {30, 40}, {22, 40}, {22, 24}, {8, 24}, {8, 40}, {0, 40}},
        {{40, 0}, {48, 0}, {48, 40}, {40, 40}}};
    std::ostringstream s;
    s << "0\nSECTION\n2\nENTITIES\n";
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        s << "0\nPOLYLINE\n8\n" << i << "\n66\n1\n70\n1\n";
        for (const Vec2& p : shapes[i]) s << "0\nVERTEX\n8\n" << i << "\n10\n" << p.x << "\n20\n" << p.y << "\n";
        s << "0\nSEQEND\n";
    }
    s << "0\nENDSEC\n0\nEOF\n";
    std::ofstream(path) << s.str();
}

class DesignBuildShots : public GlTest {
protected:
    // The program's design editor as the wiring would own it.
    std::unique_ptr<DesignEditor> editor;

protected:
    void SetUp() override {
        GlTest::SetUp();
        _savedSettings = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        testkit::freshEditor(editor);
        auto scripted = std::make_unique<ScriptedFileDialogs>();
        dialogs = scripted.get();
        FileDialogs::setInstance(std::move(scripted));
    }
    void TearDown() override {
        Director::getInstance()->getOpenGLView()->setDesignResolutionSize(kViewWidth, kViewHeight,
                                                                         ResolutionPolicy::FIXED_HEIGHT);
        FileDialogs::setInstance(nullptr);
        WordTable::reset();
        Application::setLocaleOverride(std::nullopt);
        testkit::freshEditor(editor);
        UserDefault::getInstance()->setFilePath(_savedSettings);
        GlTest::TearDown();
    }
    testkit::TempDir dir;
    ScriptedFileDialogs* dialogs = nullptr;

    struct Language {
        const char* locale;
        int language;
        const char* suffix;
    };
    static constexpr Language kLanguages[] = {{"en_US.UTF-8", 0, "en"}, {"zh_CN.UTF-8", 1, "zh"}};

    // A design screen on a fresh editor in the language, at full size, past its entry
    // animation.
    MainScene* showDesignScreen(const Language& l) {
        testkit::freshEditor(editor);
        Application::setLocaleOverride(std::string(l.locale));
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", l.language);
        WordTable::loadWordTable(WordTable::wordFileForLanguage(l.language));
        Director::getInstance()->getOpenGLView()->setDesignResolutionSize(1920, 1080, ResolutionPolicy::FIXED_HEIGHT);
        Scene* scene = Scene::create();
        MainScene* s = MainScene::create(*editor, {});
        if (!s) return nullptr;
        scene->addChild(s);
        testkit::runScene(scene);
        testkit::stepFrames(20);
        return s;
    }

    // Imports the drawing through the Import button and waits for the worker that reads it.
    bool importDrawing(MainScene* s, const std::string& path) {
        dialogs->chooseNext(path);
        if (!testkit::tapNode(testkit::findNode("PanelInput/ButtonImport", s->layoutRoot()))) return false;
        for (int i = 0; i < 30000 && s->importBusy(); ++i) {
            testkit::stepFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return !s->importBusy();
    }

private:
    std::string _savedSettings;
};

// Pixels of the middle of the view that differ between two frames.
int changedPixels(const Image& a, const Image& b) {
    int changed = 0;
    for (int y = kViewHeight / 4; y < kViewHeight * 3 / 4; y += 2) {
        for (int x = kViewWidth / 4; x < kViewWidth * 3 / 4; x += 2) {
            const Rgba p = pixel(a, x, y);
            if (!near(pixel(b, x, y), p.r, p.g, p.b, 12)) ++changed;
        }
    }
    return changed;
}

TEST_F(DesignBuildShots, ImportedDrawingBuiltAsBodies) {
    writeDrawing(dir.file("hi.dxf"));
    for (const Language& l : kLanguages) {
        SCOPED_TRACE(l.suffix);
        MainScene* s = showDesignScreen(l);
        ASSERT_NE(s, nullptr);
        const Image empty = renderFrame();

        ASSERT_TRUE(importDrawing(s, dir.file("hi.dxf")));
        ASSERT_EQ(testkit::designOf(*editor).outlines.size(), 2u);
        const Image outlines = renderFrame();
        saveFrame(outlines, std::string("design_outlines_") + l.suffix);

        ASSERT_TRUE(testkit::tapNode(testkit::findNode("PanelDraw/ButtonExtrude", s->layoutRoot())));
        // The notice is drawn before the build holds the UI thread.
        const Image building = renderFrame();
        saveFrame(building, std::string("design_building_") + l.suffix);
        EXPECT_NE(s->getChildByName(MainScene::kBuildBusyName), nullptr);
        EXPECT_TRUE(testkit::designOf(*editor).models.empty());
        testkit::stepFrames(1);
        ASSERT_EQ(testkit::designOf(*editor).models.size(), 2u);
        EXPECT_EQ(s->getChildByName(MainScene::kBuildBusyName), nullptr);
        testkit::stepFrames(2);
        const Image bodies = renderFrame();
        saveFrame(bodies, std::string("design_bodies_") + l.suffix);
        // The outlines show as thin lines; the bodies cover far more of the view.
        EXPECT_GT(changedPixels(empty, outlines), 0);
        EXPECT_GT(changedPixels(empty, bodies), 4 * changedPixels(empty, outlines));

        // New with unsaved bodies asks first: three answers in one row.
        s->onNewClicked(nullptr);
        ASSERT_NE(s->getChildByName("saveQuestion"), nullptr);
        testkit::stepFrames(1);
        saveFrame(renderFrame(), std::string("design_save_question_") + l.suffix);
        s->removeChildByName("saveQuestion");
    }
}

// A fillet too large for the letters: the message names the fillet radius, legible in
// English and Chinese, and once it is answered the refused letters' outlines are still
// drawn on the screen, ready for another build.
TEST_F(DesignBuildShots, RefusedFilletKeepsTheOutlinesDrawn) {
    writeDrawing(dir.file("hi.dxf"));
    for (const Language& l : kLanguages) {
        SCOPED_TRACE(l.suffix);
        // The program's own message box.
        BaseScene::setMessageBoxFactory(
            [](const std::string& title, const std::string& text) -> Node* { return MessageDlg::create(title, text); });
        MainScene* s = showDesignScreen(l);
        ASSERT_NE(s, nullptr);
        const Image empty = renderFrame();

        ASSERT_TRUE(testkit::tapNode(testkit::findNode("PanelDraw/BtnUpFiled", s->layoutRoot())));
        auto* radius = dynamic_cast<ui::TextField*>(testkit::findNode("PanelDraw/TabUpField/TFUpFiled", s->layoutRoot()));
        ASSERT_NE(radius, nullptr);
        radius->setString("8");
        ASSERT_TRUE(importDrawing(s, dir.file("hi.dxf")));
        ASSERT_TRUE(testkit::tapNode(testkit::findNode("PanelDraw/ButtonExtrude", s->layoutRoot())));
        testkit::stepFrames(3);
        EXPECT_TRUE(testkit::designOf(*editor).models.empty());
        ASSERT_EQ(testkit::designOf(*editor).outlines.size(), 2u);
        Node* message = nullptr;
        for (Node* child : s->getChildren())
            if (child->getLocalZOrder() == BaseScene::kMessageZOrder) message = child;
        ASSERT_NE(message, nullptr);
        saveFrame(renderFrame(), std::string("design_fillet_refused_") + l.suffix);

        s->removeChild(message);
        testkit::stepFrames(2);
        const Image kept = renderFrame();
        saveFrame(kept, std::string("design_fillet_outlines_kept_") + l.suffix);
        EXPECT_GT(changedPixels(empty, kept), 0);
    }
    BaseScene::setMessageBoxFactory(nullptr);
}

}  // namespace
}  // namespace qv

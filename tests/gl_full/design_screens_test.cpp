// The design screen at its full 1920 x 1080, in English and Chinese: the whole screen with a
// profile tab, the More panel and the scale panel open; the typed-text dialog with Chinese
// text; the layer-colour dialog and the coloured body it leaves. The frames are saved for a
// person to look at; the probes below only catch a screen that did not draw at all.
#include <gtest/gtest.h>

#include "design/main_scene.h"
#include "design/save_question.h"
#include "design/text3d_dlg.h"
#include "document/loaders/text_outliner.h"
#include "testkit/design_kit.h"
#include "gl_kit.h"
#include "platform/application.h"
#include "platform/ui/button.h"
#include "platform/ui/text_field.h"
#include "platform/user_default.h"
#include "shell/ui/dialog_layer.h"
#include "shell/ui/message_dlg.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/word_table.h"
#include "slicing/ui/layer_color_setting.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"
#include "testkit/view3d_scene.h"

namespace qv {
namespace {

using namespace glkit;

class FullSizeDesignScreen : public GlTest {
protected:
    // The program's design editor as the wiring would own it.
    std::unique_ptr<DesignEditor> editor;

protected:
    void SetUp() override {
        GlTest::SetUp();
        _savedSettings = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        testkit::freshEditor(editor);
        services.layerColorDialog = [](const LayerColorData& r, MainScene::LayerColorChosen chosen) -> DialogLayer* {
            LayerColorSetting* dialog = LayerColorSetting::create(r);
            if (dialog) dialog->setOnChosen(std::move(chosen));
            return dialog;
        };
    }
    void TearDown() override {
        WordTable::reset();
        Application::setLocaleOverride(std::nullopt);
        testkit::freshEditor(editor);
        UserDefault::getInstance()->setFilePath(_savedSettings);
        GlTest::TearDown();
    }
    MainScene* show(int language, const char* locale) {
        Application::setLocaleOverride(std::string(locale));
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", language);
        WordTable::loadWordTable(WordTable::wordFileForLanguage(language));
        Director::getInstance()->getOpenGLView()->setDesignResolutionSize(1920, 1080, ResolutionPolicy::FIXED_HEIGHT);
        Scene* scene = Scene::create();
        MainScene* s = MainScene::create(*editor, services);
        if (s) scene->addChild(s);
        testkit::runScene(scene);
        testkit::stepFrames(20);  // past the entry animation
        return s;
    }
    Node* node(MainScene* s, const std::string& path) const { return testkit::findNode(path, s->layoutRoot()); }

    testkit::TempDir dir;
    MainScene::Services services;

private:
    std::string _savedSettings;
};

const struct {
    int language;
    const char* locale;
    const char* suffix;
} kLanguages[] = {{0, "en_US.UTF-8", "en"}, {1, "zh_CN.UTF-8", "zh"}};

TEST_F(FullSizeDesignScreen, WholeScreenWithPanelsOpen) {
    for (const auto& l : kLanguages) {
        testkit::freshEditor(editor);
        Design* doc = &testkit::designOf(*editor);
        doc->models.push_back(testkit::boxModelItem(Vec3(-20, -10, 0), Vec3(20, 10, 15)));
        // Logged in: the greeting sits left of the login button.
        UserDefault::getInstance()->setBoolForKey("UserLogin", true);
        UserDefault::getInstance()->setStringForKey("NickName", "Sign Studio Ann");
        MainScene* s = show(l.language, l.locale);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(testkit::tapNode(node(s, "PanelDraw/BtnUpStep")));
        ASSERT_TRUE(testkit::tapNode(node(s, "PanelDraw/BtnDownStep")));
        ASSERT_TRUE(testkit::tapNode(node(s, "PanelDraw/BtnSideBumpArc")));
        s->setSelectedModelIndex(0);
        s->onTransformButton(node(s, "PanelMenu/BtnTransScale"), MainScene::kModeScale);
        s->showMorePanel(nullptr);
        testkit::stepFrames(60);
        node(s, "PanelMore/Panel_lan")->setVisible(true);  // as its button shows it
        const Image frame = renderFrame();
        saveFrame(frame, std::string("design_full_") + l.suffix);
        EXPECT_TRUE(near(pixel(frame, 40, 540), 245, 246, 248)) << l.suffix;  // the draw panel
        EXPECT_TRUE(node(s, "PanelSize")->isVisible());
        // Closed again, with the view buttons out instead.
        s->hideMorePanel();
        s->toggleViewPanel(nullptr);
        testkit::stepFrames(2);
        saveFrame(renderFrame(), std::string("design_full_views_") + l.suffix);
        EXPECT_TRUE(node(s, "RightPannel/PanelView")->isVisible());
    }
}

TEST_F(FullSizeDesignScreen, TextDialogWithChineseText) {
    for (const auto& l : kLanguages) {
        MainScene* s = show(l.language, l.locale);
        ASSERT_NE(s, nullptr);
        s->openTextDialog(nullptr);
        auto* d = dynamic_cast<Text3DDlg*>(s->getChildByName("textDlg"));
        ASSERT_NE(d, nullptr);
        d->textField()->attachWithIME();
        testkit::typeText("招牌文字");
        testkit::stepFrames(2);
        saveFrame(renderFrame(), std::string("text_dialog_") + l.suffix);
        ASSERT_TRUE(testkit::tapNode(static_cast<Node*>(d->okButton())));
        testkit::stepFrames(2);
        saveFrame(renderFrame(), std::string("text_outlined_") + l.suffix);
        EXPECT_EQ(testkit::designOf(*editor).outlines.size(), 4u);
    }
}

TEST_F(FullSizeDesignScreen, LatinSignInTheDefaultFontAndTheLimitShown) {
    for (const auto& l : kLanguages) {
        MainScene* s = show(l.language, l.locale);
        ASSERT_NE(s, nullptr);
        s->openTextDialog(nullptr);
        auto* d = dynamic_cast<Text3DDlg*>(s->getChildByName("textDlg"));
        ASSERT_NE(d, nullptr);
        d->textField()->attachWithIME();
        testkit::typeText("OPEN 24h");
        testkit::stepFrames(2);
        saveFrame(renderFrame(), std::string("text_dialog_open24h_") + l.suffix);
        ASSERT_TRUE(testkit::tapNode(static_cast<Node*>(d->okButton())));
        testkit::stepFrames(2);
        saveFrame(renderFrame(), std::string("text_outlined_open24h_") + l.suffix);
        EXPECT_EQ(testkit::designOf(*editor).outlines.size(), 7u);
        // A pasted line longer than the limit: cut at twelve, and the limit said.
        s->openTextDialog(nullptr);
        d = dynamic_cast<Text3DDlg*>(s->getChildByName("textDlg"));
        ASSERT_NE(d, nullptr);
        d->textField()->attachWithIME();
        d->textField()->insertText("QUORVEL SIGNS 2026");
        testkit::stepFrames(2);
        saveFrame(renderFrame(), std::string("text_dialog_limit_") + l.suffix);
        d->removeFromParent();
    }
}

TEST_F(FullSizeDesignScreen, ClosingWithUnsavedWorkAsksFirst) {
    for (const auto& l : kLanguages) {
        testkit::freshEditor(editor);
        testkit::designOf(*editor).models.push_back(testkit::boxModelItem(Vec3(-20, -10, 0), Vec3(20, 10, 15)));
        MainScene* s = show(l.language, l.locale);
        ASSERT_NE(s, nullptr);
        s->recordUndoStep();  // as a drag would
        Director::getInstance()->setCloseGuard([this] { return allowCloseOrAsk(*editor); });
        EXPECT_FALSE(Director::getInstance()->requestClose());
        testkit::stepFrames(2);
        saveFrame(renderFrame(), std::string("close_question_") + l.suffix);
        EXPECT_NE(s->getChildByName("saveQuestion"), nullptr);
    }
}

TEST_F(FullSizeDesignScreen, LayerColoursOnASelectedBody) {
    for (const auto& l : kLanguages) {
        testkit::freshEditor(editor);
        testkit::designOf(*editor).models.push_back(testkit::boxModelItem(Vec3(-30, -15, 0), Vec3(30, 15, 42.5f)));
        MainScene* s = show(l.language, l.locale);
        ASSERT_NE(s, nullptr);
        s->setSelectedModelIndex(0);
        s->openLayerColorDialog(nullptr);
        auto* dialog = dynamic_cast<LayerColorSetting*>(s->getChildren().back());
        ASSERT_NE(dialog, nullptr);
        // Two bands: the lower part with the left extruder.
        dialog->onModeButton(dynamic_cast<ui::Button*>(testkit::findNode("Button_2", dialog->getLayoutRoot())));
        testkit::stepFrames(2);
        saveFrame(renderFrame(), std::string("layer_colour_dialog_") + l.suffix);
        Node* ok = testkit::findNode("ButtonOK", dialog->getLayoutRoot());
        ASSERT_NE(ok, nullptr);
        ASSERT_TRUE(testkit::tapNode(ok));
        testkit::stepFrames(2);
        saveFrame(renderFrame(), std::string("layer_colour_result_") + l.suffix);
        const ModelItem& item = testkit::designOf(*editor).models[0];
        EXPECT_LT(item.layerBands.tops[0], 1.0f) << "the body took the bands";
    }
}

// A typed line in which one letter cannot be built (the hyphen, narrower than two 2.1 mm
// walls): the bodies of the others stand in the view, and the message names the hyphen and
// says why and what to change. Until the program wires its own message box, the dialog kit's
// is put in the screen's slot here.
TEST_F(FullSizeDesignScreen, BuildWithARefusedLetterSaysWhich) {
    const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    BaseScene::setMessageBoxFactory(
        [](const std::string& title, const std::string& text) -> Node* { return MessageDlg::create(title, text); });
    for (const auto& l : kLanguages) {
        testkit::freshEditor(editor);
        MainScene* s = show(l.language, l.locale);
        ASSERT_NE(s, nullptr);
        auto* wall = dynamic_cast<ui::TextField*>(node(s, "PanelDraw/TFWallWidth"));
        ASSERT_NE(wall, nullptr);
        wall->attachWithIME();
        while (!wall->getString().empty()) wall->deleteBackward();
        testkit::typeText("2.1");
        testkit::typeKey(KeyCode::KEY_ENTER);
        wall->detachWithIME();
        TextRequest request{font, "SIGN-26", 142, 0};
        s->onTextEntered(request);
        ASSERT_TRUE(testkit::tapNode(node(s, "PanelDraw/ButtonExtrude")));
        testkit::stepFrames(30);
        EXPECT_EQ(testkit::designOf(*editor).models.size(), 6u);
        MessageDlg* box = nullptr;
        for (Node* child : s->getChildren())
            if (auto* m = dynamic_cast<MessageDlg*>(child)) box = m;
        ASSERT_NE(box, nullptr) << "no message shown";
        saveFrame(renderFrame(), std::string("design_build_refused_") + l.suffix);
        box->removeFromParent();
    }
    BaseScene::setMessageBoxFactory(nullptr);
}

}  // namespace
}  // namespace qv

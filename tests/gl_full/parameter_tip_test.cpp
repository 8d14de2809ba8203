// The print-parameter dialog at the program's full 1920 x 1080 after a refused value, in
// Chinese and Japanese, saved under gl_frames/ for a person to look at: the tip that says
// what was typed and what the field holds again, wrapped by the line-breaking rules.
#include <gtest/gtest.h>

#include "gl_kit.h"
#include "platform/event/ime_dispatcher.h"
#include "platform/ui/text_field.h"
#include "platform/ui/ui.h"
#include "platform/user_default.h"
#include "shell/word_table.h"
#include "slicing/ui/print_para_setting_dlg.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"
#include "testkit/text_lines.h"

namespace qv {
namespace {

using namespace glkit;

class ParameterTipShots : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        saved = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
    }
    void TearDown() override {
        IMEDispatcher::getInstance()->detachAll();
        UserDefault::getInstance()->setFilePath(saved);
        WordTable::reset();
        GlTest::TearDown();
    }
    // The dialog in the middle of the plain screen, in the language set.
    PrintParaSettingDlg* openDialog(const std::string& fileName) {
        WordTable::reset();
        Scene* scene = runPlainScreen();
        auto* dlg = PrintParaSettingDlg::create({"PLA", "QVF"}, "", "QUORVEL1", "default", Size(500, 760), fileName);
        if (!dlg) return nullptr;
        const Size win = Director::getInstance()->getWinSize();
        dlg->setPosition(Vec2((win.width - 500) / 2, (win.height - 760) / 2));
        scene->addChild(dlg);
        testkit::stepFrames(1, 0.0f);
        return dlg;
    }
    testkit::TempDir dir;
    std::string saved;
};

TEST_F(ParameterTipShots, RefusedSpeedInChineseAndJapanese) {
    const struct {
        int language;
        const char* suffix;
        const char* fileName;
    } languages[] = {{1, "zh", "门店招牌"}, {2, "ja", "看板デザイン"}};
    for (const auto& l : languages) {
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", l.language);
        auto* dlg = openDialog(l.fileName);
        ASSERT_NE(dlg, nullptr);
        dlg->toggleAdvancedPanel();
        ui::TextField* speed = dlg->advancedField(kSpeedRow);
        ASSERT_NE(speed, nullptr);
        speed->attachWithIME();
        while (!speed->getString().empty()) speed->deleteBackward();
        testkit::typeText("99999");
        speed->detachWithIME();
        ASSERT_FALSE(dlg->tipText().empty()) << l.suffix;
        auto* tip = dynamic_cast<ui::Text*>(testkit::findNode("Text_ParaTip", dlg->getLayoutRoot()));
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(testkit::brokenLineRule(tip->getVirtualRenderer()->getLayout()), "") << dlg->tipText();
        EXPECT_LE(tip->getVirtualRenderer()->getLayout().width, 460) << dlg->tipText();
        saveFrame(renderFrame(), std::string("print_params_refused_") + l.suffix);
    }
}

// Numbers typed as a person types them that the dialog cannot take, in English and
// Chinese: the bed with a blank before "205" (every keystroke stays in the field, none is
// cut away for a length) and the nozzle as "2e2". When the field is left the value is
// refused and the tip says why: outside the bed's range, and not a plain number.
TEST_F(ParameterTipShots, TypedNumbersTheFieldsRefuse) {
    const struct {
        int language;
        const char* suffix;
        const char* fileName;
    } languages[] = {{0, "en", "shop-sign"}, {1, "zh", "门店招牌"}};
    const struct {
        const char* field;
        const char* typed;
        const char* shot;
    } typings[] = {{"TextFieldPlatform", " 205", "bed"}, {"TextFieldExtrude", "2e2", "nozzle"}};
    for (const auto& l : languages) {
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", l.language);
        for (const auto& t : typings) {
            const std::string what = std::string(l.suffix) + "_" + t.shot;
            auto* dlg = openDialog(l.fileName);
            ASSERT_NE(dlg, nullptr);
            auto* field = dynamic_cast<ui::TextField*>(testkit::findNode(t.field, dlg->getLayoutRoot()));
            ASSERT_NE(field, nullptr) << t.field;
            field->attachWithIME();
            while (!field->getString().empty()) field->deleteBackward();
            testkit::typeText(t.typed);
            EXPECT_EQ(field->getString(), t.typed) << what;
            saveFrame(renderFrame(), "print_params_typed_" + what);
            field->detachWithIME();
            ASSERT_FALSE(dlg->tipText().empty()) << what;
            auto* tip = dynamic_cast<ui::Text*>(testkit::findNode("Text_ParaTip", dlg->getLayoutRoot()));
            ASSERT_NE(tip, nullptr);
            EXPECT_EQ(testkit::brokenLineRule(tip->getVirtualRenderer()->getLayout()), "") << dlg->tipText();
            EXPECT_LE(tip->getVirtualRenderer()->getLayout().width, 460) << dlg->tipText();
            saveFrame(renderFrame(), "print_params_refused_" + what);
        }
    }
}

// A print speed above the top layers' and the outer walls' limits, in English and Chinese:
// the tip that says what those parts print at.
TEST_F(ParameterTipShots, AFastSpeedSaysWhatTheTopAndTheOuterWallsGet) {
    const struct {
        int language;
        const char* suffix;
    } languages[] = {{0, "en"}, {1, "zh"}};
    for (const auto& l : languages) {
        for (const char* typed : {"100", "215"}) {
            UserDefault::getInstance()->setIntegerForKey("LANGUAGE", l.language);
            auto* dlg = openDialog("shop");
            ASSERT_NE(dlg, nullptr);
            dlg->toggleAdvancedPanel();
            ui::TextField* speed = dlg->advancedField(kSpeedRow);
            ASSERT_NE(speed, nullptr);
            speed->attachWithIME();
            while (!speed->getString().empty()) speed->deleteBackward();
            testkit::typeText(typed);
            speed->detachWithIME();
            const std::string caption = lookupWord("TABNORMAL_SPEED");
            const std::string said = std::string(typed) == "100"
                                         ? lookupWordFilled("PARA_NOTE_TOP", {caption, typed, "70"})
                                         : lookupWordFilled("PARA_NOTE_OUTER", {caption, typed, "200", "70"});
            ASSERT_EQ(dlg->tipText(), said) << l.suffix;
            auto* tip = dynamic_cast<ui::Text*>(testkit::findNode("Text_ParaTip", dlg->getLayoutRoot()));
            ASSERT_NE(tip, nullptr);
            EXPECT_EQ(testkit::brokenLineRule(tip->getVirtualRenderer()->getLayout()), "") << dlg->tipText();
            EXPECT_LE(tip->getVirtualRenderer()->getLayout().width, 480) << dlg->tipText();
            EXPECT_LE(tip->getVirtualRendererSize().height, 40) << dlg->tipText();
            saveFrame(renderFrame(), std::string("print_params_speed_") + typed + "_" + l.suffix);
        }
    }
}

// The Colour-change tab in its wall mode, in every language: the tip that says no wall is
// built and where the purge goes instead.
TEST_F(ParameterTipShots, WallModeSaysWhatThePrinterGets) {
    const struct {
        int language;
        const char* suffix;
    } languages[] = {{0, "en"}, {1, "zh"}, {2, "ja"}, {3, "ko"}};
    for (const auto& l : languages) {
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", l.language);
        auto* dlg = openDialog("shop");
        ASSERT_NE(dlg, nullptr);
        dlg->toggleAdvancedPanel();
        dlg->selectTab(2);
        ASSERT_EQ(dlg->tipText(), lookupWordFilled("PARA_NOTE_WALL", {lookupWord("TABCC_MOD"), lookupWord("TABCC_MODWALL")}))
            << l.suffix;
        auto* tip = dynamic_cast<ui::Text*>(testkit::findNode("Text_ParaTip", dlg->getLayoutRoot()));
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(testkit::brokenLineRule(tip->getVirtualRenderer()->getLayout()), "") << dlg->tipText();
        // Within the tip's area (480 of the dialog's 500) and its two lines.
        EXPECT_LE(tip->getVirtualRenderer()->getLayout().width, 480) << dlg->tipText();
        EXPECT_LE(tip->getVirtualRendererSize().height, 40) << dlg->tipText();
        saveFrame(renderFrame(), std::string("print_params_wall_mode_") + l.suffix);
    }
}

// The node of that name anywhere under root.
Node* named(Node* root, const char* name) {
    std::vector<Node*> todo{root};
    while (!todo.empty()) {
        Node* n = todo.back();
        todo.pop_back();
        if (n->getName() == name) return n;
        for (Node* c : n->getChildren()) todo.push_back(c);
    }
    return nullptr;
}

// The Colour-change tab in its Spiral mode with both fields typed into, the second still
// being typed, in English and Chinese: both fields show their values and the focus frame,
// and the mode's labels stand clear of their circles.
TEST_F(ParameterTipShots, SpiralModeShowsItsFields) {
    const struct {
        int language;
        const char* suffix;
    } languages[] = {{0, "en"}, {1, "zh"}};
    for (const auto& l : languages) {
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", l.language);
        auto* dlg = openDialog("shop");
        ASSERT_NE(dlg, nullptr);
        dlg->toggleAdvancedPanel();
        dlg->selectTab(2);
        Node* root = dlg->getLayoutRoot();
        ASSERT_TRUE(testkit::tapNode(named(root, "RadioWasteSpin")));
        auto* height = dynamic_cast<ui::TextField*>(named(root, "TFWasteZ"));
        auto* offset = dynamic_cast<ui::TextField*>(named(root, "TFWasteOff"));
        ASSERT_TRUE(height && offset);
        ASSERT_TRUE(testkit::tapNode(height));
        testkit::typeKey(KeyCode::KEY_END);
        testkit::typeKey(KeyCode::KEY_BACKSPACE);
        testkit::typeText("77");
        ASSERT_TRUE(testkit::tapNode(offset));
        EXPECT_EQ(height->getString(), "77");
        testkit::typeKey(KeyCode::KEY_END);
        testkit::typeText("2");
        EXPECT_EQ(offset->getString(), "102");
        saveFrame(renderFrame(), std::string("print_params_spiral_") + l.suffix);
    }
}

// A quality preset tapped while a typed speed is noted, in English and Chinese: the tip says
// which typed values the preset replaced, and the note of the old speed is gone.
TEST_F(ParameterTipShots, APresetSaysWhatItReplaced) {
    const struct {
        int language;
        const char* suffix;
    } languages[] = {{0, "en"}, {1, "zh"}};
    for (const auto& l : languages) {
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", l.language);
        auto* dlg = openDialog("shop");
        ASSERT_NE(dlg, nullptr);
        dlg->toggleAdvancedPanel();
        Node* root = dlg->getLayoutRoot();
        for (const auto& [field, typed] : {std::pair{"TFLayerH", "0.2"}, std::pair{"TFSpeed", "215"}}) {
            auto* f = dynamic_cast<ui::TextField*>(named(root, field));
            ASSERT_NE(f, nullptr);
            ASSERT_TRUE(testkit::tapNode(f));
            testkit::typeKey(KeyCode::KEY_END);
            while (!f->getString().empty()) testkit::typeKey(KeyCode::KEY_BACKSPACE);
            testkit::typeText(typed);
        }
        ASSERT_TRUE(testkit::tapNode(named(root, "BtnLow")));
        const std::string caption =
            lookupWordFilled("PARA_PRESET_CHOICE", {lookupWord("PRINT_QUANTITY"), lookupWord("PRINT_QUANTITY_L")});
        ASSERT_EQ(dlg->tipText().rfind(lookupWordFilled("PARA_PRESET_DONE", {caption, ""}).substr(0, caption.size()), 0), 0u)
            << dlg->tipText();
        auto* tip = dynamic_cast<ui::Text*>(named(root, "Text_ParaTip"));
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(testkit::brokenLineRule(tip->getVirtualRenderer()->getLayout()), "") << dlg->tipText();
        EXPECT_LE(tip->getVirtualRenderer()->getLayout().width, 480) << dlg->tipText();
        EXPECT_LE(tip->getVirtualRendererSize().height, 40) << dlg->tipText();
        saveFrame(renderFrame(), std::string("print_params_preset_") + l.suffix);
    }
}

// A value refused by the touch that goes on to act elsewhere (600 typed into the purge
// length, then the Wall radio tapped), and a value of 300 digits typed into the print speed,
// in English and Chinese: the refusal stands in front of the wall note, the long value is
// quoted shortened, and either tip stays within its band and two lines.
TEST_F(ParameterTipShots, ARefusalStandsAfterAModeSwitchAndALongValueIsQuotedShort) {
    const struct {
        int language;
        const char* suffix;
    } languages[] = {{0, "en"}, {1, "zh"}};
    for (const auto& l : languages) {
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", l.language);
        auto* dlg = openDialog("shop");
        ASSERT_NE(dlg, nullptr);
        Node* root = dlg->getLayoutRoot();
        dlg->toggleAdvancedPanel();
        dlg->selectTab(2);
        ASSERT_TRUE(testkit::tapNode(named(root, "RadioWasteSpin")));
        auto* waste = dlg->advancedField(kWasteLengthRow);
        ASSERT_TRUE(testkit::tapNode(waste));
        while (!waste->getString().empty()) waste->deleteBackward();
        testkit::typeText("600");
        ASSERT_TRUE(testkit::tapNode(named(root, "RadioWasteWall")));
        auto* tip = dynamic_cast<ui::Text*>(testkit::findNode("Text_ParaTip", root));
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(dlg->tipText().rfind(lookupWordFilled("PARA_FIX_RANGE", {lookupWord("TABCC_LEN"), "600", "0", "500", "230"}), 0),
                  0u)
            << dlg->tipText();
        EXPECT_NE(dlg->tipText().find(lookupWordFilled("PARA_NOTE_WALL", {lookupWord("TABCC_MOD"), lookupWord("TABCC_MODWALL")})),
                  std::string::npos)
            << dlg->tipText();
        EXPECT_EQ(testkit::brokenLineRule(tip->getVirtualRenderer()->getLayout()), "") << dlg->tipText();
        EXPECT_LE(tip->getVirtualRenderer()->getLayout().width, 480) << dlg->tipText();
        EXPECT_LE(tip->getVirtualRendererSize().height, 40) << dlg->tipText();
        saveFrame(renderFrame(), std::string("print_params_refusal_after_mode_switch_") + l.suffix);

        dlg->selectTab(0);
        auto* speed = dlg->advancedField(kSpeedRow);
        ASSERT_TRUE(testkit::tapNode(speed));
        while (!speed->getString().empty()) speed->deleteBackward();
        testkit::typeText(std::string(300, '9'));
        testkit::typeKey(KeyCode::KEY_ENTER);
        EXPECT_EQ(dlg->tipText().find(std::string(kQuotedMost + 1, '9')), std::string::npos) << dlg->tipText();
        EXPECT_EQ(testkit::brokenLineRule(tip->getVirtualRenderer()->getLayout()), "") << dlg->tipText();
        EXPECT_LE(tip->getVirtualRenderer()->getLayout().width, 480) << dlg->tipText();
        EXPECT_LE(tip->getVirtualRendererSize().height, 40) << dlg->tipText();
        saveFrame(renderFrame(), std::string("print_params_long_value_") + l.suffix);
        IMEDispatcher::getInstance()->detachAll();
    }
}

}  // namespace
}  // namespace qv

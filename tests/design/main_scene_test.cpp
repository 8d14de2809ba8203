// The design screen driven headless through its layout names, touches, keys and the mouse.
#include "design/main_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include "design/body_param_fields.h"
#include "testkit/design_kit.h"
#include "platform/scene_graph.h"
#include "platform/string_utils.h"
#include "platform/ui/button.h"
#include "platform/ui/check_box.h"
#include "platform/ui/control.h"
#include "platform/ui/sprite.h"
#include "platform/ui/text_field.h"
#include "platform/user_default.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/word_table.h"
#include "shell/view3d/trans_ctrl_sphere.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"
#include "testkit/view3d_scene.h"

namespace qv {
namespace {

using testkit::TempDir;

// Fixture for every screen test. SetUp points the stored-defaults file at a temporary directory,
// hands the editor to testkit::freshEditor and captures message boxes. A test then builds screens
// with open() and drops them with leave(). All helpers below look nodes up from `screen`, so they
// must not be called between leave() and the next open().
class DesignScreenTest : public testkit::SceneTest {
protected:
    // The program's design editor as the wiring would own it.
    std::unique_ptr<DesignEditor> editor;

protected:
    // Order matters: the settings path is switched before any screen exists, so the first open()
    // reads and later writes only the temporary settings.json.
    void SetUp() override {
        SceneTest::SetUp();
        // Kept so TearDown can put the shared UserDefault singleton back for the next test.
        _savedSettings = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        testkit::freshEditor(editor);
        // Each box becomes one "title/text" string in `messages`, so tests can count them and
        // compare them with looked-up words instead of showing a box.
        BaseScene::setMessageBoxFactory([this](const std::string& title, const std::string& text) {
            messages.push_back(title + "/" + text);
            // A plain node is returned in place of a box, so the factory's caller still receives a
            // non-null node.
            return Node::create();
        });
    }
    // Undoes SetUp in reverse order. The base teardown runs before the factory and settings path
    // are put back.
    void TearDown() override {
        SceneTest::TearDown();
        BaseScene::setMessageBoxFactory(nullptr);
        testkit::freshEditor(editor);
        UserDefault::getInstance()->setFilePath(_savedSettings);
    }

    // A new design screen as the running scene, as the start screen hands over.
    MainScene* open() {
        Scene* scene = Scene::create();
        MainScene* s = MainScene::create(*editor, {});
        // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
        // void.
        EXPECT_NE(s, nullptr);
        scene->addChild(s);
        testkit::runScene(scene);
        screen = s;
        return s;
    }
    // Replaces the running scene (the old screen's onExit runs on the next frame).
    void leave() {
        Director::getInstance()->replaceScene(Scene::create());
        testkit::stepFrames(1);
        // Cleared so a stale pointer to the departed screen is never used. Every lookup helper
        // dereferences it.
        screen = nullptr;
    }

    // Paths are slash-separated node names below the screen's layout root, for example
    // "PanelDraw/TabUpStep/TFUpStepH".
    Node* node(const std::string& path) const { return testkit::findNode(path, screen->layoutRoot()); }
    // Parameter fields and steppers live under PanelDraw, so their paths are given without that
    // prefix. The dynamic_cast yields null when the node is not a text field.
    ui::TextField* field(const std::string& path) const { return dynamic_cast<ui::TextField*>(node("PanelDraw/" + path)); }
    ui::Widget* widget(const std::string& path) const { return dynamic_cast<ui::Widget*>(node(path)); }
    ControlStepper* stepper(const std::string& path) const { return dynamic_cast<ControlStepper*>(node("PanelDraw/" + path)); }
    // Returns the tap helper's result, which tests wrap in ASSERT_TRUE so a missing or untappable
    // button stops the test at once.
    bool click(const std::string& drawChild) const { return testkit::tapNode(node("PanelDraw/" + drawChild)); }
    // Taps the centre of the stepper's plus or minus sprite in world space, the same route as a
    // real touch, so the stepper's own limits and step size apply.
    void tapStepper(const std::string& path, bool plus) const {
        ControlStepper* s = stepper(path);
        // The ASSERT returns from this void helper only, and the calling test is marked failed.
        ASSERT_NE(s, nullptr) << path;
        testkit::tapAt(testkit::worldCentre(plus ? s->getPlusSprite() : s->getMinusSprite()));
    }
    // Types text into the field (replacing its content) and presses Enter.
    void commit(const std::string& path, const std::string& text) const {
        ui::TextField* f = field(path);
        ASSERT_NE(f, nullptr) << path;
        f->attachWithIME();
        while (!f->getString().empty()) f->deleteBackward();
        // An empty text is not typed, so Enter commits an empty field; several rows test exactly
        // that case.
        if (!text.empty()) testkit::typeText(text);
        testkit::typeKey(KeyCode::KEY_ENTER);
        f->detachWithIME();
    }
    // A null field reads as -1 and an empty one as 0. std::stof throws on text that does not start
    // with a number.
    static float value(const ui::TextField* f) { return f ? std::stof(f->getString().empty() ? "0" : f->getString()) : -1.0f; }
    // Reads the raw file rather than asking UserDefault, so a test can tell that a key was
    // actually written to disk and not only held in memory.
    std::string settingsText() const {
        std::ifstream in(dir.file("settings.json"));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    TempDir dir;
    MainScene* screen = nullptr;
    // Filled by the message box factory in the form "title/text".
    std::vector<std::string> messages;

private:
    std::string _savedSettings;
};

// ---------------------------------------------------------------- start and defaults

TEST_F(DesignScreenTest, FirstStartShowsTheDefaultParameters) {
    MainScene* s = open();
    ASSERT_NE(s, nullptr);
    // The shown texts are the first-start defaults, each formatted with one decimal place.
    EXPECT_EQ(field("TFHeight")->getString(), "30.0");
    EXPECT_EQ(field("TFPen")->getString(), "0.6");
    EXPECT_EQ(field("TFWallWidth")->getString(), "0.6");
    EXPECT_EQ(field("TFTextOuterUp")->getString(), "0.0");
    // -1 means no top or bottom mode is chosen.
    EXPECT_EQ(s->selectedTopMode(), -1);
    EXPECT_EQ(s->selectedBottomMode(), -1);
    EXPECT_FALSE(dynamic_cast<ui::CheckBox*>(node("PanelDraw/CheckBoxDownSupport"))->isSelected());
    EXPECT_EQ(s->bodyParams().widenOutward, 0);
    EXPECT_EQ(s->bodyParams().slopeDirection, 1);
    EXPECT_EQ(s->bodyParams().leanTopEnd, 0);
    // The slope range comes from the layout's letter height of 30.
    ui::TextField* slope = field("TabSlope/TFSlopeH");
    // 29 is the letter height of 30 less one. The same rule gives 11 at height 12 and 19 at height
    // 20 in later tests.
    EXPECT_FLOAT_EQ(slope->getMaxVal(), 29.0f);
    EXPECT_EQ(slope->getString(), "15.0");
    EXPECT_FALSE(widget("PanelMenu/BtnRedo")->isEnabled());
    EXPECT_FALSE(widget("PanelMenu/BtnUndo")->isEnabled());
    EXPECT_FALSE(widget("PanelDraw/ButtonExtrude")->isEnabled());
    // The generated name is eight digits, an underscore and one to four digits.
    EXPECT_TRUE(std::regex_match(s->projectName(), std::regex(R"(^\d{8}_\d{1,4}$)"))) << s->projectName();
    EXPECT_EQ(editor->session().designName, s->projectName());
    // A new screen starts with exactly one history step.
    EXPECT_EQ(editor->history().stepCount(), 1u);
}

// Seeds a design whose model ids are unordered before any screen is built.
TEST_F(DesignScreenTest, NextModelNumberFollowsTheLargestIdAndTheDocumentNameIsKept) {
    Design d;
    for (int id : {0, 5, 2}) {
        ModelItem item = testkit::boxModelItem(Vec3(), Vec3(10, 10, 10));
        item.id = id;
        d.models.push_back(item);
    }
    editor->startFrom(d);
    editor->session().designName = "/home/u/shop-sign";
    open();
    // 6 is the largest id (5) plus one. Neither the model count (3) nor the last id plus one (3)
    // would give it.
    EXPECT_EQ(editor->design().nextModelNumber, 6);
    // A name already in the session is kept rather than replaced by a generated one.
    EXPECT_EQ(screen->projectName(), "/home/u/shop-sign");
}

// ---------------------------------------------------------------- tabs and availability

TEST_F(DesignScreenTest, TabButtonsOpenAndCloseTheirTabs) {
    open();
    // Each step describes the state expected after its click. The clicks build on each other, so
    // the table order matters.
    struct Step {
        const char* button;
        int top, bottom, kind;
        const char* openTab;  // null: none of the group open
    };
    // Clicking an open mode tab again closes it (top back to -1). Profile buttons change only
    // `kind` and leave the top and bottom choices as they were. A second click on an active
    // profile returns it to plain (0).
    const Step steps[] = {
        {"BtnUpFill", 1, -1, 0, "TabUpFill"},  {"BtnUpFill", -1, -1, 0, nullptr},
        {"BtnUpStep", 0, -1, 0, "TabUpStep"},  {"BtnDownStep", 0, 2, 0, "TabDownStep"},
        {"BtnLean", 0, 2, 1, "TabLean"},       {"BtnSteepleTri", 0, 2, 6, "TabSteepleTri"},
        {"BtnSlope", 0, 2, 7, "TabSlope"},     {"BtnSlope", 0, 2, 0, nullptr},
        {"BtnSideBumpTri", 0, 2, 4, "TabSideBumpTri"},
    };
    for (const Step& st : steps) {
        ASSERT_TRUE(click(st.button)) << st.button;
        EXPECT_EQ(screen->selectedTopMode(), st.top) << st.button;
        EXPECT_EQ(screen->selectedBottomMode(), st.bottom) << st.button;
        EXPECT_EQ(screen->bodyParams().kind, st.kind) << st.button;
        if (st.openTab) {
            EXPECT_TRUE(node(std::string("PanelDraw/") + st.openTab)->isVisible()) << st.button;
        }
    }
    // After the last click only the side-bump triangle profile is open; the profiles opened
    // earlier are hidden.
    EXPECT_FALSE(node("PanelDraw/TabSteepleTri")->isVisible());
    EXPECT_FALSE(node("PanelDraw/TabLean")->isVisible());
}

TEST_F(DesignScreenTest, ProfileDecidesWhichModesAreAvailable) {
    open();
    struct Row {
        const char* profileButton;  // null: plain
        // Indices follow BodyParamsPanel::topButtonNames() and topTabNames(), and likewise for the
        // bottom arrays.
        bool top[3];                // step, board, fillet enabled
        bool bottom[3];             // board, widen, step enabled
    };
    const Row rows[] = {
        {nullptr, {true, true, true}, {true, true, true}},
        {"BtnLean", {true, false, false}, {true, false, true}},
        {"BtnUpBump", {false, false, false}, {true, true, true}},
        {"BtnSideBumpArc", {true, true, false}, {true, false, true}},
        {"BtnSideBumpTri", {true, true, false}, {true, false, true}},
        {"BtnSteepleArc", {false, false, false}, {false, false, true}},
        {"BtnSteepleTri", {false, false, false}, {false, false, true}},
        {"BtnSlope", {false, false, false}, {false, false, false}},
    };
    // Every row starts from plain, because each profile is clicked a second time at the end of its
    // row. Row order is therefore free.
    for (const Row& r : rows) {
        if (r.profileButton) {
            ASSERT_TRUE(click(r.profileButton)) << r.profileButton;
        }
        const char* name = r.profileButton ? r.profileButton : "plain";
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(widget("PanelDraw/" + BodyParamsPanel::topButtonNames()[i])->isEnabled(), r.top[i]) << name << " top " << i;
            // A dimmed tab keeps its visibility; the parameter block reads the dimming.
            if (!r.top[i]) {
                // 120 is the dimmed opacity that the parameter block checks to skip a tab's
                // values.
                EXPECT_EQ(node("PanelDraw/" + BodyParamsPanel::topTabNames()[i])->getOpacity(), 120) << name << " top " << i;
            }
            EXPECT_EQ(widget("PanelDraw/" + BodyParamsPanel::bottomButtonNames()[i])->isEnabled(), r.bottom[i]) << name << " bottom " << i;
            if (!r.bottom[i]) {
                EXPECT_EQ(node("PanelDraw/" + BodyParamsPanel::bottomTabNames()[i])->getOpacity(), 120) << name << " bottom " << i;
            }
        }
        if (r.profileButton) {
            ASSERT_TRUE(click(r.profileButton));  // back to plain
        }
    }
}

TEST_F(DesignScreenTest, StepAndBoardLimitsFollowTheLetterHeight) {
    open();
    struct Row {
        const char* height;
        const char* profile;  // null: plain
        float upStep, upBoard, downStep, downBoard;
    };
    // Read off the table: with a plain profile the step limit is half the letter height less 0.05
    // (8 gives 3.95, 30 gives 14.95), and the board limit follows it but stops at 5.0. Side-bump
    // arc and triangle change only the step limits. Lean matches plain.
    const Row rows[] = {
        {"8", nullptr, 3.95f, 3.95f, 3.95f, 3.95f},
        {"8", "BtnSideBumpArc", 7.95f, 3.95f, 3.95f, 3.95f},
        {"30", nullptr, 14.95f, 5.0f, 14.95f, 5.0f},
        {"30", "BtnSideBumpTri", 10.0f, 5.0f, 10.0f, 5.0f},
        {"30", "BtnLean", 14.95f, 5.0f, 14.95f, 5.0f},
    };
    for (const Row& r : rows) {
        // Committed with Enter so the limits are recomputed before they are read.
        commit("TFHeight", r.height);
        if (r.profile) {
            ASSERT_TRUE(click(r.profile));
        }
        const std::string label = std::string(r.height) + (r.profile ? r.profile : " plain");
        EXPECT_NEAR(field("TabUpStep/TFUpStepH")->getMaxVal(), r.upStep, 1e-4) << label;
        EXPECT_NEAR(field("TabUpFill/TFUpFill")->getMaxVal(), r.upBoard, 1e-4) << label;
        EXPECT_NEAR(field("TabDownStep/TFDownStepH")->getMaxVal(), r.downStep, 1e-4) << label;
        EXPECT_NEAR(field("TabDownFill/TFDownFillH")->getMaxVal(), r.downBoard, 1e-4) << label;
        // The stepper's maximum must agree with its field's, or the two could move the value
        // apart.
        EXPECT_NEAR(stepper("TabUpStep/step_TFUpStepH")->getMaximumValue(), r.upStep, 1e-4) << label;
        if (r.profile) {
            ASSERT_TRUE(click(r.profile));
        }
    }
    // An empty letter height counts as 10 for the ranges.
    field("TFHeight")->setString("");
    screen->paramsPanel().updateTopModeTabs();
    EXPECT_NEAR(field("TabUpStep/TFUpStepH")->getMaxVal(), 4.95f, 1e-4);
}

TEST_F(DesignScreenTest, ValueOutsideANewRangeFallsBackToTheStoredDefault) {
    open();
    commit("TFHeight", "30");
    // 12 fits under the 14.95 limit at height 30.
    field("TabUpStep/TFUpStepH")->setString("12");
    commit("TFHeight", "8");  // step maximum 3.95
    // 12 is above the new 3.95 limit. The value becomes the stored default 3.0 instead of being
    // clamped to 3.95, and the stepper follows.
    EXPECT_EQ(field("TabUpStep/TFUpStepH")->getString(), "3.0");
    EXPECT_DOUBLE_EQ(stepper("TabUpStep/step_TFUpStepH")->getValue(), 3.0);
}

TEST_F(DesignScreenTest, LowerLetterHeightReRangesTheSlope) {
    open();
    // Set without committing so that only the height commit re-ranges it.
    field("TabSlope/TFSlopeH")->setString("25");
    commit("TFHeight", "12");
    EXPECT_FLOAT_EQ(field("TabSlope/TFSlopeH")->getMaxVal(), 11.0f);
    // Only the upper bound is checked, not which value the field falls back to.
    EXPECT_LE(value(field("TabSlope/TFSlopeH")), 11.0f);
}

// ---------------------------------------------------------------- fields and steppers

TEST_F(DesignScreenTest, CommittingAFieldAppliesItsLimits) {
    open();
    struct Row {
        const char* field;
        const char* typed;
        const char* shown;
        float leanMax;  // < 0: not checked
    };
    // Rows run in order on the same screen. For the height, a commit below 5 (or empty) shows 5,
    // and above 100 shows 100.0. The lean distance limit is half the height up to 10. The wall
    // width never goes below the 0.6 pen width. The step width tops out at 2.4.
    const Row rows[] = {
        {"TFHeight", "", "5", 2.5f},
        {"TFHeight", "3", "5", 2.5f},
        {"TFHeight", "12", "12", 6.0f},
        {"TFHeight", "50", "50", 10.0f},
        {"TFHeight", "500", "100.0", 10.0f},
        {"TFWallWidth", "0.4", "0.60", -1.0f},
        {"TabUpStep/TFUpStepW", "", "0.6", -1.0f},  // "0.60" cut to the field's three characters
        {"TabUpStep/TFUpStepW", "9", "2.4", -1.0f},
    };
    for (const Row& r : rows) {
        commit(r.field, r.typed);
        EXPECT_EQ(field(r.field)->getString(), r.shown) << r.field << " '" << r.typed << "'";
        if (r.leanMax >= 0.0f) {
            EXPECT_FLOAT_EQ(field("TabLean/TFTextLeanDis")->getMaxVal(), r.leanMax) << r.typed;
        }
    }
}

TEST_F(DesignScreenTest, StepperContinuesFromADecimalValue) {
    open();
    // The stepper takes over the typed decimal value instead of keeping its own earlier count.
    commit("TFWallWidth", "1.5");
    EXPECT_DOUBLE_EQ(stepper("step_TFWallWidth")->getValue(), 1.5);
    tapStepper("step_TFWallWidth", true);
    // 1.5 plus one step of 0.2 gives 1.7.
    EXPECT_EQ(field("TFWallWidth")->getString(), "1.7");
}

TEST_F(DesignScreenTest, TypingMovesTheStepperOnlyInsideTheRange) {
    open();
    ASSERT_TRUE(click("BtnLean"));
    ui::TextField* angle = field("TabLean/TFLeanAngle");
    // No Enter is pressed in this test: the stepper follows each keystroke while the text is in
    // range.
    angle->attachWithIME();
    while (!angle->getString().empty()) angle->deleteBackward();
    testkit::typeText("2");
    // The text 2 is inside the range, so the stepper moves to 2.
    EXPECT_DOUBLE_EQ(stepper("TabLean/step_TFLeanAngle")->getValue(), 2.0);
    testkit::typeText("5");  // 25 is above 20
    // The text 25 is outside the range, so the stepper keeps its last in-range value.
    EXPECT_DOUBLE_EQ(stepper("TabLean/step_TFLeanAngle")->getValue(), 2.0);
    angle->detachWithIME();
}

TEST_F(DesignScreenTest, PenWidthRaisesTheWallWidthMinimum) {
    open();
    // 0.6 plus one step gives 0.8. The wall width is raised to the pen width and that becomes its
    // minimum.
    tapStepper("step_TFPen", true);
    EXPECT_EQ(field("TFPen")->getString(), "0.8");
    EXPECT_EQ(field("TFWallWidth")->getString(), "0.8");
    EXPECT_FLOAT_EQ(field("TFWallWidth")->getMinVal(), 0.8f);
    // The editor session follows the pen width too, so screens opened later start from it.
    EXPECT_FLOAT_EQ(editor->session().penWidth, 0.8f);
    tapStepper("step_TFWallWidth", false);
    // The minus tap is refused at the new 0.8 minimum.
    EXPECT_EQ(field("TFWallWidth")->getString(), "0.8");
}

TEST_F(DesignScreenTest, LetterHeightStepperRefreshesTheLeanRange) {
    open();
    commit("TFHeight", "20");
    // The height stepper moves in steps of 0.5, so 20 becomes 20.5.
    tapStepper("step_TFHeight", true);
    EXPECT_EQ(field("TFHeight")->getString(), "20.5");
    // Half of 20.5 is above the cap of 10.
    EXPECT_FLOAT_EQ(field("TabLean/TFTextLeanDis")->getMaxVal(), 10.0f);
    tapStepper("step_TFHeight", false);
    tapStepper("step_TFHeight", false);
    commit("TFHeight", "9");
    // Half of 9 is 4.5, below the cap.
    EXPECT_FLOAT_EQ(field("TabLean/TFTextLeanDis")->getMaxVal(), 4.5f);
}

// ---------------------------------------------------------------- stored defaults

TEST_F(DesignScreenTest, FirstExitStoresEveryKeyWithItsDefault) {
    open();
    // No parameter is touched: leaving alone must write every key.
    leave();
    UserDefault* st = UserDefault::getInstance();
    // The -99 fallback in the reads below cannot be any default, so a missing key fails instead of
    // passing by chance.
    const std::pair<const char*, float> floats[] = {
        {"3DPARA_PEN", 0.6f},        {"3DPARA_CHAR_H", 30.0f},     {"3DPARA_WALL_W", 0.6f},      {"3DPARA_OUTEST_H", 0.0f},
        {"3DPARA_UPSTEP_H", 3.0f},   {"3DPARA_UPSTEP_W", 0.6f},    {"3DPARA_BOARD_UPH", 1.0f},   {"3DPARA_FILLET_R", 2.0f},
        {"3DPARA_BOARD_DOWNH", 1.0f}, {"3DPARA_DOWN_W", 1.0f},     {"3DPARA_DSTEP_H", 3.0f},     {"3DPARA_DSTEP_W", 0.6f},
        {"3DPARA_LEAN_ANG", 1.0f},   {"3DPARA_LEAN_DIS", 0.0f},    {"3DPARA_UPBUMP_H", 2.0f},    {"3DPARA_ARCR", 5.0f},
        {"3DPARA_ARCH", 2.0f},       {"3DPARA_SIDEBUM_DH", 2.0f},  {"3DPARA_TRI_R", 5.0f},       {"3DPARA_TRI_UPH", 2.0f},
        {"3DPARA_TRI_DOWNH", 2.0f},  {"3DPARA_SLOPE_H", 15.0f},    {"3DPARA_STEEPLE_ARC", 5.0f}, {"3DPARA_STEEPLE_TRI", 5.0f},
    };
    const std::string file = settingsText();
    for (const auto& [key, expected] : floats) {
        // Checked in the file text as well, so a key kept only in memory fails.
        EXPECT_NE(file.find(key), std::string::npos) << key << " not written";
        EXPECT_FLOAT_EQ(st->getFloatForKey(key, -99.0f), expected) << key;
    }
    EXPECT_EQ(st->getIntegerForKey("3DPARA_UP_MOD", -99), -1);
    EXPECT_EQ(st->getIntegerForKey("3DPARA_DOWN_MOD", -99), -1);
    EXPECT_FALSE(st->getBoolForKey("3DPARA_IS_DOWN_SUP", true));
    EXPECT_FALSE(st->getBoolForKey("3DPARA_IS_OUTW", true));
    EXPECT_FALSE(st->getBoolForKey("3DPARA_IS_UPEND", true));
    // Slope direction 1 is stored as true.
    EXPECT_TRUE(st->getBoolForKey("3DPARA_SLOPE_DIR", false));
}

// Every field of the parameter table keeps its own value under its own key: what one row
// writes, the same row reads back into the same field (a row with a wrong key, tab or node
// breaks the round trip).
TEST_F(DesignScreenTest, EveryParameterFieldComesBackUnderItsKey) {
    open();
    std::vector<float> typed;
    for (std::size_t i = 0; i < kBodyParamFields.size(); ++i) {
        const BodyParamField& row = kBodyParamFields[i];
        // Distinct from the first-start value and inside the range at a letter height of 30.
        const float v = row.minimum + row.step * static_cast<float>(1 + i % 2);
        typed.push_back(v);
        const std::string path = row.tab ? std::string(row.tab) + "/" + row.node : std::string(row.node);
        ASSERT_NE(field(path), nullptr) << path;
        // setString skips the commit limits, so each value is stored exactly as typed.
        field(path)->setString(StringUtils::format("%.1f", v));
    }
    // Leaving runs the exit steps that write every row's key.
    leave();
    UserDefault* st = UserDefault::getInstance();
    for (std::size_t i = 0; i < kBodyParamFields.size(); ++i) {
        EXPECT_NEAR(st->getFloatForKey(kBodyParamFields[i].key, -99.0f), typed[i], 1e-4) << kBodyParamFields[i].key;
    }
    // The new screen reads the keys back into the fields on creation.
    open();
    for (std::size_t i = 0; i < kBodyParamFields.size(); ++i) {
        const BodyParamField& row = kBodyParamFields[i];
        const std::string path = row.tab ? std::string(row.tab) + "/" + row.node : std::string(row.node);
        EXPECT_NEAR(value(field(path)), typed[i], 1e-4) << path;
    }
}

// Covers a mode, a direction toggle, a check box, the pen stepper, committed fields and a profile
// tab across one leave and reopen.
TEST_F(DesignScreenTest, ChoicesSurviveLeavingTheScreen) {
    open();
    ASSERT_TRUE(click("BtnUpFill"));
    ASSERT_TRUE(click("BtnDownWiden"));
    // The direction button toggles widenOutward from 0 to 1.
    ASSERT_TRUE(testkit::tapNode(node("PanelDraw/TabDownWiden/BtnDownWidenDir")));
    ASSERT_EQ(screen->bodyParams().widenOutward, 1);
    testkit::tapNode(node("PanelDraw/CheckBoxDownSupport"));
    tapStepper("step_TFPen", true);
    commit("TFHeight", "42");
    commit("TabUpFill/TFUpFill", "2.5");
    ASSERT_TRUE(click("BtnLean"));
    // The lean direction button sets leanTopEnd to 1.
    ASSERT_TRUE(testkit::tapNode(node("PanelDraw/TabLean/BtnLeanDir")));
    commit("TabLean/TFLeanAngle", "7.8");
    leave();

    open();
    EXPECT_EQ(screen->selectedTopMode(), 1);
    EXPECT_TRUE(node("PanelDraw/TabUpFill")->isVisible());
    EXPECT_TRUE(widget("PanelDraw/BtnUpFill")->isHighlighted());
    EXPECT_EQ(screen->selectedBottomMode(), 1);
    EXPECT_EQ(screen->bodyParams().widenOutward, 1);
    EXPECT_TRUE(dynamic_cast<ui::CheckBox*>(node("PanelDraw/CheckBoxDownSupport"))->isSelected());
    EXPECT_EQ(field("TFHeight")->getString(), "42.0");
    EXPECT_EQ(field("TabUpFill/TFUpFill")->getString(), "2.5");
    // The committed 7.8 comes back as 7: only the whole part survives the round trip for this
    // field.
    EXPECT_EQ(field("TabLean/TFLeanAngle")->getString(), "7");
    EXPECT_EQ(screen->bodyParams().leanTopEnd, 1);
    EXPECT_EQ(screen->bodyParams().kind, kProfilePlain);  // the profile is not stored
    // The saved pen width is the start-up pen width: wall minimum and document follow it.
    EXPECT_EQ(field("TFPen")->getString(), "0.8");
    EXPECT_FLOAT_EQ(field("TFWallWidth")->getMinVal(), 0.8f);
    EXPECT_FLOAT_EQ(editor->session().penWidth, 0.8f);
}

TEST_F(DesignScreenTest, StoredOddValuesAreBroughtIntoRange) {
    // Written before open() so the new screen reads these out-of-range values on creation.
    UserDefault* st = UserDefault::getInstance();
    st->setIntegerForKey("3DPARA_UP_MOD", 3);
    st->setFloatForKey("3DPARA_ARCR", 0.5f);
    st->setFloatForKey("3DPARA_SLOPE_H", 40.0f);
    open();
    // A stored top mode of 3 is not one of the three top modes, so none is chosen and no top tab
    // is shown.
    EXPECT_EQ(screen->selectedTopMode(), -1);
    for (const auto& tab : BodyParamsPanel::topTabNames()) EXPECT_FALSE(node("PanelDraw/" + tab)->isVisible()) << tab;
    // An arc radius of 0.5 is raised to 1.0.
    EXPECT_EQ(field("TabSideBump/TFArcR")->getString(), "1.0");
    // A slope of 40 is lowered to the letter-height limit of 29.
    EXPECT_EQ(field("TabSlope/TFSlopeH")->getString(), "29.0");
}

// The design, its history and its name live in the editor: a screen built after another
// one left shows the same unsaved work under the same name.
TEST_F(DesignScreenTest, LeavingKeepsUnsavedWorkAndNameForTheNextScreen) {
    open();
    ModelItem body = testkit::boxModelItem(Vec3(), Vec3(10, 10, 10));
    // Goes through the editor rather than the screen, so the history gains a step the next screen
    // should see.
    ASSERT_TRUE(editor->addImportedItem(body, LayerBands(), Color4B(0, 133, 210, 255)));
    const std::string name = screen->projectName();
    leave();
    // The editor still holds the change once no screen is running.
    EXPECT_TRUE(editor->hasUnsavedWork());
    open();
    EXPECT_TRUE(widget("PanelMenu/BtnUndo")->isEnabled());
    EXPECT_TRUE(screen->isModified());
    EXPECT_EQ(screen->projectName(), name);
}

// Closing the window through the Director, rather than replacing the scene, also stores the
// defaults.
TEST_F(DesignScreenTest, WindowCloseRunsTheExitSteps) {
    open();
    commit("TFHeight", "55");
    Director::getInstance()->end();
    // The end request is carried out on the next frame.
    testkit::stepFrames(1);
    EXPECT_FLOAT_EQ(UserDefault::getInstance()->getFloatForKey("3DPARA_CHAR_H", 0.0f), 55.0f);
    EXPECT_NE(settingsText().find("3DPARA_CHAR_H"), std::string::npos);
}

// ---------------------------------------------------------------- the parameter block

TEST_F(DesignScreenTest, ParameterBlockTakesOnlySelectedAndAvailableValues) {
    open();
    struct Row {
        const char* label;
        const char* height;
        std::vector<const char*> clicks;
        std::vector<std::pair<const char*, const char*>> texts;
        int upMode, downMode, kind;
        float upStepH, topBoard, fillet, downStepH, radius, slope;
        int accepted;  // -1: not checked
        int messages;
    };
    // Each row starts from a fresh screen. It sets a height, clicks, places texts and reads what
    // gatherBodyParams produced. A rejected step leaves its mode at -1 and shows one STEP_ERR
    // message. A value above its limit is replaced (6.0 becomes 3.0). Dimmed tabs give 0. The
    // triangle radius comes from TabSideBumpTri's field, not the arc tab's field of the same name.
    // The slope is cut to the height less one (25 becomes 19 at height 20).
    const Row rows[] = {
        {"top step clamped", "10", {"BtnUpStep"}, {{"TabUpStep/TFUpStepH", "6.0"}, {"TabUpStep/TFUpStepW", "1.0"}},
         0, -1, 0, 3.0f, 0, 0, 0, 0, 0, -1, 0},
        {"top step empty", "10", {"BtnUpStep"}, {{"TabUpStep/TFUpStepH", ""}}, -1, -1, 0, 0, 0, 0, 0, 0, 0, -1, 1},
        {"top step above a low letter", "5", {"BtnUpStep"}, {{"TabUpStep/TFUpStepH", "3"}, {"TabUpStep/TFUpStepW", "2.4"}},
         -1, -1, 0, 0, 0, 0, 0, 0, 0, -1, 1},
        {"bottom step zero", "10", {"BtnDownStep"}, {{"TabDownStep/TFDownStepH", "0.0"}}, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {"bottom step too wide", "9.5", {"BtnDownStep"}, {{"TabDownStep/TFDownStepH", "3"}, {"TabDownStep/TFDownStepWidth", "2.4"}},
         -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {"bottom step accepted", "20", {"BtnDownStep"}, {{"TabDownStep/TFDownStepH", "3"}, {"TabDownStep/TFDownStepWidth", "1"}},
         -1, 2, 0, 0, 0, 0, 3.0f, 0, 0, 1, 0},
        {"board clamped", "8", {"BtnUpFill"}, {{"TabUpFill/TFUpFill", "5.0"}}, 1, -1, 0, 0, 4.0f, 0, 0, 0, 0, -1, 0},
        {"fillet clamped", "8", {"BtnUpFiled"}, {{"TabUpField/TFUpFiled", "6.0"}}, 2, -1, 0, 0, 0, 4.0f, 0, 0, 0, -1, 0},
        {"dimmed board", "20", {"BtnUpFill", "BtnUpBump"}, {{"TabUpFill/TFUpFill", "2"}}, -1, -1, 2, 0, 0, 0, 0, 0, 0, -1, 0},
        {"triangle radius", "20", {"BtnSideBumpTri"}, {{"TabSideBump/TFArcR", "3"}, {"TabSideBumpTri/TFArcR", "7"}},
         -1, -1, 4, 0, 0, 0, 0, 7.0f, 0, -1, 0},
        {"slope below the top", "20", {"BtnSlope"}, {{"TabSlope/TFSlopeH", "25"}}, -1, -1, 7, 0, 0, 0, 0, 0, 19.0f, -1, 0},
    };
    for (const Row& r : rows) {
        // Every row, the first included, replaces the screen, so each row starts from a new
        // screen.
        leave();
        // Clears the stored modes that the previous screen wrote on leaving, because choices
        // survive leaving and would otherwise open the previous row's tab.
        UserDefault::getInstance()->setIntegerForKey("3DPARA_UP_MOD", -1);
        UserDefault::getInstance()->setIntegerForKey("3DPARA_DOWN_MOD", -1);
        open();
        // Opening may have produced messages. Only those from this row's gathering are counted.
        messages.clear();
        commit("TFHeight", r.height);
        for (const char* b : r.clicks) ASSERT_TRUE(click(b)) << r.label << " " << b;
        // Texts are set directly: the block takes what the fields hold, in range or not.
        for (const auto& [path, text] : r.texts) field(path)->setString(text);
        screen->gatherBodyParams();
        const BodyParams& p = screen->bodyParams();
        EXPECT_EQ(p.upMode, r.upMode) << r.label;
        EXPECT_EQ(p.downMode, r.downMode) << r.label;
        EXPECT_EQ(p.kind, r.kind) << r.label;
        EXPECT_NEAR(p.upStepHeight, r.upStepH, 1e-5) << r.label;
        EXPECT_NEAR(p.topBoardHeight, r.topBoard, 1e-5) << r.label;
        EXPECT_NEAR(p.filletRadius, r.fillet, 1e-5) << r.label;
        EXPECT_NEAR(p.downStepHeight, r.downStepH, 1e-5) << r.label;
        EXPECT_NEAR(p.sideBumpRadius, r.radius, 1e-5) << r.label;
        EXPECT_NEAR(p.slopeHeight, r.slope, 1e-5) << r.label;
        // Whatever the row, gathering never yields a negative step height.
        EXPECT_GE(p.upStepHeight, 0.0f) << r.label;
        EXPECT_GE(p.downStepHeight, 0.0f) << r.label;
        if (r.accepted >= 0) {
            EXPECT_EQ(p.bottomStepAccepted, r.accepted) << r.label;
        }
        EXPECT_EQ(static_cast<int>(messages.size()), r.messages) << r.label;
        if (!messages.empty()) {
            // The captured form is title/text, matching the factory in SetUp.
            EXPECT_EQ(messages.front(), lookupWord("TIP_TIP") + "/" + lookupWord("STEP_ERR")) << r.label;
        }
    }
}

TEST_F(DesignScreenTest, OuterRaiseCountsOnlyWhenShown) {
    open();
    field("TFTextOuterUp")->setString("2.5");
    // Forces the outer raise control to be shown, independent of the outlines.
    screen->setOuterRaiseFlag(true);
    screen->updateOuterRaiseControls(true);
    screen->gatherBodyParams();
    EXPECT_FLOAT_EQ(screen->bodyParams().outerRaise, 2.5f);
    // Choosing the bottom board hides the outer raise field, and a hidden field must then count as
    // 0 even though its text still says 2.5.
    ASSERT_TRUE(click("BtnDownFill"));  // a bottom board hides the outer raise
    EXPECT_FALSE(node("PanelDraw/TFTextOuterUp")->isVisible());
    screen->gatherBodyParams();
    EXPECT_FLOAT_EQ(screen->bodyParams().outerRaise, 0.0f);
}

// The outer raise is offered while every letter has an outer outline around the rest
// (none at all counts as offered): it goes with letters that have none and comes back
// with letters that have one, after New too, as at start.
TEST_F(DesignScreenTest, OuterRaiseFollowsTheOutlinesOnTheScreen) {
    // Builds a closed square outline from lo to hi in millimetres on both axes.
    auto square = [](float lo, float hi) {
        // Outline coordinates are integers at 1000 units per millimetre, so 20 mm is stored as
        // 20000.
        const auto u = [](float mm) { return static_cast<ClipperLibX::cInt>(mm * 1000.0f); };
        return IntPath{{u(lo), u(lo)}, {u(hi), u(lo)}, {u(hi), u(hi)}, {u(lo), u(hi)}};
    };
    // Replaces the design's outlines and rebuilds the float contours from them, so both describe
    // the same letters. It then tells the screen through a change set with only outlinesChanged
    // set, which is what makes it re-decide the outer raise.
    auto outlines = [&](std::vector<LetterGroup> groups) {
        Design& d = testkit::designOf(*editor);
        d.outlines = std::move(groups);
        d.contours.clear();
        for (const LetterGroup& g : d.outlines)
            for (const IntPath& p : g) {
                Contour c;
                // Divides by the same 1000 to get back to millimetres.
                for (const IntPoint& q : p) c.push_back(Vec2(q.X / 1000.0f, q.Y / 1000.0f));
                d.contours.push_back(c);
            }
        Changes restored;
        restored.outlinesChanged = true;
        screen->applyChanges(restored);
    };
    auto shown = [&] { return node("PanelDraw/TFTextOuterUp")->isVisible(); };
    open();
    EXPECT_TRUE(shown()) << "an empty design at start";
    // One letter with a single square has no outline enclosing another, so the raise is hidden.
    outlines({{square(0, 20)}});  // a letter without an outer outline
    EXPECT_FALSE(shown());
    // Each letter has an outer square enclosing an inner one (0–30 around 5–25, 40–70 around
    // 45–65), so it is shown.
    outlines({{square(0, 30), square(5, 25)}, {square(40, 70), square(45, 65)}});
    EXPECT_TRUE(shown()) << "every letter has an outline around the rest";
    outlines({{square(0, 20)}});
    EXPECT_FALSE(shown());
    // New must bring the control back even though the last outlines had hidden it.
    screen->startNewProject();
    EXPECT_TRUE(shown()) << "after New, as at start";
}

// ---------------------------------------------------------------- gestures and keys

class DesignInputTest : public DesignScreenTest {
protected:
    // Every input test starts on an open screen after its entry animation, so gestures are not
    // mixed with the animated view.
    void SetUp() override {
        DesignScreenTest::SetUp();
        open();
        testkit::stepFrames(20);  // the entry animation
    }
    // Two touches (ids 1 and 2) at view locations.
    static void twoDown(Vec2 a, Vec2 b) {
        testkit::touchBegin(1, testkit::viewToScene(a));
        testkit::touchBegin(2, testkit::viewToScene(b));
    }
    static void twoMove(Vec2 a, Vec2 b) {
        testkit::touchMove(1, testkit::viewToScene(a));
        testkit::touchMove(2, testkit::viewToScene(b));
    }
    static void twoUp(Vec2 a, Vec2 b) {
        testkit::touchEnd(1, testkit::viewToScene(a));
        testkit::touchEnd(2, testkit::viewToScene(b));
    }
};

TEST_F(DesignInputTest, PinchZoomsByTheFingerDistance) {
    // One finger moves at a time, as the events arrive.
    const Vec2 a(700, 500);
    // Fingers placed 500 points apart to begin with.
    twoDown(a, a + Vec2(500, 0));                               // 500 apart: no pan
    // Only finger 2 moves, so the pinch is measured from the 200-point spread.
    testkit::touchMove(2, testkit::viewToScene(a + Vec2(200, 0)));  // starts the pinch at 200
    testkit::touchMove(2, testkit::viewToScene(a + Vec2(400, 0)));  // 400
    // The spread doubled from 200 to 400, and 175 is the camera distance the test expects
    // afterwards.
    EXPECT_NEAR(screen->getCameraDistance(), 175.0f, 1e-3);
    testkit::touchMove(2, testkit::viewToScene(a + Vec2(1, 0)));
    // A spread of one point would push the camera far out. The distance stops at 3000.
    EXPECT_FLOAT_EQ(screen->getCameraDistance(), 3000.0f);
    twoUp(a, a);
}

// A pan moves the scene with the pointer: the point under it at the orbit centre's depth
// stays under it (a pan of one millimetre per point ran away from the pointer, by nearly
// three times as far at the start and thirty times zoomed in). Two fingers and the right
// mouse button pan alike.
TEST_F(DesignInputTest, PanKeepsTheSceneUnderThePointer) {
    // Three distances show that the pan scale follows the zoom instead of being fixed.
    for (const float distance : {350.0f, 60.0f, 2000.0f}) {
        screen->setCameraDistance(distance);
        // Applies the new distance to the camera before any screen point is read.
        screen->updateCameraTransform(screen->getViewRotation());
        const Vec2 c(900, 500), step(40, 30);
        // On the plane through the orbit centre that faces the camera.
        const Vec3 held = screen->screenToPlane(c, Vec3(0, 0, 0));
        const Vec3 before = screen->lookAtOffset();
        // Both fingers move by the same step and keep their 300-point spread, so only the pan
        // changes and the zoom does not.
        twoDown(c + Vec2(-150, 0), c + Vec2(150, 0));
        twoMove(c + Vec2(-150, 0) + step, c + Vec2(150, 0) + step);
        twoUp(c, c);
        const Vec2 seen = screen->worldToScreen(held);
        EXPECT_NEAR(seen.x, c.x + step.x, 0.5f) << distance;
        EXPECT_NEAR(seen.y, c.y + step.y, 0.5f) << distance;
        // Kept to compare with the mouse pan below, which starts from the state this pan left.
        const Vec3 touchPan = screen->lookAtOffset() - before;

        const Vec3 again = screen->screenToPlane(c, Vec3(0, 0, 0));
        testkit::mouseDown(EventMouse::MouseButton::BUTTON_RIGHT, testkit::viewToScene(c));
        testkit::mouseMoveTo(testkit::viewToScene(c + step));
        testkit::mouseUp(EventMouse::MouseButton::BUTTON_RIGHT, testkit::viewToScene(c + step));
        const Vec2 seenAgain = screen->worldToScreen(again);
        EXPECT_NEAR(seenAgain.x, c.x + step.x, 0.5f) << distance;
        EXPECT_NEAR(seenAgain.y, c.y + step.y, 0.5f) << distance;
        // The mouse pan is isolated by removing the touch pan from the total offset.
        const Vec3 mousePan = screen->lookAtOffset() - before - touchPan;
        EXPECT_NEAR(mousePan.x, touchPan.x, 1e-3f);
        EXPECT_NEAR(mousePan.y, touchPan.y, 1e-3f);
    }
}

TEST_F(DesignInputTest, WheelStopsJustBeyondItsBounds) {
    struct Row {
        float start, notches;
        float afterOne, afterTwo;
    };
    // A notch towards the user is a positive scroll value and moves the camera away.
    for (const Row& r : {Row{2995, -1, 3005, 3005}, Row{35, 1, 25, 25}}) {
        screen->setCameraDistance(r.start);
        testkit::mouseScroll(r.notches);
        EXPECT_FLOAT_EQ(screen->getCameraDistance(), r.afterOne) << r.start;
        testkit::mouseScroll(r.notches);
        EXPECT_FLOAT_EQ(screen->getCameraDistance(), r.afterTwo) << r.start;
    }
}

TEST_F(DesignInputTest, SlowDragsOrbitOnceFarEnough) {
    struct Row {
        float stepPixels;
        int events;
        bool turns;
    };
    // Whether the view turns depends on the total distance dragged, not the size of each move: one
    // move of 10 points does not turn it, one of 20 does, and six of 4 (24 in all) does.
    for (const Row& r : {Row{10, 1, false}, Row{20, 1, true}, Row{4, 6, true}}) {
        const Quaternion before = screen->currentRotation();
        Vec2 p(900, 500);
        testkit::touchBeginView(p);
        for (int i = 0; i < r.events; ++i) {
            p.x += r.stepPixels;
            testkit::touchMoveView(p);
        }
        testkit::touchEndView(p);
        const Quaternion after = screen->currentRotation();
        // Compares all four quaternion components, since a turn about any axis changes at least
        // one of them.
        const bool turned = std::fabs(after.x - before.x) + std::fabs(after.y - before.y) + std::fabs(after.z - before.z) +
                                std::fabs(after.w - before.w) > 1e-6f;
        EXPECT_EQ(turned, r.turns) << r.stepPixels << " px x " << r.events;
    }
}

TEST_F(DesignInputTest, ClicksOnWidgetsDoNotTurnTheView) {
    const Quaternion before = screen->currentRotation();
    Node* button = node("PanelDraw/BtnUpStep");
    // The drag starts on a button.
    const Vec2 from = testkit::worldCentre(button);
    testkit::touchBegin(0, from);
    // 30 points is more than the 20 that turned the view on empty ground in the slow-drag test.
    testkit::touchMove(0, from + Vec2(30, 0));
    testkit::touchEnd(0, from + Vec2(30, 0));
    EXPECT_FLOAT_EQ(screen->currentRotation().w, before.w);
    EXPECT_FLOAT_EQ(screen->currentRotation().x, before.x);
}

TEST_F(DesignInputTest, DeleteKeyRemovesTheSelectionOnlyWhenKeysAreFree) {
    // The model is added to both the design and the draw node, so the document and the view agree
    // before it is selected.
    Design* doc = &testkit::designOf(*editor);
    ModelItem item = testkit::boxModelItem(Vec3(-10, -10, 0), Vec3(10, 10, 20));
    doc->models.push_back(item);
    screen->getModelDrawNode()->addModel(item);
    screen->setSelectedModelIndex(0);

    // While a field holds the IME, Delete goes to the text and the model stays.
    field("TFHeight")->attachWithIME();  // a parameter being edited owns the keys
    testkit::typeKey(KeyCode::KEY_DELETE);
    EXPECT_EQ(doc->models.size(), 1u);
    field("TFHeight")->detachWithIME();

    testkit::typeKey(KeyCode::KEY_DELETE);
    // The model is removed at once and the selection cleared, while a removal animation keeps
    // running.
    EXPECT_EQ(screen->selectedModelIndex(), -1);
    EXPECT_TRUE(doc->models.empty());
    EXPECT_TRUE(screen->animationBusy());
    EXPECT_TRUE(screen->isModified());
    EXPECT_TRUE(widget("PanelMenu/BtnUndo")->isEnabled());
    // 120 frames at 1/30 s each is four seconds of animation time.
    testkit::stepFrames(120, 1.0f / 30.0f);
    EXPECT_FALSE(screen->animationBusy());
    testkit::typeKey(KeyCode::KEY_DELETE);  // nothing selected any more
    // The last Delete finds nothing selected and adds no step: only the start step and the removal
    // remain.
    EXPECT_EQ(editor->history().stepCount(), 2u);
}

TEST_F(DesignInputTest, ABodyPickedInScaleModeShowsItsSizePanel) {
    Design* doc = &testkit::designOf(*editor);
    ModelItem item = testkit::boxModelItem(Vec3(-10, -15, 0), Vec3(10, 15, 20));
    doc->models.push_back(item);
    screen->getModelDrawNode()->addModel(item);
    Node* panel = node("PanelSize");
    ASSERT_NE(panel, nullptr);
    // Scale pressed with nothing selected, the body picked afterwards.
    ASSERT_TRUE(testkit::tapNode(node("PanelMenu/BtnTransScale")));
    EXPECT_FALSE(panel->isVisible());
    // The top centre of the box, projected to the screen, is a point on the body for picking.
    const Vec2 onBody = screen->camera()->project(Vec3(0, 0, 20));
    testkit::touchBeginView(onBody);
    testkit::touchEndView(onBody);
    ASSERT_EQ(screen->selectedModelIndex(), 0);
    EXPECT_TRUE(panel->isVisible());
    // 30.00 matches the box's extent along y, from -15 to 15.
    EXPECT_EQ(dynamic_cast<ui::TextField*>(panel->getChildByTag(1))->getString(), "30.00");
    // A tap on empty ground deselects and hides it; in move mode a pick does not show it.
    testkit::touchBeginView(Vec2(5, 5));
    testkit::touchEndView(Vec2(5, 5));
    EXPECT_FALSE(panel->isVisible());
    // In move mode a pick selects the body but leaves the size panel hidden.
    ASSERT_TRUE(testkit::tapNode(node("PanelMenu/BtnTransMove")));
    testkit::touchBeginView(onBody);
    testkit::touchEndView(onBody);
    EXPECT_EQ(screen->selectedModelIndex(), 0);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(DesignInputTest, ArrowKeyNudgesAreOneUndoStepPerKeyHeld) {
    Design* doc = &testkit::designOf(*editor);
    ModelItem item = testkit::boxModelItem(Vec3(-10, -10, 0), Vec3(10, 10, 20));
    doc->models.push_back(item);
    screen->getModelDrawNode()->addModel(item);
    // Move mode is chosen first, so the body is picked without the size panel appearing.
    ASSERT_TRUE(testkit::tapNode(node("PanelMenu/BtnTransMove")));
    const Vec2 onBody = screen->camera()->project(Vec3(0, 0, 20));
    testkit::touchBeginView(onBody);
    testkit::touchEndView(onBody);
    ASSERT_EQ(screen->selectedModelIndex(), 0);
    const DesignHistory* history = &editor->history();
    const std::size_t before = history->stepCount();

    // Three presses with no release in between count as one held key, and the release closes it as
    // one undo step. The typed up arrow adds the second step.
    for (int i = 0; i < 3; ++i) testkit::pressKey(KeyCode::KEY_RIGHT_ARROW);  // held: repeats
    testkit::releaseKey(KeyCode::KEY_RIGHT_ARROW);
    testkit::typeKey(KeyCode::KEY_UP_ARROW);
    EXPECT_EQ(history->stepCount(), before + 2);
    // Each press moves the body by one unit: three to the right move -10 to -7, and one up moves
    // -10 to -9.
    EXPECT_FLOAT_EQ(doc->models[0].mainMesh.getMeshBounds()._min.x, -7.0f);
    EXPECT_FLOAT_EQ(doc->models[0].mainMesh.getMeshBounds()._min.y, -9.0f);

    // Delete, then undo: the body comes back where the nudges left it.
    testkit::typeKey(KeyCode::KEY_DELETE);
    // The removal animation has to finish before the design is checked for being empty.
    testkit::stepFrames(120, 1.0f / 30.0f);
    ASSERT_TRUE(doc->models.empty());
    // The first undo takes back the delete, and the body returns where the nudges left it.
    screen->undo(widget("PanelMenu/BtnUndo"));
    ASSERT_EQ(doc->models.size(), 1u);
    EXPECT_FLOAT_EQ(doc->models[0].mainMesh.getMeshBounds()._min.x, -7.0f);
    EXPECT_FLOAT_EQ(doc->models[0].mainMesh.getMeshBounds()._min.y, -9.0f);
    // One undo more takes back the last nudge only.
    screen->undo(widget("PanelMenu/BtnUndo"));
    // The second undo removes only the up nudge; the three right nudges stay as one step.
    EXPECT_FLOAT_EQ(doc->models[0].mainMesh.getMeshBounds()._min.y, -10.0f);
    EXPECT_FLOAT_EQ(doc->models[0].mainMesh.getMeshBounds()._min.x, -7.0f);
}

// ---------------------------------------------------------------- views and modes

TEST_F(DesignScreenTest, EntryAnimationRunsOncePerProcess) {
    open();
    // The entry flag lives in the editor session, which outlasts the screen.
    EXPECT_TRUE(editor->session().viewEntered);
    EXPECT_EQ(screen->interactionMode(), MainScene::kModeMove);
    EXPECT_EQ(screen->highlightedTransformButton(), widget("PanelMenu/BtnTransMove"));
    testkit::stepFrames(20);
    const Quaternion q = screen->currentRotation();
    // After the entry animation the rotation is still a unit quaternion.
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5);
    leave();
    open();
    // The second screen finds the session flag already set, so its view counter starts and stays
    // at 0.
    EXPECT_EQ(screen->viewTicks(), 0);
    testkit::stepFrames(1);
    EXPECT_EQ(screen->viewTicks(), 0);  // no second entry animation
}

TEST_F(DesignInputTest, ViewButtonsAnimateInFifteenStepsAndOneFinalFrame) {
    // Opens the view panel first, so its buttons can be reached by taps.
    testkit::tapNode(node("RightPannel/BtnView"));
    ASSERT_TRUE(node("RightPannel/PanelView")->isVisible());
    for (const char* view : {"ButtonFront", "ButtonBack", "ButtonBottom", "ButtonOri"}) {
        ASSERT_TRUE(testkit::tapNode(node(std::string("RightPannel/PanelView/") + view))) << view;
        // Read right after the tap, before any frame, so the final rotation can be compared with
        // it.
        const Quaternion target = screen->targetRotation();
        for (int frame = 1; frame <= 15; ++frame) {
            testkit::stepFrames(1);
            EXPECT_EQ(screen->viewTicks(), frame) << view;
            // The camera transform stays a rotation: no scale, no NaN.
            const Mat4& m = screen->viewMatrix();
            // The length of the matrix's first column is 1 when the view has no scale, and a NaN
            // would fail the comparison.
            const float len = std::sqrt(m.m[0] * m.m[0] + m.m[1] * m.m[1] + m.m[2] * m.m[2]);
            EXPECT_NEAR(len, 1.0f, 1e-4) << view << " frame " << frame;
        }
        // The frame after the fifteenth puts the counter back to 0 and the rotation exactly on its
        // target.
        testkit::stepFrames(1);
        EXPECT_EQ(screen->viewTicks(), 0) << view;
        EXPECT_FLOAT_EQ(screen->currentRotation().w, target.w) << view;
        EXPECT_FLOAT_EQ(screen->currentRotation().x, target.x) << view;
        // Every preset view brings the look-at offset to y = 50.
        EXPECT_FLOAT_EQ(screen->lookAtOffset().y, 50.0f);
    }
    // The preset views also bring the camera distance to 350.
    EXPECT_FLOAT_EQ(screen->getCameraDistance(), 350.0f);
}

TEST_F(DesignInputTest, TransformModesPickTheirButtonAndGizmo) {
    struct Row {
        int mode;
        int expected;
        const char* button;
        int gizmoType;
    };
    // Modes 100 and 101 are kept as given. Mode 0, which is not a transform mode, becomes move
    // (102), the same as 102 itself. Rotate uses gizmo type 1, scale 3 and move 2.
    for (const Row& r : {Row{100, 100, "BtnTransRot", 1}, Row{101, 101, "BtnTransScale", 3}, Row{0, 102, "BtnTransMove", 2},
                         Row{102, 102, "BtnTransMove", 2}}) {
        screen->setTransformMode(r.mode);
        EXPECT_EQ(screen->interactionMode(), r.expected) << r.mode;
        EXPECT_EQ(screen->highlightedTransformButton(), widget(std::string("PanelMenu/") + r.button)) << r.mode;
        EXPECT_TRUE(widget(std::string("PanelMenu/") + r.button)->isHighlighted()) << r.mode;
        EXPECT_EQ(screen->gizmo()->getGizmoType(), r.gizmoType) << r.mode;
    }
    // The move button drags on the ground only.
    ASSERT_TRUE(testkit::tapNode(node("PanelMenu/BtnTransMove")));
    // Tapping the move button sets gizmo type 0, unlike setTransformMode(102), which sets 2.
    EXPECT_EQ(screen->gizmo()->getGizmoType(), 0);
    ASSERT_TRUE(testkit::tapNode(node("PanelMenu/BtnTransRot")));
    EXPECT_EQ(screen->interactionMode(), 100);
    // Only one transform button stays highlighted at a time.
    EXPECT_FALSE(widget("PanelMenu/BtnTransMove")->isHighlighted());
}

}  // namespace
}  // namespace qv

// The design screen's size controls, scale panel, account side, typed text, layer colours,
// More panel, export, language switch and hand-over, driven headless through the screen's
// named widgets and handlers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "design/main_scene.h"
#include "design/text3d_dlg.h"
#include "testkit/design_kit.h"
#include "geometry/polygon_ops.h"
#include "platform/scene_graph.h"
#include "platform/string_utils.h"
#include "platform/ui/button.h"
#include "platform/ui/check_box.h"
#include "platform/ui/control.h"
#include "platform/ui/layout.h"
#include "platform/ui/slider.h"
#include "platform/ui/sprite.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "platform/user_default.h"
#include "shell/file_dialogs.h"
#include "shell/navigator.h"
#include "shell/start_scene.h"
#include "shell/ui/dialog_layer.h"
#include "shell/ui/outline_export_setting.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/ui/drop_down_list.h"
#include "shell/account_state.h"
#include "shell/word_table.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"
#include "testkit/view3d_scene.h"

namespace qv {
namespace {

using testkit::TempDir;

// A rectangle of w x h millimetres centred on the origin, as one letter in both forms.
void putRectangleOutlineIn(Design* doc, float w, float h) {
    const Contour c = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    doc->contours = {c};
    IntPath p;
    // Points are stored as integers at 1000 per millimetre, cut toward zero by the cast; for a 200
    // x 50 rectangle the first corner becomes (-100000, -25000).
    for (const Vec2& v : c) p.push_back(IntPoint(static_cast<std::int64_t>(v.x * 1000.0f), static_cast<std::int64_t>(v.y * 1000.0f)));
    // Both forms hold the same single letter: one contour and one group with one closed path.
    doc->outlines = {LetterGroup{p}};
}

// Each test builds a fresh screen over the fixture's one editor, so the design survives every call
// to open() while the widgets do not.
class DesignCommandsTest : public testkit::SceneTest {
protected:
    // The program's design editor as the wiring would own it.
    std::unique_ptr<DesignEditor> editor;

protected:
    // The settings file is moved into the temporary folder first, so keys the tests store (user
    // name, language, login) neither read nor overwrite the real settings.
    void SetUp() override {
        SceneTest::SetUp();
        // Kept so TearDown can put the original settings path back after everything else is reset.
        _savedSettings = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        testkit::freshEditor(editor);
        // Each message box is recorded as "title/text" rather than shown; the tests compare
        // against that exact joined form, and the returned empty node stands in for the box.
        BaseScene::setMessageBoxFactory([this](const std::string& title, const std::string& text) {
            messages.push_back(title + "/" + text);
            return Node::create();
        });
        auto scripted = std::make_unique<ScriptedFileDialogs>();
        // The raw pointer is taken before ownership moves to FileDialogs, which keeps the object
        // alive until TearDown clears the instance.
        fileDialogs = scripted.get();
        FileDialogs::setInstance(std::move(scripted));
    }
    // The scene teardown runs first; global screens, the message box factory, the word table, the
    // editor and the settings path are reset after it, so no later test sees this one's state.
    void TearDown() override {
        SceneTest::TearDown();
        FileDialogs::setInstance(nullptr);
        Navigator::program().setScreens({});
        BaseScene::setMessageBoxFactory(nullptr);
        WordTable::reset();
        testkit::freshEditor(editor);
        UserDefault::getInstance()->setFilePath(_savedSettings);
    }

    // A new Scene is created and run on every call, and the screen pointer is replaced, so widget
    // pointers taken before a second open() point into the old screen.
    MainScene* open() {
        Scene* scene = Scene::create();
        MainScene* s = MainScene::create(*editor, services);
        EXPECT_NE(s, nullptr);
        scene->addChild(s);
        testkit::runScene(scene);
        screen = s;
        return s;
    }
    // A screen showing the rectangle outline as typed text or an import leaves it.
    MainScene* openWithRectangle(float w, float h) {
        // The outline goes into the design before the screen is built; showOutlines then needs the
        // screen, so it can only follow open().
        putRectangleOutline(w, h);
        MainScene* s = open();
        showOutlines(1.0f);
        return s;
    }
    void putRectangleOutline(float w, float h) { putRectangleOutlineIn(&testkit::designOf(*editor), w, h); }
    // The design's outlines shown at the size factor, as an undo to them would show them.
    void showOutlines(float sizeFactor) {
        // Scales the stored outlines first, then reports only an outline change to the screen,
        // which refreshes the size fields, slider and buttons from it.
        editor->scaleOutlines(sizeFactor);
        Changes shown;
        shown.outlinesChanged = true;
        screen->applyChanges(shown);
    }
    // What the program's wiring hands the screen; a test fills what it drives.
    MainScene::Services services;
    // Paths are resolved under the screen's layout root; draw() and slider() give null when the
    // node is missing or of another widget type.
    Node* node(const std::string& path) const { return testkit::findNode(path, screen->layoutRoot()); }
    ui::TextField* draw(const std::string& name) const { return dynamic_cast<ui::TextField*>(node("PanelDraw/" + name)); }
    ui::Slider* slider() const { return dynamic_cast<ui::Slider*>(node("PanelDraw/Slider_Len")); }
    // Types text into the field (replacing its content) and presses Enter.
    static void enter(ui::TextField* f, const std::string& text) {
        ASSERT_NE(f, nullptr);
        f->attachWithIME();
        while (!f->getString().empty()) f->deleteBackward();
        if (!text.empty()) testkit::typeText(text);
        testkit::typeKey(KeyCode::KEY_ENTER);
        f->detachWithIME();
    }
    // The undo history's step count; tests compare it before and after an action to tell whether
    // the action was recorded.
    std::size_t steps() const { return editor->history().stepCount(); }
    // A body of the given box as the document's only item, shown and selected.
    ModelItem& addSelectedBox(const Vec3& lo, const Vec3& hi) {
        Design* doc = &testkit::designOf(*editor);
        doc->models.clear();
        doc->models.push_back(testkit::boxModelItem(lo, hi));
        screen->getModelDrawNode()->addModel(doc->models.back());
        screen->setSelectedModelIndex(0);
        return doc->models.back();
    }

    // A per-test temporary folder; it holds the settings file and every file the export tests
    // write.
    TempDir dir;
    MainScene* screen = nullptr;
    ScriptedFileDialogs* fileDialogs = nullptr;
    std::vector<std::string> messages;

private:
    std::string _savedSettings;
};

// ---------------------------------------------------------------- size controls

TEST(SizeSliderMapping, DragAndShowAreInverse) {
    // The rows fit two straight pieces: 0 to 50 percent runs from 0.01 to 1, and 50 to 100 runs
    // from 1 to 50.5; for example 75 gives 1 + 49.5 x 25/50 = 25.75.
    const struct {
        int percent;
        float scale;
    } rows[] = {{0, 0.01f}, {25, 0.505f}, {50, 1.0f}, {75, 25.75f}, {100, 50.5f}};
    for (const auto& r : rows) {
        EXPECT_NEAR(sliderPercentToScale(r.percent), r.scale, 1e-5f) << r.percent;
        EXPECT_EQ(scaleToSliderPercent(r.scale), r.percent) << r.scale;
    }
    // Every position comes back where it was dragged (the next touch does not jump).
    for (int p = 0; p <= 100; ++p) EXPECT_EQ(scaleToSliderPercent(sliderPercentToScale(p)), p) << p;
    // 0.5 sits at (0.5 - 0.01) / 0.99 x 50, about 24.75, so the reverse mapping cuts down to 24
    // rather than rounding to 25.
    EXPECT_EQ(scaleToSliderPercent(0.5f), 24);   // a typed half size
    // A scale past 50.5 is held at the top of the slider.
    EXPECT_EQ(scaleToSliderPercent(100.0f), 100);  // typed beyond the drag range
}

// The rectangle is 200 x 50; at 25 percent the scale is 0.505, so the fields read 200 x 0.505 =
// 101 and 50 x 0.505 = 25.25 while event type 0 is handled.
TEST_F(DesignCommandsTest, SliderPreviewsWhileDraggingAndRecordsOnRelease) {
    openWithRectangle(200.0f, 50.0f);
    const std::size_t before = steps();
    slider()->setPercent(25);
    // Event type 0 only previews: the fields change but the stored scale and the history do not.
    screen->onSizeSlider(slider(), 0);
    EXPECT_EQ(draw("TFLength")->getString(), "101.000");
    EXPECT_EQ(draw("TFWidth")->getString(), "25.250");
    EXPECT_FLOAT_EQ(screen->sizeScale(), 1.0f);
    EXPECT_EQ(steps(), before);
    // Event type 2 sets the scale and records one undo step.
    screen->onSizeSlider(slider(), 2);
    EXPECT_FLOAT_EQ(screen->sizeScale(), 0.505f);
    EXPECT_EQ(steps(), before + 1);
    screen->onSizeSlider(slider(), 2);  // released where it already was
    EXPECT_EQ(steps(), before + 1);
    EXPECT_TRUE(screen->isModified());
}

// Each row scales the 200 x 50 rectangle from one typed field; the slider percent follows the
// reverse mapping, which cuts down.
TEST_F(DesignCommandsTest, TypedSizesScaleTheOutline) {
    const struct {
        const char* field;
        const char* typed;
        float scale;
        const char* length;
        const char* width;
        int percent;
    } rows[] = {
        {"TFLength", "100", 0.5f, "100.000", "25.000", 24},
        {"TFLength", "100000", 100.0f, "20000.000", "5000.000", 100},
        {"TFWidth", "0", 0.01f, "2.000", "0.500", 0},
        {"TFWidth", "50", 1.0f, "200.000", "50.000", 50},
    };
    for (const auto& r : rows) {
        // The rectangle is put back and shown at scale 1 for each row, because the previous row
        // scaled it.
        openWithRectangle(200.0f, 50.0f);
        const std::size_t before = steps();
        enter(draw(r.field), r.typed);
        EXPECT_NEAR(screen->sizeScale(), r.scale, 1e-5f) << r.field << " " << r.typed;
        EXPECT_EQ(draw("TFLength")->getString(), r.length) << r.typed;
        EXPECT_EQ(draw("TFWidth")->getString(), r.width) << r.typed;
        EXPECT_EQ(slider()->getPercent(), r.percent) << r.typed;
        // The outlines stand at scale 1 before each row: a size that keeps it records nothing.
        EXPECT_EQ(steps(), before + (r.scale != 1.0f ? 1 : 0)) << r.typed;
    }
}

// A zero-height outline has no width to scale from, so a typed width is refused, the field returns
// to 0.000 and nothing is recorded.
TEST_F(DesignCommandsTest, AFlatOutlineRefusesASizeAlongItsEmptyAxis) {
    openWithRectangle(200.0f, 0.0f);
    const std::size_t before = steps();
    enter(draw("TFWidth"), "30");
    EXPECT_FLOAT_EQ(screen->sizeScale(), 1.0f);
    EXPECT_EQ(draw("TFWidth")->getString(), "0.000");
    EXPECT_EQ(steps(), before);
    enter(draw("TFLength"), "100");  // the other axis still works
    // 100 over a length of 200 gives scale 0.5.
    EXPECT_FLOAT_EQ(screen->sizeScale(), 0.5f);
}

TEST_F(DesignCommandsTest, MirroringTwiceRestoresTheOutline) {
    // Only used to reach the design; the rectangle is replaced right away by a triangle whose y
    // values span 1 to 7.25.
    putRectangleOutline(0.0f, 0.0f);
    Design* doc = &testkit::designOf(*editor);
    doc->contours = {{{0.0f, 1.0f}, {10.0f, 2.5f}, {4.0f, 7.25f}}};
    doc->outlines = {LetterGroup{IntPath{IntPoint(0, 1000), IntPoint(10000, 2500), IntPoint(4000, 7250)}}};
    open();
    // A copy taken before anything is shown or mirrored, used to check that two mirrors restore
    // both forms exactly.
    const Design state = *doc;
    showOutlines(1.0f);
    const std::size_t before = steps();
    // The flip keeps the y bounds: a point at y moves to 1 + 7.25 - y, so the first point at 1
    // goes to 7.25, and 7250 in integer units.
    screen->mirrorOutlines(nullptr);
    // Flipped top to bottom inside the same bounds (1 .. 7.25).
    EXPECT_FLOAT_EQ(doc->contours[0][0].y, 7.25f);
    EXPECT_EQ(doc->outlines[0][0][0].Y, 7250);
    screen->mirrorOutlines(nullptr);
    EXPECT_EQ(doc->contours, state.contours);
    EXPECT_EQ(doc->outlines, state.outlines);
    // Each mirror is its own undo step.
    EXPECT_EQ(steps(), before + 2);
}

// Here the outline is set after the screen exists, as an undo would restore it, and only
// applyChanges updates the controls.
TEST_F(DesignCommandsTest, RestoredOutlineStateDrivesTheControls) {
    open();
    putRectangleOutline(200.0f, 50.0f);
    // A scale of 25.75 puts the slider at 75 and the length at 200 x 25.75 = 5150.
    showOutlines(25.75f);
    EXPECT_EQ(slider()->getPercent(), 75);
    EXPECT_EQ(draw("TFLength")->getString(), "5150.000");
    EXPECT_TRUE(dynamic_cast<ui::Widget*>(node("PanelDraw/ButtonExtrude"))->isEnabled());
    testkit::designOf(*editor).outlines.clear();  // back to no outline
    testkit::designOf(*editor).contours.clear();
    // With no outline left the length field shows plain "0" and both the slider and the extrude
    // button are disabled.
    showOutlines(1.0f);
    EXPECT_EQ(draw("TFLength")->getString(), "0");
    EXPECT_FALSE(slider()->isEnabled());
    EXPECT_FALSE(dynamic_cast<ui::Widget*>(node("PanelDraw/ButtonExtrude"))->isEnabled());
}

// ---------------------------------------------------------------- scale panel

TEST(ScalePanelText, KeepsAtMostTwoDecimals) {
    // Digits after the second decimal are cut, not rounded (12.345 gives 12.34); a lone point or a
    // trailing point stays so typing can go on.
    const std::pair<const char*, const char*> rows[] = {
        {"12.345", "12.34"}, {"12.34", "12.34"}, {"1.2", "1.2"}, {"5", "5"}, {".", "."}, {"7.", "7."}, {".123", ".12"}};
    for (const auto& [in, out] : rows) EXPECT_EQ(limitedToTwoDecimals(in), out) << in;
}

// Each row starts from a 25.37 x 10 x 20 box; CheckBox_1 chooses between changing one axis and
// scaling all three by the same factor.
TEST_F(DesignCommandsTest, ScalePanelScalesTheSelectedBody) {
    const struct {
        const char* field;
        const char* typed;
        bool keep;
        Vec3 size;
        bool stepped;
    } rows[] = {
        // A whole number for a fractional size scales (the old integer test called it equal).
        {"TextField_Len", "25.0", false, {25.0f, 10.0f, 20.0f}, true},
        {"TextField_Len", "25.37", false, {25.37f, 10.0f, 20.0f}, false},  // what the panel shows
        {"TextField_h", "5", false, {25.37f, 10.0f, 10.0f}, true},        // below the minimum of 10
        {"TextField_w", "20", true, {50.74f, 20.0f, 40.0f}, true},
    };
    for (const auto& r : rows) {
        open();
        // The box is rebuilt and selected per row, so every row scales from the same size.
        ModelItem& item = addSelectedBox(Vec3(0, 0, 0), Vec3(25.37f, 10.0f, 20.0f));
        screen->fillScalePanel(item);
        EXPECT_EQ(dynamic_cast<ui::TextField*>(node("PanelSize/TextField_Len"))->getString(), "25.37");
        dynamic_cast<ui::CheckBox*>(node("PanelSize/CheckBox_1"))->setSelected(r.keep);
        const std::size_t before = steps();
        enter(dynamic_cast<ui::TextField*>(node(std::string("PanelSize/") + r.field)), r.typed);
        const AABB box = testkit::designOf(*editor).models[0].mainMesh.getMeshBounds();
        EXPECT_NEAR(box._max.x - box._min.x, r.size.x, 1e-3f) << r.field << " " << r.typed;
        EXPECT_NEAR(box._max.y - box._min.y, r.size.y, 1e-3f) << r.typed;
        EXPECT_NEAR(box._max.z - box._min.z, r.size.z, 1e-3f) << r.typed;
        // Whatever the row, the body's lowest point stays at z = 0.
        EXPECT_NEAR(box._min.z, 0.0f, 1e-4f) << "stays on the plate";
        EXPECT_EQ(steps(), before + (r.stepped ? 1 : 0)) << r.typed;
    }
}

// Every number field of the design screen reads what was typed by the program's one rule:
// a decimal comma or an exponent is no number, refused with a sentence that names the
// field, the field keeping its value; a number typed and left by a tap elsewhere is applied
// as Enter applies it; a number outside the range is brought into it and said.
TEST_F(DesignCommandsTest, EveryNumberFieldReadsTypedTextByOneRule) {
    // Enter presses Enter then detaches; Tap leaves the field by tapping the view, which must
    // detach it as well.
    enum class Leave { Enter, Tap };
    const struct {
        const char* what;
        const char* field;  // under the layout root
        const char* typed;
        Leave leave;
        const char* shown;   // the field afterwards
        std::string said;    // the notice, "" for none
        float length;        // the outline's or the body's length afterwards
    } rows[] = {
        {"length, decimal comma", "PanelDraw/TFLength", "12,5", Leave::Enter, "200.000",
         lookupWordFilled("PARA_FIX_NUMBER", {lookupWord("CAP_LENGTH"), "12,5", "200.000"}), 200.0f},
        {"length, exponent, left by a tap", "PanelDraw/TFLength", "2e2", Leave::Tap, "200.000",
         lookupWordFilled("PARA_FIX_NUMBER", {lookupWord("CAP_LENGTH"), "2e2", "200.000"}), 200.0f},
        {"length left by a tap", "PanelDraw/TFLength", "100", Leave::Tap, "100.000", "", 100.0f},
        {"length beyond the scale", "PanelDraw/TFLength", "100000", Leave::Enter, "20000.000",
         lookupWordFilled("FIELD_FIX_LIMIT", {lookupWord("CAP_LENGTH"), "100000", "2.000", "20000.000", "20000.000"}),
         20000.0f},
        {"letter height, decimal comma", "PanelDraw/TFHeight", "12,5", Leave::Enter, "30.0",
         lookupWordFilled("PARA_FIX_NUMBER", {lookupWord("CAP_HEIGHT"), "12,5", "30.0"}), 200.0f},
        {"letter height, exponent, left by a tap", "PanelDraw/TFHeight", "2e2", Leave::Tap, "30.0",
         lookupWordFilled("PARA_FIX_NUMBER", {lookupWord("CAP_HEIGHT"), "2e2", "30.0"}), 200.0f},
        {"letter height above the range", "PanelDraw/TFHeight", "500", Leave::Enter, "100.0",
         lookupWordFilled("FIELD_FIX_LIMIT", {lookupWord("CAP_HEIGHT"), "500", "5", "100", "100.0"}), 200.0f},
        {"letter height left by a tap", "PanelDraw/TFHeight", "50", Leave::Tap, "50", "", 200.0f},
        {"wall width, decimal comma", "PanelDraw/TFWallWidth", "0,8", Leave::Enter, "0.6",
         lookupWordFilled("PARA_FIX_NUMBER", {lookupWord("CAP_WALL"), "0,8", "0.6"}), 200.0f},
        {"body length, decimal comma", "PanelSize/TextField_Len", "12,5", Leave::Enter, "25.00",
         lookupWordFilled("PARA_FIX_NUMBER", {lookupWord("TIP_LENGTH"), "12,5", "25.00"}), 25.0f},
        {"body length left by a tap", "PanelSize/TextField_Len", "40", Leave::Tap, "40.00", "", 40.0f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        openWithRectangle(200.0f, 50.0f);
        // A row drives the scale panel when its path starts with "PanelSize/", found by rfind at
        // position 0.
        const bool body = std::string(r.field).rfind("PanelSize/", 0) == 0;
        if (body) screen->fillScalePanel(addSelectedBox(Vec3(0, 0, 0), Vec3(25.0f, 10.0f, 20.0f)));
        auto* f = dynamic_cast<ui::TextField*>(node(r.field));
        ASSERT_NE(f, nullptr);
        // Enabled by hand so the typed text reaches the field whatever state the fresh screen
        // leaves it in.
        f->setEnabled(true);
        messages.clear();
        f->attachWithIME();
        while (!f->getString().empty()) f->deleteBackward();
        testkit::typeText(r.typed);
        if (r.leave == Leave::Enter) {
            testkit::typeKey(KeyCode::KEY_ENTER);
            f->detachWithIME();
        } else {
            // A tap on the ground in the corner of the view, away from every panel.
            const Size visible = Director::getInstance()->getVisibleSize();
            // 55 percent across and 10 percent up the visible area, a spot the test treats as bare
            // view.
            testkit::tapAt(Vec2(visible.width * 0.55f, visible.height * 0.1f));
            ASSERT_FALSE(f->isAttachedWithIME());
        }
        EXPECT_EQ(f->getString(), r.shown);
        // Every notice has the TIP_TIP title; rows without a sentence expect no box at all.
        EXPECT_EQ(messages, r.said.empty() ? std::vector<std::string>{} : std::vector<std::string>{lookupWord("TIP_TIP") + "/" + r.said});
        if (body) {
            const AABB box = testkit::designOf(*editor).models[0].mainMesh.getMeshBounds();
            EXPECT_NEAR(box._max.x - box._min.x, r.length, 1e-3f);
        } else {
            // The outline was 200 long at scale 1, so its length now is 200 times the current
            // scale.
            EXPECT_NEAR(200.0f * screen->sizeScale(), r.length, 1e-2f);
        }
    }
}

// Tapping the scale button opens the size panel filled from the selected body, at two decimals: y
// 34.5 gives "34.50" in the w field and z 6 gives "6.00" in h.
TEST_F(DesignCommandsTest, ScaleButtonShowsTheSelectedBodysSize) {
    open();
    addSelectedBox(Vec3(0, 0, 0), Vec3(12.0f, 34.5f, 6.0f));
    ASSERT_TRUE(testkit::tapNode(node("PanelMenu/BtnTransScale")));
    EXPECT_TRUE(node("PanelSize")->isVisible());
    EXPECT_EQ(dynamic_cast<ui::TextField*>(node("PanelSize/TextField_w"))->getString(), "34.50");
    EXPECT_EQ(dynamic_cast<ui::TextField*>(node("PanelSize/TextField_h"))->getString(), "6.00");
}

// ---------------------------------------------------------------- account

TEST(AutoLogin, NeedsAnAtSignAfterTheFirstCharacterAndSixBytes) {
    // An '@' at the first position does not count; the password needs at least six bytes, so
    // "12345" fails and "123456" passes; an empty user never tries.
    const struct {
        const char* user;
        const char* password;
        bool tried;
    } rows[] = {{"@x", "secret1", false}, {"a@b", "secret1", true}, {"a@b", "12345", false},
                {"a@b", "123456", true},  {"ab", "secret1", false}, {"", "secret1", false}};
    for (const auto& r : rows) EXPECT_EQ(autoLoginPossible(r.user, r.password), r.tried) << r.user << " " << r.password;
}

// Each hook is counted or recorded, so the test sees which account action the screen asked for.
TEST_F(DesignCommandsTest, LoginAndLogoutChangeTheGreetingAndTheButton) {
    int logouts = 0, dialogs = 0;
    std::vector<std::string> autoLogins;
    MainScene::AccountHooks hooks;
    hooks.requestLogout = [&] { ++logouts; };
    hooks.createLoginDialog = [&]() -> Node* {
        ++dialogs;
        Node* n = Node::create();
        n->setName("loginDlg");
        return n;
    };
    hooks.savedPassword = [] { return std::string("secret1"); };
    hooks.autoLogin = [&](const std::string& user, const std::string&) { autoLogins.push_back(user); };
    services.account = hooks;
    // A stored user name with an '@' after its first character, with a seven-byte saved password,
    // makes the first open try one automatic login.
    UserDefault::getInstance()->setStringForKey("UserName", "maker@example.org");
    open();
    EXPECT_EQ(autoLogins, std::vector<std::string>{"maker@example.org"});
    auto* greeting = dynamic_cast<ui::Text*>(node("Text_Username"));
    auto* login = dynamic_cast<ui::Widget*>(node("Button_Login"));

    // While logged out, the button asks for a login dialog and adds it to the screen under the
    // name loginDlg.
    ASSERT_TRUE(testkit::tapNode(login));
    EXPECT_EQ(dialogs, 1);
    EXPECT_NE(screen->getChildByName("loginDlg"), nullptr);

    auto* loginButton = dynamic_cast<ui::Button*>(login);
    ASSERT_NE(loginButton, nullptr);
    EXPECT_EQ(loginButton->getTitleText(), lookupWord("BTN_LOGIN"));
    // As the cloud client does it: the account state first, then the event.
    AccountReply ok{true, "Ann"};
    // The state is set before the event fires, so the handler reads a logged-in store; the reply
    // travels as the event's user data.
    setAccountState({true, "Ann"});
    EventCustom in("USER_LOGIN");
    in.setUserData(&ok);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&in);
    // The greeting built from the event's reply has a blank after the comma.
    EXPECT_EQ(greeting->getString(), lookupWord("WELCOME") + ", Ann");
    EXPECT_TRUE(login->isHighlighted());
    EXPECT_EQ(loginButton->getTitleText(), lookupWord("BTN_LOGOUT")) << "the button says what it does now";

    // A later screen greets from the store, without the blank.
    open();
    greeting = dynamic_cast<ui::Text*>(node("Text_Username"));
    login = dynamic_cast<ui::Widget*>(node("Button_Login"));
    loginButton = dynamic_cast<ui::Button*>(login);
    // A screen built later reads the greeting from the store, which leaves no blank after the
    // comma.
    EXPECT_EQ(greeting->getString(), lookupWord("WELCOME") + ",Ann");
    EXPECT_EQ(loginButton->getTitleText(), lookupWord("BTN_LOGOUT")) << "a later screen too";
    // While logged in, the same button asks for a logout and opens no dialog.
    ASSERT_TRUE(testkit::tapNode(login));
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(greeting->getString(), lookupWord("WELCOME") + ",Ann") << "emptied only when the logout answers";

    AccountReply failed{false, ""};
    // A failed logout reply still empties the greeting and restores the login title, and it adds
    // the server_failed notice.
    setAccountState({});
    EventCustom out("USER_LOGOUT");
    out.setUserData(&failed);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&out);
    EXPECT_EQ(greeting->getString(), "");
    EXPECT_FALSE(login->isHighlighted());
    EXPECT_EQ(loginButton->getTitleText(), lookupWord("BTN_LOGIN"));
    EXPECT_EQ(messages, std::vector<std::string>{lookupWord("TIP_TIP") + "/" + lookupWord("server_failed")});
    // No automatic login until the next program start.
    open();
    EXPECT_EQ(autoLogins.size(), 1u);
}

// ---------------------------------------------------------------- typed text

TEST(TextDialogRules, SpacingAndFontList) {
    // The rows fit percent x size / 200, cut toward zero: 50 x 360 / 200 = 90 and -25 x 125 / 200
    // = -15.625, giving -15.
    EXPECT_EQ(textSpacingFor(50, 360), 90);
    EXPECT_EQ(textSpacingFor(-25, 125), -15);
    EXPECT_EQ(textSpacingFor(0, 600), 0);
    const std::vector<std::pair<std::string, std::string>> system = {
        {"DejaVu Sans", "/fonts/DejaVuSans.ttf"},
        {"Noto Sans", "/fonts/NotoSans.otf"},          // .otf is skipped
        {"SimHei", "/fonts/simhei.ttf"},               // path holds "sim"
        {"Webdings", "/fonts/webd.ttf"},               // symbol font by name
        {"DejaVu Sans Again", "/fonts/DejaVuSans.ttf"},  // same file twice
        {"Gone", "/fonts/missing.ttf"},
        {"Liberation Sans", "/fonts/LiberationSans-Regular.ttf"},
    };
    // The existence check rejects only paths that contain "missing", so the "Gone" entry drops
    // out.
    const FontChoices c = makeFontChoices(system, [](const std::string& p) { return p.find("missing") == std::string::npos; });
    // The four bundled fonts come first, then the surviving system fonts in the order given.
    const std::vector<std::string> names = {"Yuanti", "stxingka", "hwxingwei", "stliti", "DejaVu Sans", "Liberation Sans"};
    EXPECT_EQ(c.names, names);
    ASSERT_EQ(c.files.size(), names.size());
    // A bundled font is named by a relative path, a system font by its own path.
    EXPECT_EQ(c.files[0], "fonts/Yuanti.ttf");
    EXPECT_EQ(c.files[5], "/fonts/LiberationSans-Regular.ttf");
}

class TypedTextTest : public DesignCommandsTest {
protected:
    // Gives null when the tap did not open a dialog named textDlg.
    Text3DDlg* openDialog() {
        EXPECT_TRUE(testkit::tapNode(node("PanelInput/ButtonText")));
        return dynamic_cast<Text3DDlg*>(screen->getChildByName("textDlg"));
    }
    // Leaves the field attached and sends no Enter, so the dialog reacts to each character as
    // typing.
    static void type(Text3DDlg* d, const std::string& text) {
        d->textField()->attachWithIME();
        while (!d->textField()->getString().empty()) d->textField()->deleteBackward();
        testkit::typeText(text);
    }
    // Each tap hits the world centre of the plus or minus sprite, as a finger would.
    void tapStepper(ControlStepper* s, bool plus, int times) {
        for (int i = 0; i < times; ++i) testkit::tapAt(testkit::worldCentre(plus ? s->getPlusSprite() : s->getMinusSprite()));
    }
};

TEST_F(TypedTextTest, OkNeedsSomethingBesideBlanks) {
    open();
    Text3DDlg* d = openDialog();
    ASSERT_NE(d, nullptr);
    // OK starts disabled because the field starts empty.
    EXPECT_FALSE(d->okButton()->isEnabled());
    const std::pair<const char*, bool> rows[] = {{"   ", false}, {" a ", true}, {"中", true}};
    for (const auto& [text, enabled] : rows) {
        type(d, text);
        EXPECT_EQ(d->okButton()->isEnabled(), enabled) << '"' << text << '"';
    }
    type(d, "");
    EXPECT_FALSE(d->okButton()->isEnabled());
    // Twelve characters, counted as the user sees them; the count shows where the text
    // stands and, once the limit stops typing or cuts a paste short, the limit itself.
    ASSERT_NE(d->countText(), nullptr);
    EXPECT_EQ(d->countText()->getString(), "0/12");
    type(d, "OPEN 24h");
    // The space counts: "OPEN 24h" is eight characters.
    EXPECT_EQ(d->countText()->getString(), "8/12");
    const std::string limit = lookupWordWith("TEXTDLG_LIMIT", "12") + "  12/12";
    // Thirteen characters typed, each several bytes in UTF-8; the thirteenth is refused, so the
    // limit counts characters, not bytes.
    type(d, "一二三四五六七八九十壹贰叁");
    EXPECT_EQ(d->textField()->getString(), "一二三四五六七八九十壹贰");
    EXPECT_EQ(d->countText()->getString(), limit);
    type(d, "");
    // A single insert longer than twelve characters is cut to the first twelve.
    d->textField()->insertText("QUORVEL SIGNS 2026");  // one paste
    EXPECT_EQ(d->textField()->getString(), "QUORVEL SIGN");
    EXPECT_EQ(d->countText()->getString(), limit);
    EXPECT_NE(d->countText()->getString().find("12"), std::string::npos);
    // Once under the limit again the count goes back to the plain "n/12" form.
    d->textField()->deleteBackward();
    EXPECT_EQ(d->countText()->getString(), "11/12");
}

// A font chosen in the list is kept only when the dialog closes with OK.
TEST_F(TypedTextTest, TheFontChosenWithOkIsOfferedFirstNextTime) {
    open();
    Text3DDlg* d = openDialog();
    ASSERT_NE(d, nullptr);
    ASSERT_GE(d->fontFiles().size(), 3u);
    EXPECT_EQ(d->fontList()->getCurrentIndex(), 0);
    // The selection handler is called right after selecting, so the dialog applies the choice.
    d->fontList()->selectIndex(2);
    d->onFontSelected();
    ASSERT_TRUE(testkit::tapNode(d->panel()->getChildByName("ButtonCancel")));
    d = openDialog();
    EXPECT_EQ(d->fontList()->getCurrentIndex(), 0) << "Cancel keeps the earlier choice";
    d->fontList()->selectIndex(2);
    d->onFontSelected();
    // Some text is typed so that OK is enabled.
    type(d, "A");
    ASSERT_TRUE(testkit::tapNode(d->okButton()));
    d = openDialog();
    EXPECT_EQ(d->fontList()->getCurrentIndex(), 2);
    // The reopened dialog both requests and shows the font chosen last time.
    EXPECT_EQ(d->currentRequest().fontFile, d->fontFiles()[2]);
    EXPECT_EQ(d->textField()->getFontName(), d->fontFiles()[2]);
}

// The camera distance changes with the wheel when no dialog is open; with the dialog open neither
// direction changes it.
TEST_F(TypedTextTest, TheWheelOverTheDialogDoesNotZoomTheView) {
    open();
    const float before = screen->getCameraDistance();
    testkit::mouseScroll(3.0f);
    const float zoomed = screen->getCameraDistance();
    ASSERT_NE(zoomed, before) << "the wheel zooms the view without a dialog";
    ASSERT_NE(openDialog(), nullptr);
    testkit::mouseScroll(3.0f);
    testkit::mouseScroll(-5.0f);
    EXPECT_EQ(screen->getCameraDistance(), zoomed);
}

// The size starts at 360 and steps by 5; 60 more taps stop at 600, 120 taps down stop at 120.
TEST_F(TypedTextTest, SteppersKeepTheirRanges) {
    open();
    Text3DDlg* d = openDialog();
    ASSERT_NE(d, nullptr);
    auto* sizeText = dynamic_cast<ui::Text*>(d->panel()->getChildByName("Text_Size"));
    auto* spaceText = dynamic_cast<ui::Text*>(d->panel()->getChildByName("Text_Space"));
    EXPECT_EQ(sizeText->getString(), "360");
    tapStepper(d->sizeStepper(), true, 1);
    EXPECT_EQ(sizeText->getString(), "365");
    tapStepper(d->sizeStepper(), true, 60);
    EXPECT_EQ(sizeText->getString(), "600");
    tapStepper(d->sizeStepper(), false, 120);
    EXPECT_EQ(sizeText->getString(), "120");
    // 250 taps down stop the spacing at -100 percent.
    tapStepper(d->spaceStepper(), false, 250);
    EXPECT_EQ(spaceText->getString(), "-100%");
    // Spacing follows the same rule as textSpacingFor: -100 x 120 / 200 = -60.
    EXPECT_EQ(d->currentRequest().spacing, -60);  // -100 % of half of 120
}

// A scale of 0.5 is set first, so it shows whether Cancel and OK keep or reset it.
TEST_F(TypedTextTest, OkOutlinesTheTextAndCancelChangesNothing) {
    openWithRectangle(200.0f, 50.0f);
    enter(draw("TFLength"), "100");
    ASSERT_FLOAT_EQ(screen->sizeScale(), 0.5f);
    const std::size_t before = steps();

    Text3DDlg* d = openDialog();
    ASSERT_NE(d, nullptr);
    type(d, "AB");
    ASSERT_TRUE(testkit::tapNode(d->panel()->getChildByName("ButtonCancel")));
    EXPECT_EQ(screen->getChildByName("textDlg"), nullptr);
    EXPECT_FLOAT_EQ(screen->sizeScale(), 0.5f) << "a cancelled dialog keeps the size shown";
    EXPECT_EQ(testkit::designOf(*editor).outlines.size(), 1u);
    EXPECT_EQ(steps(), before);

    d = openDialog();
    type(d, "AB");
    ASSERT_TRUE(testkit::tapNode(d->okButton()));
    Design* doc = &testkit::designOf(*editor);
    // OK replaces the rectangle with one letter group per letter, resets the scale to 1 and
    // records one step.
    EXPECT_EQ(doc->outlines.size(), 2u);
    EXPECT_FLOAT_EQ(screen->sizeScale(), 1.0f);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_TRUE(screen->isModified());
    // The bounds are read here as (min x, min y, max x, max y).
    const Vec4 b = contoursBounds(doc->contours);
    EXPECT_GT(b.z - b.x, b.w - b.y) << "two letters side by side";
    // The length field shows the new outline's width with three decimals.
    EXPECT_EQ(draw("TFLength")->getString(), StringUtils::format("%.3f", b.z - b.x));
    EXPECT_EQ(slider()->getPercent(), 50);
    EXPECT_TRUE(dynamic_cast<ui::Widget*>(node("PanelDraw/ButtonExtrude"))->isEnabled());
    EXPECT_TRUE(messages.empty());
}

// Each row reopens the screen, types into the default font and counts the letter groups the text
// gives.
TEST_F(TypedTextTest, LatinAndCjkInTheDefaultFontAndCharactersNoFontHasAreNamed) {
    const struct {
        const char* text;
        std::size_t letters;
        const char* missing;  // named in the warning; null: no warning
    } rows[] = {
        {"中文", 2, nullptr},
        {"OPEN 24h", 7, nullptr},
        // A private-use character of plane 15 is in no installed font.
        {"A\xF3\xB0\x80\x81" "B", 2, "\xF3\xB0\x80\x81"},
    };
    for (const auto& row : rows) {
        messages.clear();
        open();
        Text3DDlg* d = openDialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->currentRequest().fontFile, "fonts/Yuanti.ttf");
        type(d, row.text);
        ASSERT_TRUE(testkit::tapNode(d->okButton()));
        EXPECT_EQ(testkit::designOf(*editor).outlines.size(), row.letters) << row.text;
        if (row.missing) {
            // Warnings carry the TIP_WARNING title, unlike the TIP_TIP notices.
            EXPECT_EQ(messages, std::vector<std::string>{lookupWord("TIP_WARNING") + "/" +
                                                         lookupWordWith("TEXTDLG_NOGLYPH", row.missing)});
        } else {
            EXPECT_TRUE(messages.empty()) << row.text;
        }
        if (std::string(row.text) == "OPEN 24h") {
            // Its own letters, not one box repeated: a box would give every letter the same
            // outline, while O, P and 4 have a hole and E, N, 2 and h have none.
            std::vector<std::size_t> paths;
            for (const LetterGroup& g : testkit::designOf(*editor).outlines) paths.push_back(g.size());
            // Paths per letter: O 2, P 2, E 1, N 1, 2 1, 4 2, h 1.
            EXPECT_EQ(paths, (std::vector<std::size_t>{2, 2, 1, 1, 1, 2, 1}));
        }
    }
}

TEST_F(TypedTextTest, TextOfOnlyCharactersNoFontHasKeepsTheDesign) {
    openWithRectangle(200.0f, 50.0f);
    const OutlineSet before = testkit::designOf(*editor).outlines;
    Text3DDlg* d = openDialog();
    ASSERT_NE(d, nullptr);
    // Text that has only characters with no glyph gives no outline, so the design keeps its
    // rectangle.
    type(d, "\xF3\xB0\x80\x81");
    ASSERT_TRUE(testkit::tapNode(d->okButton()));
    EXPECT_EQ(testkit::designOf(*editor).outlines, before);
    EXPECT_EQ(messages, std::vector<std::string>{lookupWord("TIP_WARNING") + "/" +
                                                 lookupWordWith("TEXTDLG_NOGLYPH", "\xF3\xB0\x80\x81")});
}

TEST_F(TypedTextTest, AnUnusableFontKeepsTheDesignAndSaysSo) {
    openWithRectangle(200.0f, 50.0f);
    const OutlineSet before = testkit::designOf(*editor).outlines;
    TextRequest request;
    // A file with a font's extension but text content, so the font cannot be read.
    request.fontFile = dir.file("not-a-font.ttf");
    std::ofstream(request.fontFile) << "nothing";
    request.text = "AB";
    request.size = 360;
    // The request goes to the screen directly, without the dialog.
    screen->onTextEntered(request);
    EXPECT_EQ(testkit::designOf(*editor).outlines, before);
    EXPECT_EQ(messages, std::vector<std::string>{lookupWord("TIP_TIP") + "/" + lookupWord("TEXTDLG_NOFONT")});
}

// ---------------------------------------------------------------- layer colours

// Stands in for the layer-colour dialog: remembers the record it was opened with.
class FakeLayerDialog : public DialogLayer {
public:
    // Layer's init is called by qualified name, and the record and callback are stored so the test
    // can read one and answer through the other; the object is autoreleased like other created
    // nodes.
    static FakeLayerDialog* make(const LayerColorData& record, MainScene::LayerColorChosen chosen) {
        auto* d = new FakeLayerDialog();
        d->Layer::init();
        d->opened = record;
        d->chosen = std::move(chosen);
        d->autorelease();
        return d;
    }
    // Calls the callback the screen handed over, as the dialog does when a choice is confirmed.
    void choose(const LayerColorData& result) { chosen(result); }
    LayerColorData opened;
    MainScene::LayerColorChosen chosen;
};

// The first band is given top 0.4, red and extruder 1; both colours have alpha 0.5, which the
// selected-body test uses to check that bodies end up opaque.
LayerColorData twoBands() {
    LayerColorData r;
    r.layerBands.fill(1.0f, 0, Color4F(0.0f, 0.0f, 1.0f, 0.5f));
    r.layerBands.tops[0] = 0.4f;
    r.layerBands.colors[0] = Color4F(1.0f, 0.0f, 0.0f, 0.5f);
    r.layerBands.extruders[0] = 1;
    return r;
}

// The dialog opens with the total height taken from the height field, 30 here.
TEST_F(DesignCommandsTest, LayerColoursWithoutASelectionApplyToLaterBodies) {
    FakeLayerDialog* dialog = nullptr;
    services.layerColorDialog = ([&](const LayerColorData& r, MainScene::LayerColorChosen chosen) -> DialogLayer* {
        return dialog = FakeLayerDialog::make(r, std::move(chosen));
    });
    open();
    draw("TFHeight")->setString("30");
    const std::size_t before = steps();
    ASSERT_TRUE(testkit::tapNode(node("PanelDraw/ButtonLayerColor")));
    ASSERT_NE(dialog, nullptr);
    EXPECT_FLOAT_EQ(dialog->opened.totalHeight, 30.0f);
    LayerColorData chosen = twoBands();
    chosen.totalHeight = 30.0f;
    dialog->choose(chosen);
    EXPECT_FLOAT_EQ(screen->bodyParams().partColours.layerBands.tops[0], 0.4f);
    EXPECT_FLOAT_EQ(testkit::designOf(*editor).layerColorData.layerBands.tops[0], 0.4f);
    EXPECT_FLOAT_EQ(testkit::designOf(*editor).layerColorData.totalHeight, 30.0f);
    // With nothing selected the choice is kept for later bodies and in the design, but no undo
    // step is recorded.
    EXPECT_EQ(steps(), before);
}

// With a body selected the dialog opens with the body's height, 42.5 here, and the choice is one
// undoable change.
TEST_F(DesignCommandsTest, LayerColoursOfTheSelectedBodyAreOneUndoStep) {
    FakeLayerDialog* dialog = nullptr;
    services.layerColorDialog = ([&](const LayerColorData& r, MainScene::LayerColorChosen chosen) -> DialogLayer* {
        return dialog = FakeLayerDialog::make(r, std::move(chosen));
    });
    open();
    ModelItem& item = addSelectedBox(Vec3(0, 0, 0), Vec3(30.0f, 20.0f, 42.5f));
    const LayerBands old = item.layerBands;
    // The body's state before the colours, as the build would have recorded it.
    editor->startFrom(editor->design());
    const std::size_t before = steps();
    screen->openLayerColorDialog(nullptr);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FLOAT_EQ(dialog->opened.totalHeight, 42.5f);
    dialog->choose(twoBands());
    ModelItem& now = testkit::designOf(*editor).models[0];
    EXPECT_FLOAT_EQ(now.layerBands.tops[0], 0.4f);
    EXPECT_EQ(now.layerBands.extruders[0], 1);
    EXPECT_FLOAT_EQ(now.layerBands.colors[0].r, 1.0f);
    // The chosen alpha was 0.5; the stored colour has alpha 1.
    EXPECT_FLOAT_EQ(now.layerBands.colors[0].a, 1.0f) << "bodies are drawn opaque";
    EXPECT_EQ(steps(), before + 1);
    screen->undo(nullptr);
    const ModelItem& undone = testkit::designOf(*editor).models[0];
    // Every band is compared after the undo, not only the one that was changed.
    for (int i = 0; i < kLayerBandCount; ++i) {
        EXPECT_FLOAT_EQ(undone.layerBands.tops[i], old.tops[i]) << i;
        EXPECT_EQ(undone.layerBands.extruders[i], old.extruders[i]) << i;
    }
}

// On a fresh screen with nothing selected, opening the dialog gives only this notice; the factory
// here returns null.
TEST_F(DesignCommandsTest, ABodyWithoutHeightCannotBeColoured) {
    services.layerColorDialog = ([](const LayerColorData&, MainScene::LayerColorChosen) -> DialogLayer* { return nullptr; });
    open();
    screen->openLayerColorDialog(nullptr);
    EXPECT_EQ(messages, std::vector<std::string>{lookupWord("TIP_TIP") + "/" + lookupWord("LAYERDLG_NOHEIGHT")});
}

// ---------------------------------------------------------------- More panel, export, About

TEST_F(DesignCommandsTest, MorePanelSlidesInOnceAndHides) {
    open();
    Node* more = node("PanelMore");
    const Vec2 closed = more->getPosition();
    ASSERT_TRUE(testkit::tapNode(node("BtnMore")));
    EXPECT_TRUE(more->isVisible());
    testkit::stepFrames(10);
    const Vec2 halfway = more->getPosition();
    screen->showMorePanel(nullptr);  // a second press while it slides
    testkit::stepFrames(1);
    // The x position keeps falling after the second press, so the panel is still moving the same
    // way.
    EXPECT_LT(more->getPosition().x, halfway.x) << "the first slide goes on";
    testkit::stepFrames(40);
    const Size visible = Director::getInstance()->getVisibleSize();
    // After the slide the panel rests at the right edge, 80 below the top.
    EXPECT_EQ(more->getPosition(), Vec2(visible.width, visible.height - 80.0f));
    ASSERT_TRUE(testkit::tapNode(node("PanelMore/BtnHelp")));
    EXPECT_TRUE(node("PanelMore/Panel_lan")->isVisible());
    ASSERT_TRUE(testkit::tapNode(node("PanelMore/BtnAbout")));
    // About puts the panel back at the closed position and hides the language panel that Help had
    // shown.
    EXPECT_EQ(more->getPosition(), closed);
    EXPECT_FALSE(node("PanelMore/Panel_lan")->isVisible());
}

// Only a lowercase ".stl" ending counts; ".STL" gets a second extension, and a name that is just
// "stl" has no point and gets one too.
TEST(StlExportName, AppendsTheExtensionOnlyWhenMissing) {
    const std::pair<const char*, const char*> rows[] = {
        {"/tmp/plate", "/tmp/plate.stl"}, {"/tmp/plate.stl", "/tmp/plate.stl"}, {"/tmp/plate.STL", "/tmp/plate.STL.stl"},
        {"/tmp/stl", "/tmp/stl.stl"}};
    for (const auto& [in, out] : rows) EXPECT_EQ(stlExportPath(in), out) << in;
}

TEST_F(DesignCommandsTest, ExportWritesTheBodiesAndReportsAFailure) {
    open();
    addSelectedBox(Vec3(0, 0, 0), Vec3(10, 10, 10));
    // With or without the extension chosen, the file must end up as plate.stl only, starting with
    // "solid"; it is removed before the next round.
    for (const char* name : {"plate", "plate.stl"}) {
        fileDialogs->chooseNext(dir.file(name));
        screen->exportStl(node("PanelMore/BtnExport"));
        std::ifstream in(dir.file("plate.stl"));
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_EQ(ss.str().rfind("solid", 0), 0u) << name;
        EXPECT_FALSE(std::filesystem::exists(dir.file("plate.stl.stl"))) << name;
        std::filesystem::remove(dir.file("plate.stl"));
    }
    EXPECT_TRUE(messages.empty());
    // A file where the folder should be: nothing can be written there.
    std::ofstream(dir.file("blocker")) << "x";
    fileDialogs->chooseNext(dir.file("blocker/plate"));
    screen->exportStl(nullptr);
    EXPECT_EQ(messages, std::vector<std::string>{lookupWord("TIP_TIP") + "/" + lookupWord("TIP_EXPORTFAIL")});
    // A cancelled file dialog writes nothing and adds no notice.
    fileDialogs->cancelNext();
    screen->exportStl(nullptr);
    EXPECT_EQ(messages.size(), 1u);
}

// The dialog appears only when some body has outlines, and it enables just the sets the body has.
TEST_F(DesignCommandsTest, OutlineExportOffersTheSetsTheLettersHaveAndWritesThePlot) {
    open();
    // No letter yet: the button does nothing.
    screen->showOutlineExportDialog(nullptr);
    EXPECT_EQ(screen->getChildByName("outlineDlg"), nullptr);

    ModelItem& item = addSelectedBox(Vec3(0, 0, 0), Vec3(20, 10, 5));
    screen->showOutlineExportDialog(nullptr);
    EXPECT_EQ(screen->getChildByName("outlineDlg"), nullptr) << "a body without outlines offers nothing";

    // With top and bottom outlines set, the second and fourth of the four set boxes are enabled.
    item.topOutline = {{{0, 0}, {20, 0}, {20, 10}, {0, 10}}};
    item.bottomOutline = item.topOutline;
    screen->showOutlineExportDialog(nullptr);
    auto* dlg = dynamic_cast<OutlineExportSetting*>(screen->getChildByName("outlineDlg"));
    ASSERT_NE(dlg, nullptr);
    const bool offered[4] = {false, true, false, true};
    for (int i = 0; i < 4; ++i) {
        auto* box = dynamic_cast<ui::CheckBox*>(testkit::findNode(OutlineExportSetting::kSetBoxNames[i], dlg->getLayoutRoot()));
        ASSERT_NE(box, nullptr) << i;
        EXPECT_EQ(box->isEnabled(), offered[i]) << i;
    }

    OutlineExportOptions options;
    options.up2 = true;
    fileDialogs->chooseNext(dir.file("plates"));
    screen->onOutlineExportChosen(options);
    std::ifstream in(dir.file("plates.plt"));
    std::stringstream plot;
    plot << in.rdbuf();
    // The plot must hold pen-up and pen-down commands; "plates" gets ".plt" once.
    EXPECT_NE(plot.str().find("PU"), std::string::npos);
    EXPECT_NE(plot.str().find("PD"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("plates.plt.plt")));
    EXPECT_EQ(messages, std::vector<std::string>{lookupWord("TIP_TIP") + "/" + lookupWord("TIP_SAVESUC")});

    // A folder that cannot hold the file: the failure is shown, not a success.
    messages.clear();
    // The blocker file makes the folder impossible, so a failure notice replaces the success
    // notice.
    std::ofstream(dir.file("blocker")) << "x";
    fileDialogs->chooseNext(dir.file("blocker/plates.plt"));
    screen->onOutlineExportChosen(options);
    EXPECT_EQ(messages, std::vector<std::string>{lookupWord("TIP_TIP") + "/" + lookupWord("TIP_EXPORTFAIL")});
}

// ---------------------------------------------------------------- language and hand-over

TEST_F(DesignCommandsTest, LanguageSwitchRebuildsTheScreenKeepingTheDesign) {
    // The design factory builds the new screen over the same editor, which is what keeps the
    // design through the rebuild.
    Navigator::Screens screens;
    screens.design = [this] { return static_cast<Node*>(MainScene::create(*editor, services)); };
    Navigator::program().setScreens(screens);
    UserDefault::getInstance()->setIntegerForKey("LANGUAGE", 0);
    // Stored login and nickname let the rebuilt screen greet from the store.
    UserDefault::getInstance()->setBoolForKey("UserLogin", true);
    UserDefault::getInstance()->setStringForKey("NickName", "Ann");
    open();
    draw("TFHeight")->setString("42");
    // Commits the typed height as leaving the field would, so 42 is part of the screen's state.
    screen->paramsPanel().commitField(*draw("TFHeight"));
    putRectangleOutline(20.0f, 10.0f);
    screen->mirrorOutlines(nullptr);
    const std::string name = screen->projectName();

    // Choosing the language already in use keeps the same screen running.
    screen->switchLanguage(node("PanelMore/Panel_lan/BtnLanEn"));  // the current one
    testkit::stepFrames(1);
    EXPECT_EQ(Director::getInstance()->getRunningScene()->getChildByName("mainScene"), screen);

    // Another language is stored as 1 and the screen is rebuilt through the start screen.
    screen->switchLanguage(node("PanelMore/Panel_lan/BtnLanCh"));
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("LANGUAGE", -1), 1);
    // Through the start screen to a new design screen.
    MainScene* rebuilt = nullptr;
    // Up to 400 frames of 0.1 seconds each are stepped until a design screen named mainScene runs.
    for (int i = 0; i < 400 && !rebuilt; ++i) {
        testkit::stepFrames(1, 0.1f);
        rebuilt = dynamic_cast<MainScene*>(Director::getInstance()->getRunningScene()->getChildByName("mainScene"));
    }
    ASSERT_NE(rebuilt, nullptr);
    screen = rebuilt;
    // Height, modified flag and project name survive; titles and greeting now come from language
    // 1, the greeting built from the store without a blank.
    EXPECT_EQ(draw("TFHeight")->getString(), "42.0");
    EXPECT_TRUE(rebuilt->isModified());
    EXPECT_EQ(rebuilt->projectName(), name);
    EXPECT_EQ(dynamic_cast<ui::Button*>(node("PanelDraw/ButtonExtrude"))->getTitleText(), "生成3D");
    EXPECT_EQ(dynamic_cast<ui::Text*>(node("Text_Username"))->getString(), "欢迎,Ann");
}

// The print factory is counted so the test sees the print screen built exactly once.
TEST_F(DesignCommandsTest, PrintHandOverKeepsTheDocumentsItems) {
    int made = 0;
    Navigator::Screens screens;
    screens.print = [&] {
        ++made;
        Node* n = Node::create();
        n->setName("printScreen");
        return n;
    };
    Navigator::program().setScreens(screens);
    open();
    addSelectedBox(Vec3(0, 0, 0), Vec3(10, 10, 10));
    // One recorded step, so the editor holds unsaved work.
    screen->recordUndoStep();  // a drag moved it
    // PanelDarw2 is the button's path as the layout names it.
    ASSERT_TRUE(testkit::tapNode(node("PanelDarw2/BtnPrint")));
    EXPECT_EQ(made, 1);
    // The draw node gives up its models at the hand-over while the design keeps its one body.
    EXPECT_TRUE(screen->getModelDrawNode()->getChildren().empty());
    EXPECT_EQ(testkit::designOf(*editor).models.size(), 1u);
    EXPECT_TRUE(editor->hasUnsavedWork());
    testkit::stepFrames(40);  // past the flip
    Scene* running = Director::getInstance()->getRunningScene();
    EXPECT_NE(running->getChildByName("printScreen"), nullptr);
    EXPECT_EQ(testkit::designOf(*editor).models.size(), 1u);
}

// With no print factory set, a placeholder screen appears whose back button returns to a design
// screen.
TEST_F(DesignCommandsTest, WithoutAPrintScreenAPlaceholderLeadsBack) {
    Navigator::Screens screens;
    screens.design = [this] { return static_cast<Node*>(MainScene::create(*editor, services)); };
    Navigator::program().setScreens(screens);
    open();
    addSelectedBox(Vec3(0, 0, 0), Vec3(10, 10, 10));
    screen->gotoPrintScene(nullptr);
    testkit::stepFrames(40);
    Scene* running = Director::getInstance()->getRunningScene();
    Node* placeholder = running->getChildByName("printPlaceholder");
    ASSERT_NE(placeholder, nullptr);
    ASSERT_TRUE(testkit::tapNode(placeholder->getChildByName("ButtonBack")));
    testkit::stepFrames(2);
    auto* back = dynamic_cast<MainScene*>(Director::getInstance()->getRunningScene()->getChildByName("mainScene"));
    ASSERT_NE(back, nullptr);
    // The rebuilt screen draws the body again, found by the model's id.
    EXPECT_NE(back->getModelDrawNode()->getModelSprite(testkit::designOf(*editor).models[0].id), nullptr);
}

// The update dialog is made only when the shared flag is true, once per ready state, even if the
// event fires twice.
TEST_F(DesignCommandsTest, UpdateDialogShowsOnceWhenReady) {
    int made = 0;
    Navigator::Screens screens;
    screens.updateDialog = [&] {
        ++made;
        return Node::create();
    };
    Navigator::program().setScreens(screens);
    // The flag is shared between the test and the screen, so setting it here is seen there.
    services.updateReady = std::make_shared<std::atomic<bool>>(false);
    open();
    EXPECT_EQ(made, 0);
    *services.updateReady = true;
    EventCustom ready("EVENT_UPDATEREADY");
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&ready);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&ready);
    EXPECT_EQ(made, 1);
    *services.updateReady = true;  // became ready while no screen ran
    // A screen opened while the flag is already true shows the dialog at once.
    open();
    EXPECT_EQ(made, 2);
}

}  // namespace
}  // namespace qv

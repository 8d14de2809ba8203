// The outline export settings dialog, driven through its named widgets with taps and typed
// characters, and its result written through the save dialog and the plotter writer.
#include "shell/ui/outline_export_setting.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "builders/model_item.h"
#include "document/design.h"
#include "platform/event/ime_dispatcher.h"
#include "platform/file_utils.h"
#include "platform/ui/ui.h"
#include "shell/ui/outline_export_file.h"
#include "shell/word_table.h"
#include "testkit/mesh_shapes.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

// Opens the dialog in a fresh running scene for every case; the owner receives whatever OK hands
// over.
class OutlineExportDialog : public testkit::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        open();
    }
    // A fresh scene with the dialog centred in it, as the design screen shows it.
    void open() {
        // Detaching the keyboard stops a text field from an earlier case receiving the keys typed
        // now.
        IMEDispatcher::getInstance()->detachAll();
        // The owner is reset because open() runs again for each case.
        owner.calls = 0;
        owner.last = OutlineExportOptions();
        scene = Scene::create();
        testkit::runScene(scene);
        dialog = OutlineExportSetting::create();
        // If the dialog cannot be made, widget() returns null for every name, so later taps fail
        // their assertion.
        if (!dialog) return;
        const Size visible = Director::getInstance()->getVisibleSize();
        const Size size = dialog->getContentSize();
        dialog->setPosition(Vec2((visible.width - size.width) / 2, (visible.height - size.height) / 2));
        dialog->setName("outlineDlg");
        dialog->setOnChosen([this](const OutlineExportOptions& options) { owner.onChosen(options); });
        scene->addChild(dialog);
        // One frame with a zero time step runs the new scene without advancing anything timed.
        testkit::stepFrames(1, 0.0f);
    }
    void TearDown() override {
        IMEDispatcher::getInstance()->detachAll();
        SceneTest::TearDown();
    }
    Node* widget(const char* name) { return dialog ? dialog->getLayoutRoot()->getChildByName(name) : nullptr; }
    ui::Button* ok() { return dynamic_cast<ui::Button*>(widget("ButtonOK")); }
    void tap(const char* name) { ASSERT_TRUE(testkit::tapNode(widget(name))) << name; }
    // The dialog closes by leaving the scene, so it is open only while a child named "outlineDlg"
    // remains.
    bool dialogOpen() { return scene->getChildByName("outlineDlg") != nullptr; }

    // Counts OK calls and keeps the last options; "then", when set, runs inside the OK handler
    // with those options, which lets a test write the file from there.
    struct Owner : Ref {
        int calls = 0;
        OutlineExportOptions last;
        std::function<void(const OutlineExportOptions&)> then;
        void onChosen(const OutlineExportOptions& options) {
            ++calls;
            last = options;
            if (then) then(last);
        }
    };

    Scene* scene = nullptr;
    OutlineExportSetting* dialog = nullptr;
    Owner owner;
};

// OK is enabled only while at least one of the four set boxes is ticked: Up1, Down2, Up1 leaves
// Down2 ticked, while Down1 and Down2 each tapped twice leave none.
TEST_F(OutlineExportDialog, OkIsEnabledExactlyWhileASetIsTicked) {
    const struct {
        std::vector<const char*> taps;
        bool okEnabled;
    } cases[] = {
        {{}, false},
        {{"CheckBox_Up2"}, true},
        {{"CheckBox_Up2", "CheckBox_Up2"}, false},
        {{"CheckBox_Up1", "CheckBox_Down2", "CheckBox_Up1"}, true},
        {{"CheckBox_Down1", "CheckBox_Down2", "CheckBox_Down1", "CheckBox_Down2"}, false},
    };
    for (const auto& c : cases) {
        // Each box is cleared and then passed to onSetCheckBox, so the OK state follows the
        // cleared boxes before the case's taps.
        for (const char* name : OutlineExportSetting::kSetBoxNames) {
            auto* box = dynamic_cast<ui::CheckBox*>(widget(name));
            box->setSelected(false);
            dialog->onSetCheckBox(box);
        }
        for (const char* t : c.taps) tap(t);
        EXPECT_EQ(ok()->isEnabled(), c.okEnabled) << c.taps.size();
    }
}

// The scale is the typed percentage over 100, negative for inward and positive for outward: "2"
// inward gives −0.02, "1.5" outward gives 0.015, and "7" is capped at 5 for −0.05.
TEST_F(OutlineExportDialog, OkHandsOverTheChosenSetsAndTheSignedPercentage) {
    const struct {
        const char* name;
        bool up2Available;
        std::vector<const char*> taps;
        const char* typed;  // into "TextField_Scale" after clearing it; null: leave "0.0"
        bool outward;
        OutlineExportOptions expected;
    } cases[] = {
        {"defaults: shrink by 0", true, {"CheckBox_Up1"}, nullptr, false, {true, false, false, false, -0.0f}},
        {"2 % inward", true, {"CheckBox_Up1", "CheckBox_Down2"}, "2", false, {true, false, false, true, -0.02f}},
        {"1.5 % outward", true, {"CheckBox_Up2"}, "1.5", true, {false, true, false, false, 0.015f}},
        // What is no plain number is refused whole, never read from its digits: the value
        // before comes back.
        {"letters are refused", true, {"CheckBox_Up2"}, "a1b", true, {false, true, false, false, 0.0f}},
        {"a decimal comma is refused", true, {"CheckBox_Up2"}, "1,5", true, {false, true, false, false, 0.0f}},
        {"an exponent is refused", true, {"CheckBox_Up2"}, "2e0", true, {false, true, false, false, 0.0f}},
        {"above the range: 5 %", true, {"CheckBox_Down1"}, "7", false, {false, false, true, false, -0.05f}},
        {"left empty reads 0", true, {"CheckBox_Down1"}, "", true, {false, false, true, false, 0.0f}},
        {"an unavailable set passes false", false, {"CheckBox_Up2", "CheckBox_Up1"}, nullptr, false,
         {true, false, false, false, 0.0f}},
    };
    for (const auto& c : cases) {
        open();
        // With Up2 unavailable, tapping it changes nothing, so only Up1 is passed on.
        if (!c.up2Available) dialog->setAvailableSets(true, false, true, true);
        for (const char* t : c.taps) tap(t);
        if (c.outward) tap("ButtonDir");
        if (c.typed) {
            tap("TextField_Scale");  // attaches the keyboard to the field
            // Three backspaces erase the field's initial "0.0".
            for (int i = 0; i < 3; ++i) testkit::typeKey(KeyCode::KEY_BACKSPACE);
            testkit::typeText(c.typed);
        }
        // OK calls the owner once and closes the dialog.
        tap("ButtonOK");
        EXPECT_EQ(owner.calls, 1) << c.name;
        EXPECT_EQ(owner.last.up1, c.expected.up1) << c.name;
        EXPECT_EQ(owner.last.up2, c.expected.up2) << c.name;
        EXPECT_EQ(owner.last.down1, c.expected.down1) << c.name;
        EXPECT_EQ(owner.last.down2, c.expected.down2) << c.name;
        EXPECT_FLOAT_EQ(owner.last.scale, c.expected.scale) << c.name;
        EXPECT_FALSE(dialogOpen()) << c.name;
    }
}

// A set none of the letters has is not only greyed out: the line under its pair of boxes
// says why, and the line stays empty while both sets of the pair can be chosen.
TEST_F(OutlineExportDialog, UnavailableSetsSayWhy) {
    // The language-0 word table is loaded so lookupWord returns real text to compare against.
    WordTable::loadWordTable(WordTable::wordFileForLanguage(0));
    const struct {
        bool up1, up2, down1, down2;
        const char* upWhy;    // word key, or null for an empty line
        const char* downWhy;
    } cases[] = {
        {true, true, true, true, nullptr, nullptr},
        {true, false, true, true, "OUTLINE_NOTOPOUT", nullptr},  // fillet tops
        {false, false, true, true, "OUTLINE_NOTOP", nullptr},    // board tops
        {true, true, false, false, nullptr, "OUTLINE_NOBOTTOM"},  // board bottoms
    };
    for (const auto& c : cases) {
        open();
        dialog->setAvailableSets(c.up1, c.up2, c.down1, c.down2);
        auto line = [&](const char* name) { return dynamic_cast<ui::Text*>(widget(name))->getString(); };
        // Each pair of boxes has its own line, showing the reason for its unavailable set or
        // nothing.
        EXPECT_EQ(line("Text_UpTip"), c.upWhy ? lookupWord(c.upWhy) : std::string()) << c.up1 << c.up2;
        EXPECT_EQ(line("Text_DownTip"), c.downWhy ? lookupWord(c.downWhy) : std::string()) << c.down1 << c.down2;
        EXPECT_EQ(line("Text_UpTip").empty(), c.upWhy == nullptr);
        const bool available[4] = {c.up1, c.up2, c.down1, c.down2};
        for (int i = 0; i < 4; ++i) {
            auto* box = dynamic_cast<ui::CheckBox*>(widget(OutlineExportSetting::kSetBoxNames[i]));
            EXPECT_EQ(box->isEnabled(), available[i]) << i;
            EXPECT_EQ(box->isBright(), available[i]) << i << ": a box that cannot be chosen looks faded";
        }
    }
    // The word table is reset so later tests do not see it loaded.
    WordTable::reset();
}

TEST_F(OutlineExportDialog, DirectionFieldImageAndCancel) {
    auto* dir = dynamic_cast<ui::Button*>(widget("ButtonDir"));
    // The direction button shows "-" for inward (the default) and "+" for outward.
    EXPECT_EQ(dir->getTitleText(), "-");
    tap("ButtonDir");
    EXPECT_EQ(dir->getTitleText(), "+");
    EXPECT_FALSE(dialog->isInward());
    tap("ButtonDir");
    EXPECT_EQ(dir->getTitleText(), "-");

    auto* field = dynamic_cast<ui::TextField*>(widget("TextField_Scale"));
    auto* background = dynamic_cast<ui::ImageView*>(widget("ImageTextPlatBg"));
    EXPECT_EQ(field->getString(), "0.0");
    tap("TextField_Scale");
    // The field's background shows the highlighted image while the keyboard is attached, and the
    // plain one after it is detached.
    EXPECT_EQ(background->getTextureFile(), "input2_h.png");
    IMEDispatcher::getInstance()->detachAll();
    EXPECT_EQ(background->getTextureFile(), "input2.png");

    tap("CheckBox_Up1");
    // Cancel closes the dialog without calling the owner, even with a box ticked.
    tap("ButtonCancel");
    EXPECT_EQ(owner.calls, 0);
    EXPECT_FALSE(dialogOpen());
}

// OK through to the file: the owner asks for the file and the writer fills it.
TEST_F(OutlineExportDialog, ChosenSetsReachThePlotterFile) {
    testkit::TempDir dir;
    ModelItem item;
    item.mainMesh = testkit::makeBox(Vec3(0, 0, 0), Vec3(10, 10, 10));
    item.topInnerOutline = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    item.bottomOutline = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    std::vector<ModelItem> models = {item};

    ScriptedFileDialogs files;
    // The chosen name "face plate" has no extension, so the file is written as "face plate.plt".
    files.chooseNext(dir.file("face plate"));
    bool written = false;
    // The export runs from inside the OK handler with no message sink.
    owner.then = [&](const OutlineExportOptions& o) { written = exportOutlinesWithSaveDialog(o, models, files, nullptr); };
    tap("CheckBox_Up1");
    tap("ButtonOK");

    ASSERT_TRUE(written);
    std::ifstream in(dir.file("face plate.plt"));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Pen 1 traces the 10 mm square as 400 plotter units a side, which is 40 units per mm: one
    // pen-up move to the start, then four pen-down moves that close the square.
    EXPECT_EQ(text,
              "IN;\nPA;\nSP1;\nPU0,0;\n"
              "PU0 0;\nPD400 0;\nPD400 400;\nPD0 400;\nPD0 0;\n"
              "PU0, 0;\nPA;\nSP0;\n");
}

}  // namespace
}  // namespace qv

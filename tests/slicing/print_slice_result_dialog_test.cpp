// The slicing-result dialog driven through its named widgets: the run's progress and
// result rows, the buttons it hands to its owner, and the export of the printer package.
#include "slicing/ui/print_slice_result_dlg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/file_utils.h"
#include "platform/text/label.h"
#include "platform/ui/ui.h"
#include "platform/user_default.h"
#include "shell/file_dialogs.h"
#include "shell/ui/message_dlg.h"
#include "shell/word_table.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

// Fixture giving each test a fresh scene and dialog, a settings file inside its own temporary
// folder, and scripted file dialogs that record every request and answer as told.
class SliceResultDialog : public testkit::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // The settings path is saved and pointed into the temporary folder, so the package
        // password written by the export tests lands there; TearDown restores it.
        saved = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        auto scripted = std::make_unique<ScriptedFileDialogs>();
        dialogs = scripted.get();
        FileDialogs::setInstance(std::move(scripted));
        open();
    }
    // Builds a new scene and dialog and installs a new scripted file-dialog object, so requests()
    // counts only what happened since this call; ExportFailureKinds calls it once per case.
    void open() {
        auto scripted = std::make_unique<ScriptedFileDialogs>();
        // Non-owning pointer: FileDialogs owns the scripted instance until TearDown clears it.
        dialogs = scripted.get();
        FileDialogs::setInstance(std::move(scripted));
        scene = Scene::create();
        testkit::runScene(scene);
        dlg = PrintSliceResultDlg::create("", Size(1920, 1080));
        ASSERT_NE(dlg, nullptr);
        dlg->setCallback(&owner, &Owner::onButton);
        // Each slider move the dialog reports is recorded so tests can check the percent it passed
        // on.
        dlg->sliderCallback = [this](Node*, int percent) { sliderPercents.push_back(percent); };
        scene->addChild(dlg);
        // One frame is stepped before any test inspects the widgets.
        testkit::stepFrames(1, 0.0f);
    }
    void TearDown() override {
        // The file-dialog instance is cleared before the scene teardown, and the settings path is
        // restored only after it.
        FileDialogs::setInstance(nullptr);
        SceneTest::TearDown();
        UserDefault::getInstance()->setFilePath(saved);
    }
    // Every widget lookup goes through the "PanelResult" child of the layout root; a missing panel
    // would crash the helpers below.
    Node* panel() { return dlg->getLayoutRoot()->getChildByName("PanelResult"); }
    ui::Button* button(const char* name) { return panel()->getChildByName<ui::Button*>(name); }
    std::string label(int tag) {
        // A tag that is absent or not a Label yields "<missing>", so the test fails on the
        // comparison instead of crashing.
        auto* l = dynamic_cast<Label*>(panel()->getChildByTag(tag));
        return l ? l->getString() : "<missing>";
    }
    bool markShown() { return panel()->getChildByTag(SliceResultTag::kFinishedMark)->isVisible(); }
    // committed is set to 1 because only committed tasks start a run; the name row shows
    // gcodeFileName, e.g. "Task01" gives "Task01.g".
    static PrintTask task(const char* name, const char* suffix) {
        PrintTask t;
        t.name = name;
        t.suffix = suffix;
        t.gcodeFileName = std::string(name) + ".g";
        t.committed = 1;
        return t;
    }
    // A finished run whose package exists, ready to export.
    void finishedRun() {
        dlg->resetResultView({task("B", "07")});
        dlg->setPackagePath(dir.file("B_07.gx"));
        // One G-code line is written to the package, so export has a real file to pack and the
        // encryption test can read that line back.
        std::ofstream(dlg->packagePath()) << "G1 X1 Y1\n";
        dlg->setSliceProgress(1.0f);
        // The export button is enabled by hand, since the dialog is built with it disabled.
        button("ButtonExportGcode")->setEnabled(true);
    }
    std::string messageText() {
        // Returns "" when no "exportMessage" dialog is open and "?" when one is open but has no
        // TextContent text, so "no message" and "unreadable message" stay apart.
        auto* box = dynamic_cast<MessageDlg*>(dlg->getChildByName("exportMessage"));
        if (!box) return "";
        auto* text = box->getLayoutRoot()->getChildByName<ui::Text*>("TextContent");
        return text ? text->getString() : "?";
    }

    // Derives from Ref so it can be a callback target; it keeps answers in arrival order for exact
    // comparison.
    struct Owner : Ref {
        std::vector<DialogAnswer> answers;
        void onButton(DialogAnswer answer) { answers.push_back(answer); }
    };

    testkit::TempDir dir;
    std::string saved;
    ScriptedFileDialogs* dialogs = nullptr;
    Scene* scene = nullptr;
    PrintSliceResultDlg* dlg = nullptr;
    Owner owner;
    std::vector<int> sliderPercents;
};

TEST_F(SliceResultDialog, BuiltWithItsTagsAndStates) {
    EXPECT_FALSE(button("ButtonSend")->isEnabled());
    EXPECT_FALSE(button("ButtonExportGcode")->isEnabled());
    EXPECT_TRUE(button("ButtonPreview")->isEnabled());
    EXPECT_EQ(dialogAnswerOf(button("ButtonSend")), DialogAnswer::Send);
    EXPECT_EQ(dialogAnswerOf(button("ButtonCancel")), DialogAnswer::Cancel);
    EXPECT_EQ(dialogAnswerOf(button("ButtonExportGcode")), DialogAnswer::Export);
    EXPECT_EQ(dialogAnswerOf(button("ButtonPreview")), DialogAnswer::Preview);
    auto* gauge = dynamic_cast<ControlPotentiometer*>(panel()->getChildByTag(SliceResultTag::kGauge));
    ASSERT_NE(gauge, nullptr);
    EXPECT_FLOAT_EQ(gauge->getMaximumValue(), 1.0f);
    EXPECT_FALSE(gauge->isEnabled());
    // No estimate before there is one.
    EXPECT_EQ(label(SliceResultTag::kTimeLabel), PrintSliceResultDlg::kNoEstimate);
    EXPECT_EQ(label(SliceResultTag::kFilamentLabel), PrintSliceResultDlg::kNoEstimate);
    EXPECT_FALSE(dlg->getLayoutRoot()->getChildByName("SliderLayer")->isVisible());
    EXPECT_FALSE(markShown());
}

// Resetting with no committed task leaves the name and time rows as they were and only reports
// progress 1.0, so a later Cancel does not take a stale run for a finished one.
TEST_F(SliceResultDialog, ARunStartsAtZeroSoCancelCannotTakeItForFinished) {
    dlg->resetResultView({task("Task01", "07")});
    EXPECT_FLOAT_EQ(dlg->getProgress(), 0.0f);
    EXPECT_EQ(label(SliceResultTag::kNameLabel), "Task01.g");
    // A new run has no package to export until its result names one.
    EXPECT_EQ(dlg->packagePath(), "");
    // 30 minutes is shown as "0.50" hours; the loop below expects that text to survive both idle
    // resets.
    dlg->showSliceResult(30, 2);
    // Without a committed task nothing runs: only the slider is hidden, the rows stay.
    PrintTask idle = task("Task02", "08");
    idle.committed = 0;
    // Two idle cases: an empty task list and a list whose only task is uncommitted.
    for (const auto& tasks : {std::vector<PrintTask>{}, std::vector<PrintTask>{idle}}) {
        dlg->resetResultView(tasks);
        EXPECT_FLOAT_EQ(dlg->getProgress(), 1.0f);
        EXPECT_EQ(label(SliceResultTag::kNameLabel), "Task01.g");
        EXPECT_EQ(label(SliceResultTag::kTimeLabel), "0.50 " + lookupWord("STR_HOUR"));
    }
}

TEST_F(SliceResultDialog, ProgressAndResultRows) {
    dlg->resetResultView({task("Task01", "01")});
    // The dial carries its percentage; 100 only with the finished mark, which replaces it.
    auto* percent = dynamic_cast<Label*>(panel()->getChildByTag(SliceResultTag::kPercentLabel));
    ASSERT_NE(percent, nullptr);
    EXPECT_EQ(percent->getString(), "0 %");
    EXPECT_EQ(label(SliceResultTag::kTimeLabel), PrintSliceResultDlg::kNoEstimate);
    const struct {
        float progress;
        bool mark;
        const char* percent;
    } marks[] = {{0.5f, false, "50 %"}, {0.9989f, false, "99 %"}, {0.999f, true, "100 %"}, {-0.2f, false, "0 %"}};
    for (const auto& m : marks) {
        dlg->resetResultView({task("Task01", "01")});
        dlg->setSliceProgress(m.progress);
        EXPECT_EQ(markShown(), m.mark) << m.progress;
        EXPECT_FLOAT_EQ(dlg->getProgress(), m.progress);
        EXPECT_EQ(percent->getString(), m.percent) << m.progress;
        // While the mark is shown it replaces the percent label, so the label is hidden exactly
        // when the mark is visible.
        EXPECT_EQ(percent->isVisible(), !m.mark) << m.progress;
    }
    const struct {
        float minutes, metres;
        const char *hours, *metresText;
    } rows[] = {{90, 12.344f, "1.50 ", "12.34 "}, {61, 0.456f, "1.02 ", "0.46 "}, {0, 0, "0.00 ", "0.00 "}};
    for (const auto& r : rows) {
        dlg->showSliceResult(r.minutes, r.metres);
        EXPECT_EQ(label(SliceResultTag::kTimeLabel), r.hours + lookupWord("STR_HOUR"));
        EXPECT_EQ(label(SliceResultTag::kFilamentLabel), r.metresText + lookupWord("STR_METER"));
    }
    dlg->setTipText("Slicing", Color4B(200, 0, 0, 255));
    EXPECT_EQ(dlg->tipText(), "Slicing");
}

// A failed run reaches its end too, but never with the finished mark beside its red
// reason: whether the failure's tip comes before or after the final progress, and also
// when the failure came as a tip while the run was going. A plain tip keeps the mark, and
// the next run starts without the failure's tone.
TEST_F(SliceResultDialog, AFailureNeverShowsTheFinishedMark) {
    const struct {
        const char* what;
        bool tipFirst;
        SliceTipTone tone;
        bool mark;
    } cases[] = {
        {"failure, tip then progress", true, SliceTipTone::Failure, false},
        {"failure, progress then tip", false, SliceTipTone::Failure, false},
        {"remark, tip then progress", true, SliceTipTone::Plain, true},
        {"remark, progress then tip", false, SliceTipTone::Plain, true},
    };
    // Each case starts with a reset, and the tip is set either before or after progress reaches
    // 1.0, so both orders are checked.
    for (const auto& c : cases) {
        dlg->resetResultView({task("Task01", "01")});
        dlg->setSliceProgress(0.4f);
        if (c.tipFirst) dlg->setSliceTip("tip", c.tone);
        dlg->setSliceProgress(1.0f);
        if (!c.tipFirst) dlg->setSliceTip("tip", c.tone);
        EXPECT_EQ(markShown(), c.mark) << c.what;
        EXPECT_EQ(dlg->finishedMarkShown(), c.mark) << c.what;
        // A later remark (the send's progress line) does not bring the mark back.
        dlg->setSliceTip("later", SliceTipTone::Plain);
        dlg->setSliceProgress(1.0f);
        EXPECT_EQ(markShown(), c.mark) << c.what << ", after a later remark";
    }
    // A failure reported while the run goes, then the end.
    dlg->resetResultView({task("Task01", "01")});
    dlg->setSliceTip(lookupWord("SLICING_WHY_VOLUME"), SliceTipTone::Failure);
    dlg->setSliceProgress(1.0f);
    EXPECT_FALSE(markShown());
    // The next run is judged on its own.
    dlg->resetResultView({task("Task01", "02")});
    dlg->setSliceProgress(1.0f);
    EXPECT_TRUE(markShown());
}

TEST_F(SliceResultDialog, ButtonsGoToTheOwnerAndPreviewTogglesTheSlider) {
    Node* slider = dlg->getLayoutRoot()->getChildByName("SliderLayer");
    // Send is enabled by hand because the dialog is built with it disabled, and a disabled button
    // would not answer.
    button("ButtonSend")->setEnabled(true);
    for (const char* name : {"ButtonPreview", "ButtonPreview", "ButtonSend", "ButtonCancel"}) {
        ASSERT_TRUE(testkit::tapNode(button(name))) << name;
        if (std::string(name) == "ButtonPreview" && owner.answers.size() == 1) {
            EXPECT_TRUE(slider->isVisible());
        }
    }
    EXPECT_EQ(owner.answers, (std::vector<DialogAnswer>{DialogAnswer::Preview, DialogAnswer::Preview,
                                                         DialogAnswer::Send, DialogAnswer::Cancel}));
    EXPECT_FALSE(slider->isVisible());
    // None of the four answers removes the dialog: the scene still has exactly one child.
    EXPECT_EQ(scene->getChildren().size(), 1u);  // the dialog stays
    // The slider is shown again so that a tap on it can report a percent; the test accepts any
    // value from 40 to 60.
    ASSERT_TRUE(testkit::tapNode(button("ButtonPreview")));
    ASSERT_TRUE(testkit::tapNode(slider));
    ASSERT_FALSE(sliderPercents.empty());
    EXPECT_GE(sliderPercents.back(), 40);
    EXPECT_LE(sliderPercents.back(), 60);
}

TEST_F(SliceResultDialog, TheLayerSliderNamesTheLayerItShows) {
    auto* slider = dynamic_cast<ui::Slider*>(dlg->getLayoutRoot()->getChildByName("SliderLayer"));
    auto* layer = dynamic_cast<Label*>(dlg->getLayoutRoot()->getChildByTag(SliceResultTag::kLayerLabel));
    ASSERT_NE(layer, nullptr);
    dlg->setLayerCount(240);
    // The layer count can be set while the slider is hidden, and the layer label stays hidden with
    // it.
    EXPECT_FALSE(layer->isVisible()) << "hidden with the slider";
    ASSERT_TRUE(testkit::tapNode(button("ButtonPreview")));
    ASSERT_TRUE(slider->isVisible());
    EXPECT_TRUE(layer->isVisible());
    // When the slider is opened it starts on the last layer: "240 of 240".
    EXPECT_EQ(layer->getString(), lookupWordFilled("PRINT_LAYER_OF", {"240", "240"}));
    ASSERT_TRUE(testkit::tapNode(slider));
    // After the tap, the slider's percent is used directly as the shown layer number.
    EXPECT_EQ(layer->getString(), lookupWordFilled("PRINT_LAYER_OF", {std::to_string(slider->getPercent()), "240"}));
    EXPECT_NE(slider->getPercent(), 240);
    ASSERT_TRUE(testkit::tapNode(button("ButtonPreview")));
    EXPECT_FALSE(layer->isVisible());
}

TEST_F(SliceResultDialog, ExportName) {
    const struct {
        const char *chosen, *target;
    } cases[] = {{"/t/print1", "/t/print1.gvz"},
                 {"/t/print1.gvz", "/t/print1.gvz"},
                 {"/t/print1.GVZ", "/t/print1.GVZ"},
                 {"/t/x.gvz.bak", "/t/x.gvz.bak.gvz"},
                 {"/t/a.gvz.d/b", "/t/a.gvz.d/b.gvz"}};
    for (const auto& c : cases) EXPECT_EQ(PrintSliceResultDlg::packageFileName(c.chosen), c.target);
}

TEST_F(SliceResultDialog, ExportWritesAnEncryptedPackageOnlyThePasswordOpens) {
    // A dummy password for this test only.
    UserDefault::getInstance()->setStringForKey(PrintSliceResultDlg::kPackagePasswordKey, "test-only-7f3a");
    finishedRun();
    dialogs->chooseNext(dir.file("print1"));
    ASSERT_TRUE(testkit::tapNode(button("ButtonExportGcode")));
    ASSERT_EQ(dialogs->requests().size(), 1u);
    // The suggested name is the task name "B" with ".gvz", and the one filter allows only "*.gvz".
    EXPECT_EQ(dialogs->requests()[0].suggestedName, "B.gvz");
    EXPECT_EQ(dialogs->requests()[0].filters[0].patterns, std::vector<std::string>{"*.gvz"});
    EXPECT_EQ(messageText(), lookupWord("TIP_SAVESUC"));
    // Export stays enabled after a successful save, so the package can be exported again.
    EXPECT_TRUE(button("ButtonExportGcode")->isEnabled());
    const std::string package = dir.file("print1.gvz");
    ASSERT_TRUE(std::filesystem::exists(package));
    const std::string out = dir.file("out");
    std::filesystem::create_directories(out);
    const std::string unzip = "unzip -qq -o -d '" + out + "' ";
    // The system unzip must refuse the archive under a wrong password and extract it under the
    // stored one, giving back the package's file "B_07.gx".
    EXPECT_NE(std::system((unzip + "-P wrong '" + package + "' >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system((unzip + "-P test-only-7f3a '" + package + "'").c_str()), 0);
    std::ifstream in(out + "/B_07.gx");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "G1 X1 Y1");
}

TEST_F(SliceResultDialog, ExportFailureKinds) {
    const struct {
        const char* name;
        bool password;
        bool package;
        // Selects the scripted answer for the one save request: pick the path, cancel, or fail as
        // if no dialog program were available.
        int answer;  // 0 choose, 1 cancel, 2 no dialog program
        std::string chosen;
        const char* messageWord;  // null: no message
        bool exportEnabledAfter;
        int dialogRequests;
    } cases[] = {
        {"no package", true, false, 0, "p1", nullptr, true, 0},
        {"no password", false, true, 0, "p2", "TIP_PACKAGE_NOKEY", false, 0},
        {"cancelled", true, true, 1, "", nullptr, true, 1},
        {"no dialog program", true, true, 2, "", "FILEDLG_NOTOOL", true, 1},
        {"folder missing", true, true, 0, "missing/p3", "TIP_SAVEFAIL", true, 1},
    };
    for (const auto& c : cases) {
        // A fresh dialog and scripted dialog object per case, so earlier cases' requests and
        // messages do not carry over.
        open();
        // The key is deleted first so a password from an earlier case cannot leak into a case
        // without one.
        UserDefault::getInstance()->deleteValueForKey(PrintSliceResultDlg::kPackagePasswordKey);
        if (c.password) UserDefault::getInstance()->setStringForKey(PrintSliceResultDlg::kPackagePasswordKey, "dummy");
        finishedRun();
        // Deleting the package file models a finished run whose package is gone: export then shows
        // no message and opens no dialog.
        if (!c.package) std::filesystem::remove(dlg->packagePath());
        if (c.answer == 0) dialogs->chooseNext(dir.file(c.chosen));
        if (c.answer == 1) dialogs->cancelNext();
        if (c.answer == 2) dialogs->failNext("zenity is missing");
        dlg->exportGcodePackage();
        EXPECT_EQ(messageText(), c.messageWord ? lookupWord(c.messageWord) : "") << c.name;
        EXPECT_EQ(button("ButtonExportGcode")->isEnabled(), c.exportEnabledAfter) << c.name;
        EXPECT_EQ(static_cast<int>(dialogs->requests().size()), c.dialogRequests) << c.name;
        // No case may leave a package at the chosen path; for the cases with an empty choice this
        // checks the bare ".gvz" name in the folder.
        EXPECT_FALSE(std::filesystem::exists(dir.file(c.chosen) + ".gvz")) << c.name;
    }
}

}  // namespace
}  // namespace qv

// The print screen drawn under Xvfb with a line of letters laid out on the bed, in English
// and Chinese; the frames are saved for a person to look at.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "builders/model3d_base.h"
#include "document/design_editor.h"
#include "document/loaders/text_outliner.h"
#include "gl_kit.h"
#include "platform/application.h"
#include "platform/file_utils.h"
#include "platform/user_default.h"
#include "print/print_back_ground.h"
#include "print/print_scene.h"
#include "print/tree_list_view.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/word_table.h"
#include "platform/ui/button.h"
#include "platform/ui/text.h"
#include "shell/ui/dialog_layer.h"
#include "shell/ui/message_dlg.h"
#include "slicing/ui/print_para_setting_dlg.h"
#include "slicing/ui/print_slice_result_dlg.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"
#include "testkit/fixture_block.h"

namespace qv {
namespace {

using namespace glkit;

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class PrintScreenShots : public GlTest {
protected:
    // The design the print screen is handed and the session it was opened in.
    Design design;
    DesignSession session;

protected:
    void SetUp() override {
        GlTest::SetUp();
        _savedSettings = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        _savedWritable = FileUtils::getInstance()->getWritablePath();
        FileUtils::getInstance()->setWritablePath(dir.path());
    }
    void TearDown() override {
        Director::getInstance()->getOpenGLView()->setDesignResolutionSize(kViewWidth, kViewHeight,
                                                                         ResolutionPolicy::FIXED_HEIGHT);
        WordTable::reset();
        Application::setLocaleOverride(std::nullopt);
        FileUtils::getInstance()->setWritablePath(_savedWritable);
        UserDefault::getInstance()->setFilePath(_savedSettings);
        GlTest::TearDown();
    }
    // "QUORVEL" built as plain letter bodies about 60 mm tall into the design document.
    bool buildLetters(const char* names = "QUORVEL") {
        TextOutliner outliner;
        OutlineSet set;
        if (!outliner.buildTextOutlines({kFont, names, 170, 0}, set)) return false;
        BodyParams params = qv::testkit::fixtureBlock();
        params.wallWidth = 1.2f;
        params.letterHeight = 20.0f;
        std::vector<ModelItem> models;
        buildLetterModels(set, models, params);
        ModelItemList& doc = design.models;
        const std::size_t count = std::string(names).size();
        for (std::size_t i = 0; i < models.size() && i < count; ++i) {
            ModelItem& m = models[i];
            m.id = static_cast<int>(i);
            m.name = std::string(1, names[i]);
            m.color = Color4B(0, 133, 210, 255);
            m.layerBands.fill(1.0f, 0, Color4F(0.0f, 0.52f, 0.82f, 1.0f));
            doc.push_back(m);
        }
        return doc.size() == count;
    }
    struct Language {
        const char* locale;
        int language;
        const char* suffix;
    };
    static constexpr Language kLanguages[] = {{"en_US.UTF-8", 0, "en"}, {"zh_CN.UTF-8", 1, "zh"}};
    // The letters built, the language chosen, and a print screen of them running at full
    // size; null when the letters could not be built.
    PrintScene* showPrintScreen(const Language& l, const char* letters = "QUORVEL") {
        design = Design();
        if (!buildLetters(letters)) return nullptr;
        Application::setLocaleOverride(std::string(l.locale));
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", l.language);
        WordTable::loadWordTable(WordTable::wordFileForLanguage(l.language));
        Director::getInstance()->getOpenGLView()->setDesignResolutionSize(1920, 1080, ResolutionPolicy::FIXED_HEIGHT);
        Scene* scene = Scene::create();
        PrintScene* s = PrintScene::create(design, session);
        if (!s) return nullptr;
        scene->addChild(s);
        testkit::runScene(scene);
        return s;
    }
    testkit::TempDir dir;

private:
    std::string _savedSettings;
    std::string _savedWritable;
};

TEST_F(PrintScreenShots, LettersOnTheBedInEnglishAndChinese) {
    if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "DejaVu Sans Bold is not installed (fonts-dejavu-core)";
    for (const Language& l : kLanguages) {
        PrintScene* s = showPrintScreen(l);
        ASSERT_NE(s, nullptr);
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

// After a send to a 230 x 150 printer: the two notices of the send one at a time, in the
// order they came; the letters left out of it laid on the bed; and a letter ticked again on
// the bed or named in a notice, in English and Chinese.
TEST_F(PrintScreenShots, ALetterTickedAgainAfterASendLiesOnTheBed) {
    if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "DejaVu Sans Bold is not installed (fonts-dejavu-core)";
    // The program's own message box.
    BaseScene::setMessageBoxFactory(
        [](const std::string& title, const std::string& text) -> Node* { return MessageDlg::create(title, text); });
    for (const Language& l : kLanguages) {
        SCOPED_TRACE(l.suffix);
        PrintScene* s = showPrintScreen(l, "QUOR");
        ASSERT_NE(s, nullptr);
        const auto text = [](Node* notice) {
            auto* box = dynamic_cast<MessageDlg*>(notice);
            auto* label = box ? dynamic_cast<ui::Text*>(box->getLayoutRoot()->getChildByName("TextContent")) : nullptr;
            return label ? label->getString() : std::string();
        };
        const auto closeNotice = [&] {
            auto* box = dynamic_cast<MessageDlg*>(s->shownNotice());
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(testkit::tapNode(box->getLayoutRoot()->getChildByName("ButtonOK")));
            testkit::stepFrames(2);
        };
        // Every letter of the task on the bed, or named in the notice on screen.
        const auto expectOnTheBedOrNamed = [&] {
            for (int i : s->bodiesOffBed(s->currentTask().modelIndices)) {
                EXPECT_NE(text(s->shownNotice()).find(s->models()[static_cast<std::size_t>(i)].name), std::string::npos)
                    << s->models()[static_cast<std::size_t>(i)].name << " lies off the bed unsaid";
            }
        };

        // The printer list chose a 230 x 150 printer: not every letter fits, and the notice
        // names those that do not.
        cloud::Printer printer;
        printer.name = "Front";
        printer.printerType = cloud::kPreferredPrinterType;
        printer.volumeX = 230;
        printer.volumeY = 150;
        printer.volumeZ = 140;
        printer.extruderWidthValue = 60;
        printer.extruderLengthValue = 50;
        s->cloud().printers() = {printer};
        s->cloud().printer() = printer;
        s->cloud().setSelectedPrinter(1);
        s->resizePlatform("230X150X140");
        testkit::stepFrames(2);
        const std::vector<int> off = s->bodiesOffBed(s->currentTask().modelIndices);
        ASSERT_FALSE(off.empty());
        expectOnTheBedOrNamed();
        saveFrame(renderFrame(), std::string("print_bed_names_off_") + l.suffix);
        ASSERT_NO_FATAL_FAILURE(closeNotice());

        // Those off the bed unticked; the others sent, as the upload's answer does it: its
        // notice, the task completed, then the notice of the print the printer starts.
        for (int i : off) ASSERT_TRUE(testkit::tapNode(s->modelTree()->rowCheckBox(i + 1)));
        testkit::stepFrames(1);
        const std::vector<std::int32_t> sent = s->currentTask().modelIndices;
        ASSERT_FALSE(sent.empty());
        s->commitCurrentTask();
        s->showMessage(lookupWord("TIP_TIP"), lookupWord("JOB_SEND_SUC"));
        s->completeSentTask();
        s->showMessage(lookupWord("TIP_TIP"), lookupWord("PRINT_START"));
        testkit::stepFrames(2);
        EXPECT_EQ(text(s->shownNotice()), lookupWord("JOB_SEND_SUC"));
        saveFrame(renderFrame(), std::string("print_sent_first_notice_") + l.suffix);
        ASSERT_NO_FATAL_FAILURE(closeNotice());
        EXPECT_EQ(text(s->shownNotice()), lookupWord("PRINT_START"));
        saveFrame(renderFrame(), std::string("print_sent_second_notice_") + l.suffix);
        ASSERT_NO_FATAL_FAILURE(closeNotice());

        // The letters left out are the next task, on the bed where they fit.
        EXPECT_EQ(s->currentTask().modelIndices.size(), off.size());
        expectOnTheBedOrNamed();
        saveFrame(renderFrame(), std::string("print_after_send_") + l.suffix);
        while (s->shownNotice()) ASSERT_NO_FATAL_FAILURE(closeNotice());

        // A sent letter ticked again.
        ASSERT_TRUE(testkit::tapNode(s->modelTree()->rowCheckBox(sent.front() + 1)));
        testkit::stepFrames(2);
        EXPECT_EQ(s->currentTask().modelIndices.size(), off.size() + 1);
        expectOnTheBedOrNamed();
        saveFrame(renderFrame(), std::string("print_ticked_again_") + l.suffix);
        while (s->shownNotice()) ASSERT_NO_FATAL_FAILURE(closeNotice());

        // Unticking the letters that came before it leaves it room: it lies on the bed.
        for (int i : off) ASSERT_TRUE(testkit::tapNode(s->modelTree()->rowCheckBox(i + 1)));
        testkit::stepFrames(2);
        ASSERT_EQ(s->currentTask().modelIndices, std::vector<std::int32_t>{sent.front()});
        EXPECT_TRUE(s->bodiesOffBed(s->currentTask().modelIndices).empty());
        EXPECT_FALSE(s->bed()->isOverrun());
        saveFrame(renderFrame(), std::string("print_ticked_again_alone_") + l.suffix);
        Director::getInstance()->replaceScene(Scene::create());
        testkit::stepFrames(2);
    }
    BaseScene::setMessageBoxFactory(nullptr);
}

// A slice whose purge the bed has no room to keep at its distance from the letters: the
// result dialog on the print screen says so with both distances, in English and Chinese,
// wrapped inside its panel clear of the buttons, and the result can still be sent; with a
// brim, that the distances are measured from the letters and their brims. The slicer is a
// stand-in that prints the real slicer's warning line.
TEST_F(PrintScreenShots, APurgeNearerThanAskedIsToldAfterSlicing) {
    if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "DejaVu Sans Bold is not installed (fonts-dejavu-core)";
    const struct {
        const char* from;  // the slicer's words after "mm"
        const char* word;
        const char* frame;
    } warnings[] = {{"from the bodies", "SLICING_PURGE_NEAR", "print_purge_near_"},
                    {"from the bodies and their brims", "SLICING_PURGE_NEAR_BRIM", "print_purge_near_brims_"}};
    for (const auto& w : warnings) {
        for (const Language& l : kLanguages) {
            SCOPED_TRACE(std::string(l.suffix) + " " + w.from);
            const std::string slicer = dir.write(
                "stand-in-slicer.sh",
                std::string("#!/bin/sh\nwhile [ \"$1\" != \"-G\" ]; do shift; done\n"
                            "printf ';layer:0.3\\nG1 X0 Y0 Z0.3 F1200\\nG1 X10 Y0 E1\\nG1 X10 Y10 E2\\n' > \"$2\"\n"
                            "echo progress:1\n"
                            "echo 'warning: purge kept 0.4 of 10 mm ") +
                    w.from + " (the bed has no room for more): laid at X 1 Y 2'\n");
            ::chmod(slicer.c_str(), 0755);
            UserDefault::getInstance()->setStringForKey("SlicerPath", slicer);
            PrintScene* s = showPrintScreen(l, "QVL");
            ASSERT_NE(s, nullptr);
            s->onPrintClicked(nullptr);
            if (auto* warning = dynamic_cast<DialogLayer*>(s->getChildByName("printWarning"))) {
                Node* ok = Node::create();
                ok->setTag(dialogTag(DialogAnswer::Ok));
                warning->onDialogButton(ok);
            }
            auto* params = dynamic_cast<PrintParaSettingDlg*>(s->getChildByName("printParaDialog"));
            ASSERT_NE(params, nullptr);
            Node* ok = Node::create();
            ok->setTag(PrintParaTag::kOk);
            params->onDialogButton(ok);
            ASSERT_NE(s->slicingJob(), nullptr);
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!s->slicingJob()->finished() && std::chrono::steady_clock::now() < until) {
                testkit::stepFrames(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            testkit::stepFrames(3);
            const std::string said = lookupWordFilled(w.word, {"0.4", "10"});
            EXPECT_EQ(s->resultDialog()->tipText(), said);
            EXPECT_NE(said.find("0.4"), std::string::npos);
            Node* panel = s->resultDialog()->getLayoutRoot()->getChildByName("PanelResult");
            ASSERT_NE(panel, nullptr);
            auto* send = dynamic_cast<ui::Widget*>(panel->getChildByName("ButtonSend"));
            ASSERT_NE(send, nullptr);
            EXPECT_TRUE(send->isEnabled()) << "the job still prints";
            const Label* tip = nullptr;
            for (Node* child : panel->getChildren())
                if (auto* t = dynamic_cast<const Label*>(child); t && t->getString() == said) tip = t;
            ASSERT_NE(tip, nullptr);
            const Rect box = tip->getBoundingBox();
            EXPECT_GE(box.getMinX(), 0.0f);
            EXPECT_LE(box.getMaxX(), panel->getContentSize().width);
            EXPECT_GT(box.getMinY(), send->getBoundingBox().getMaxY()) << "clear of the buttons";
            EXPECT_LT(box.getMaxY(), panel->getChildByName("LoadingBar_Process")->getBoundingBox().getMinY())
                << "clear of the progress bar";
            saveFrame(renderFrame(), std::string(w.frame) + l.suffix);
            Node* cancel = Node::create();
            cancel->setTag(SliceResultTag::kCancel);
            s->resultDialog()->onDialogButton(cancel);
            Director::getInstance()->replaceScene(Scene::create());
            testkit::stepFrames(2);
        }
    }
}

// From the print button through the parameter dialog to a real slice with the engine, the
// progress, the estimates and the preview with its layer slider, and the job's files.
TEST_F(PrintScreenShots, PrintButtonToSlicedPreview) {
    const std::string slicer = std::string(QV_BINARY_DIR) + "/qvslicer";
    if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "DejaVu Sans Bold is not installed (fonts-dejavu-core)";
    if (!std::filesystem::exists(slicer)) GTEST_SKIP() << "qvslicer is not built (target qvslicer)";
    UserDefault::getInstance()->setStringForKey("SlicerPath", slicer);
    ASSERT_TRUE(buildLetters("QVL"));
    session.designName = "shop sign";
    Application::setLocaleOverride(std::string("en_US.UTF-8"));
    WordTable::loadWordTable(WordTable::wordFileForLanguage(0));
    Director::getInstance()->getOpenGLView()->setDesignResolutionSize(1920, 1080, ResolutionPolicy::FIXED_HEIGHT);
    Scene* scene = Scene::create();
    PrintScene* s = PrintScene::create(design, session);
    ASSERT_NE(s, nullptr);
    scene->addChild(s);
    testkit::runScene(scene);

    s->onPrintClicked(nullptr);
    if (auto* warning = dynamic_cast<DialogLayer*>(s->getChildByName("printWarning"))) {
        Node* ok = Node::create();
        ok->setTag(dialogTag(DialogAnswer::Ok));
        warning->onDialogButton(ok);
    }
    auto* params = dynamic_cast<PrintParaSettingDlg*>(s->getChildByName("printParaDialog"));
    ASSERT_NE(params, nullptr);
    testkit::stepFrames(1);
    saveFrame(renderFrame(), "print_flow_parameters_en");
    Node* ok = Node::create();
    ok->setTag(PrintParaTag::kOk);
    params->onDialogButton(ok);
    ASSERT_NE(s->slicingJob(), nullptr);
    ASSERT_NE(s->resultDialog(), nullptr);
    const std::string base = s->taskQueue().front().baseName();
    const std::string typed = s->printParams().fileName;

    bool sawRunning = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (!(s->slicingJob()->finished() && s->previewModel()) && std::chrono::steady_clock::now() < until) {
        testkit::stepFrames(1);
        const float p = s->resultDialog()->getProgress();
        if (p > 0.0f && p < 1.0f && !sawRunning) {
            sawRunning = true;
            saveFrame(renderFrame(), "print_flow_slicing_en");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (s->slicingJob()->finished() && !s->previewModel() && !s->resultDialog()->tipText().empty()) break;
    }
    testkit::stepFrames(2);
    ASSERT_NE(s->previewModel(), nullptr) << "tip: " << s->resultDialog()->tipText();
    const PrintTask& task = s->taskQueue().front();
    EXPECT_GT(task.estimatedTime, 0.0f);
    EXPECT_GT(task.filamentTotal, 0.0f);
    for (const std::string& name : {base + ".g", base + ".gx", typed + ".gzip", std::string("config-fdm.cfg")}) {
        EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << name;
    }
    EXPECT_FALSE(s->gcodePreviewNode()->getChildren().empty());
    EXPECT_TRUE(s->isBusy()) << "the result dialog is open";
    saveFrame(renderFrame(), "print_flow_result_en");
    Node* panel = s->resultDialog()->getLayoutRoot()->getChildByName("PanelResult");
    ASSERT_NE(panel, nullptr);
    auto* preview = dynamic_cast<ui::Widget*>(panel->getChildByName("ButtonPreview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isEnabled());
    s->resultDialog()->onDialogButton(preview);
    testkit::stepFrames(1);
    EXPECT_TRUE(s->gcodePreviewNode()->isVisible());
    EXPECT_FALSE(s->getModelDrawNode()->isVisible());
    saveFrame(renderFrame(), "print_flow_preview_en");

    // Closing the result dialog frees the screen again.
    Node* cancel = Node::create();
    cancel->setTag(SliceResultTag::kCancel);
    s->resultDialog()->onDialogButton(cancel);
    EXPECT_FALSE(s->isBusy());
    Director::getInstance()->replaceScene(Scene::create());
    testkit::stepFrames(2);
}

}  // namespace
}  // namespace qv

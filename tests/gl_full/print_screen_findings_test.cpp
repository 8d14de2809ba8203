// The print screen as a person meets it after login, drawn for real in English and Korean
// and saved under gl_frames/ for a person to look at: the letters laid out again on the
// printer's smaller bed with the notice naming the ones that do not fit, the slicing-result
// dialog in the middle of a run, the cloud panel after a pause and after a cancel, the
// off-bed warning, the parameter dialog after a refused value, the model tree after a split,
// and lay-on-face pointing at the face that will go down.
#include <gtest/gtest.h>

#include <filesystem>

#include "builders/model3d_base.h"
#include "document/design_editor.h"
#include "document/loaders/text_outliner.h"
#include "gl_kit.h"
#include "platform/event/ime_dispatcher.h"
#include "platform/file_utils.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/ui.h"
#include "platform/user_default.h"
#include "print/cloud/job_upload.h"
#include "print/cloud/printer_info.h"
#include "print/cloud/user_login.h"
#include "print/print_back_ground.h"
#include "print/print_scene.h"
#include "print/tree_list_view.h"
#include "shell/ui/dialog_layer.h"
#include "shell/ui/message_dlg.h"
#include "shell/view3d/draw_node3d.h"
#include "shell/word_table.h"
#include "slicing/ui/print_para_setting_dlg.h"
#include "slicing/ui/print_slice_result_dlg.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"
#include "testkit/view3d_scene.h"
#include "testkit/fixture_block.h"

namespace qv {
namespace {

using namespace glkit;

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

std::string printers(const char* jobStatus, const char* status, const char* firstStatus) {
    return std::string(R"({"ErrorCode":200,"PrinterList":[
 {"RegistrationCode":"QV0001","PrinterName":"Front","Measure":"230x150x140","PrinterType":"QUORVEL1",
  "PrinterStatus":")") + status + R"(","JobID":"J1","JobStatus":")" + jobStatus +
           R"(","GcodeName":"open24h-sign-front-window.gx","JobsCount":1,"CurTemps":[208,25],"TargetTemps":[210,0],
  "PlatformCurTemp":58,"PlatformTargetTemp":60,"PrintProgress":0.25,"EstimateTime":120,"FirstJobID":"J1",
  "FirstJobStatus":")" + firstStatus + R"("},
 {"RegistrationCode":"TV0003","PrinterName":"Old one","Measure":"300x250x200","PrinterType":"TOVAN",
  "PrinterStatus":"offline","JobsCount":0}]})";
}

std::string jobs(const char* status) {
    return std::string(R"({"ErrorCode":200,"JobList":[
 {"JobID":"J1","ModelName":"open24h-sign-front-window.gx","JobStatus":")") + status + R"(","EstimateTime":120},
 {"JobID":"J3","ModelName":"招牌字.gx","JobStatus":"completed","EstimateTime":90}]})";
}

class PrintFindingsShots : public GlTest {
protected:
    // The design the print screen is handed and the session it was opened in.
    Design design;
    DesignSession session;

protected:
    void SetUp() override {
        GlTest::SetUp();
        saved = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        savedWritable = FileUtils::getInstance()->getWritablePath();
        FileUtils::getInstance()->setWritablePath(dir.path());
        Director::getInstance()->getOpenGLView()->setDesignResolutionSize(1920, 1080, ResolutionPolicy::FIXED_HEIGHT);
        // The program's own message box, as its wiring installs it.
        BaseScene::setMessageBoxFactory([](const std::string& title, const std::string& text) -> Node* {
            return MessageDlg::create(title, text);
        });
    }
    void TearDown() override {
        IMEDispatcher::getInstance()->detachAll();
        Director::getInstance()->replaceScene(Scene::create());
        testkit::stepFrames(2, 0.0f);
        BaseScene::setMessageBoxFactory(nullptr);
        Director::getInstance()->getOpenGLView()->setDesignResolutionSize(kViewWidth, kViewHeight,
                                                                         ResolutionPolicy::FIXED_HEIGHT);
        FileUtils::getInstance()->setWritablePath(savedWritable);
        UserDefault::getInstance()->setFilePath(saved);
        WordTable::reset();
        GlTest::TearDown();
    }
    void setLanguage(int language) {
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", language);
        WordTable::reset();
    }
    // Typed text built as plain letter bodies into the design, named as the design names them.
    bool buildText(const char* text, int size = 110) {
        TextOutliner outliner;
        OutlineSet set;
        if (!outliner.buildTextOutlines({kFont, text, size, 0}, set)) return false;
        BodyParams params = qv::testkit::fixtureBlock();
        params.wallWidth = 1.2f;
        params.letterHeight = 12.0f;
        std::vector<ModelItem> models;
        buildLetterModels(set, models, params);
        ModelItemList& doc = design.models;
        for (std::size_t i = 0; i < models.size(); ++i) {
            ModelItem& m = models[i];
            m.id = static_cast<int>(i);
            m.name = lookupWord("STR_MODE_NAME") + std::to_string(i);
            m.color = Color4B(0, 133, 210, 255);
            m.layerBands.fill(1.0f, 0, Color4F(0.0f, 0.52f, 0.82f, 1.0f));
            doc.push_back(m);
        }
        return !models.empty();
    }
    PrintScene* openScreen() {
        Scene* scene = Scene::create();
        PrintScene* s = PrintScene::create(design, session);
        EXPECT_NE(s, nullptr);
        scene->addChild(s);
        testkit::runScene(scene);
        testkit::stepFrames(2, 0.0f);
        return s;
    }
    // As after a login and the first printer list.
    static void logIn(PrintScene* s, const std::string& list) {
        cloud::LoginEventData login{true, "Ann"};
        EventCustom event(cloud::kUserLoginEvent);
        event.setUserData(&login);
        s->cloud().onUserLogin(&event);
        UserDefault::getInstance()->setBoolForKey(cloud::kUserLoginKey, false);  // no poll in a test
        ASSERT_TRUE(s->cloud().updatePrintListView(*cloud::parsePrinterList(cloud::judgeReply(200, list).root())));
    }
    static MessageDlg* message(PrintScene* s) {
        for (Node* c : s->getChildren())
            if (auto* m = dynamic_cast<MessageDlg*>(c)) return m;
        return nullptr;
    }
    static void closeMessages(PrintScene* s) {
        while (MessageDlg* m = message(s)) m->removeFromParentAndCleanup(true);
    }
    testkit::TempDir dir;
    std::string saved, savedWritable;
};

const struct {
    int language;
    const char* suffix;
} kLanguages[] = {{0, "en"}, {3, "ko"}};

TEST_F(PrintFindingsShots, AfterLoginTheLettersAreLaidOutOnTheSmallerBed) {
    if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "DejaVu Sans Bold is not installed (fonts-dejavu-core)";
    for (const auto& l : kLanguages) {
        setLanguage(l.language);
        design = Design();
        session = DesignSession();
        ASSERT_TRUE(buildText("QUORVELSIGNS2026", 170));
        PrintScene* s = openScreen();
        logIn(s, printers("printing", "busy", "printing"));
        testkit::stepFrames(1, 0.0f);
        EXPECT_EQ(s->bed()->bedBox()._max.x, 115.0f);
        EXPECT_NE(message(s), nullptr) << "the letters that do not fit are named";
        saveFrame(renderFrame(), std::string("findings_login_bed_notice_") + l.suffix);
        closeMessages(s);
        testkit::stepFrames(1, 0.0f);
        saveFrame(renderFrame(), std::string("findings_login_bed_") + l.suffix);

        // The cloud panel with the job list open, after a pause and after a cancel.
        s->cloud().jobListView()->setVisible(true);
        ASSERT_TRUE(s->cloud().updatePrintListView(*cloud::parsePrinterList(
            cloud::judgeReply(200, printers("paused", "busy", "paused")).root())));
        ASSERT_TRUE(s->cloud().updateJobListView(*cloud::parseJobList(cloud::judgeReply(200, jobs("paused")).root()), -1));
        testkit::stepFrames(1, 0.0f);
        saveFrame(renderFrame(), std::string("findings_cloud_paused_") + l.suffix);
        ASSERT_TRUE(s->cloud().updatePrintListView(*cloud::parsePrinterList(
            cloud::judgeReply(200, printers("", "ready", "canceled")).root())));
        ASSERT_TRUE(s->cloud().updateJobListView(*cloud::parseJobList(cloud::judgeReply(200, jobs("canceled")).root()), -1));
        testkit::stepFrames(1, 0.0f);
        saveFrame(renderFrame(), std::string("findings_cloud_canceled_") + l.suffix);

        // The slicing-result dialog while the slicer works.
        auto* result = PrintSliceResultDlg::create("", Director::getInstance()->getVisibleSize());
        ASSERT_NE(result, nullptr);
        s->addChild(result, 100);
        PrintTask task;
        task.name = "Task00";
        task.gcodeFileName = "shop-sign42.g";
        task.committed = 1;
        result->resetResultView({task});
        result->setSliceProgress(0.42f);
        result->setTipText(lookupWord("PRINT_SLICE"), Color4B(66, 66, 66, 255));
        testkit::stepFrames(1, 0.0f);
        saveFrame(renderFrame(), std::string("findings_slicing_") + l.suffix);
        result->setSliceProgress(1.0f);
        result->showSliceResult(95, 3.21f);
        result->setLayerCount(48);
        Node* preview = result->getLayoutRoot()->getChildByName("PanelResult")->getChildByName("ButtonPreview");
        result->onDialogButton(preview);
        testkit::stepFrames(1, 0.0f);
        saveFrame(renderFrame(), std::string("findings_sliced_layers_") + l.suffix);
        result->removeFromParentAndCleanup(true);
    }
}

// The notice of an upload the service could not store (its disk full), in English and
// Chinese: its own sentence, in the dialog's tip and the message box, and nothing of the
// transfer after it.
TEST_F(PrintFindingsShots, AnUploadTheServiceCouldNotStoreIsToldInItsWords) {
    for (const auto& l : {kLanguages[0], decltype(kLanguages[0]){1, "zh"}}) {
        setLanguage(l.language);
        design = Design();
        session = DesignSession();
        PrintScene* s = openScreen();
        const cloud::UploadVerdict verdict = cloud::judgeUpload(
            cloud::judgeReply(507, R"({"ErrorCode":507,"Message":"server_save_failed"})"), "HTTP status 507");
        EXPECT_EQ(verdict.text, lookupWord("server_save_failed")) << l.suffix;
        auto* result = PrintSliceResultDlg::create("", Director::getInstance()->getVisibleSize());
        ASSERT_NE(result, nullptr);
        s->addChild(result, 100);
        PrintTask task;
        task.name = "Task00";
        task.gcodeFileName = "shop-sign42.g";
        task.committed = 1;
        result->resetResultView({task});
        result->setSliceProgress(1.0f);
        result->showSliceResult(95, 3.21f);
        result->setTipText(verdict.text, Color4B(200, 40, 40, 255));
        s->showMessage(lookupWord("TIP_TIP"), verdict.text);  // as the screen tells the person
        testkit::stepFrames(1, 0.0f);
        ASSERT_NE(message(s), nullptr);
        saveFrame(renderFrame(), std::string("findings_upload_refused_") + l.suffix);
        closeMessages(s);
        result->removeFromParentAndCleanup(true);
    }
}

TEST_F(PrintFindingsShots, WarningParametersSplitAndLayOnFace) {
    if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "DejaVu Sans Bold is not installed (fonts-dejavu-core)";
    for (const auto& l : kLanguages) {
        setLanguage(l.language);
        design = Design();
        session = DesignSession();
        ASSERT_TRUE(buildText("Hi! SIGN", 700));
        PrintScene* s = openScreen();
        s->setCameraDistance(700.0f);
        s->applyViewTransform(s->getViewRotation());
        // Plate mode, one letter moved off the bed: the warning names it.
        s->onOneWordClicked(nullptr);
        ModelItem& moved = s->models().back();
        moved.translateModelItem(Vec3(700, 0, 0), false);
        moved.mainMesh.boundsValid = false;
        s->selectModelItem(static_cast<int>(s->models().size()) - 1);
        s->checkPlatformOverrun();
        ASSERT_TRUE(s->bed()->isOverrun());
        s->onPrintClicked(nullptr);
        auto* warning = dynamic_cast<DialogLayer*>(s->getChildByName("printWarning"));
        ASSERT_NE(warning, nullptr);
        testkit::stepFrames(1, 0.0f);
        saveFrame(renderFrame(), std::string("findings_off_bed_warning_") + l.suffix);

        // Print anyway: the parameter dialog, a speed of 99999 refused and said.
        Node* ok = Node::create();
        ok->setTag(dialogTag(DialogAnswer::Ok));
        warning->onDialogButton(ok);
        auto* params = dynamic_cast<PrintParaSettingDlg*>(s->getChildByName("printParaDialog"));
        ASSERT_NE(params, nullptr);
        params->toggleAdvancedPanel();
        ui::TextField* speed = params->advancedField(kSpeedRow);
        speed->attachWithIME();
        while (!speed->getString().empty()) speed->deleteBackward();
        testkit::typeText("99999");
        speed->detachWithIME();
        EXPECT_EQ(speed->getString(), "50");
        EXPECT_FALSE(params->tipText().empty());
        testkit::stepFrames(1, 0.0f);
        saveFrame(renderFrame(), std::string("findings_parameters_refused_") + l.suffix);
        auto* fileName = dynamic_cast<ui::TextField*>(testkit::findNode("TextFieldFileName", params->getLayoutRoot()));
        ASSERT_NE(fileName, nullptr);
        fileName->setString("../../etc/x y");
        fileName->attachWithIME();
        fileName->detachWithIME();
        testkit::stepFrames(1, 0.0f);
        saveFrame(renderFrame(), std::string("findings_parameters_name_") + l.suffix);
        Node* cancel = Node::create();
        cancel->setTag(PrintParaTag::kCancel);
        params->onDialogButton(cancel);

        // The model tree after a split, with one body unticked before it.
        testkit::stepFrames(1, 0.0f);
        Touch touch;
        s->modelTree()->interceptTouchEvent(ui::Widget::TouchEventType::ENDED, s->modelTree()->rowCheckBox(1), &touch);
        s->onBreakUpClicked(nullptr);
        closeMessages(s);
        ui::Button* row = s->modelTree()->rowButton(4);
        ASSERT_NE(row, nullptr);
        row->setHighlighted(true);
        s->modelTree()->interceptTouchEvent(ui::Widget::TouchEventType::ENDED, row, &touch);
        row->setHighlighted(false);
        testkit::stepFrames(1, 0.0f);
        EXPECT_TRUE(s->modelTree()->isRootMixed());
        saveFrame(renderFrame(), std::string("findings_tree_after_split_") + l.suffix);

        // Lay on face: the pointer over a letter outlines the face that will go down.
        s->onFaceClicked(testkit::findNode("Panel_1/BtnFace", s->layoutRoot()));
        const int target = 5;  // the S
        BodyMesh& mesh = s->models()[static_cast<std::size_t>(target)].mainMesh;
        const AABB b = mesh.getMeshBounds();
        // A point on the top of a wall: the letters are hollow.
        Vec3 onTop = b.getCenter();
        for (const MeshFace& f : mesh.faces) {
            Vec3 sum;
            bool top = true;
            for (std::int32_t v : f.vertices) {
                const Vec3& p = mesh.vertices[static_cast<std::size_t>(v)].position;
                top = top && p.z > b._max.z - 0.01f;
                sum += p;
            }
            if (top && f.normal.z > 0.9f) {
                onTop = sum / 3.0f;
                break;
            }
        }
        testkit::mouseMoveTo(testkit::viewToScene(s->worldToScreen(onTop)));
        EXPECT_EQ(s->faceDownPreview(), target);
        testkit::stepFrames(1, 0.0f);
        saveFrame(renderFrame(), std::string("findings_lay_on_face_") + l.suffix);

        // Rotate: the ring on the selected letter, without any zoom.
        s->onRotateClicked(testkit::findNode("Panel_1/BtnRotate", s->layoutRoot()));
        const Vec2 on = s->worldToScreen(onTop);
        testkit::touchBeginView(on);
        testkit::touchEndView(on);
        testkit::stepFrames(1, 0.0f);
        saveFrame(renderFrame(), std::string("findings_rotate_ring_") + l.suffix);
        Director::getInstance()->replaceScene(Scene::create());
        testkit::stepFrames(2, 0.0f);
    }
}

}  // namespace
}  // namespace qv

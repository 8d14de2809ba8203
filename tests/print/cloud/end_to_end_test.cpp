// The whole path a sign maker takes, on loopback with the stand-in service and the real
// slicer: "OPEN 24h" as letter bodies, the project saved, the print screen, login, the
// printer list, a printer registered, slicing, the upload (checked by the service: parts,
// file size, package header), the job started on an idle printer, pause and resume,
// pin to top and delete, cancel, logout.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "builders/model3d_base.h"
#include "document/design_editor.h"
#include "document/loaders/text_outliner.h"
#include "document/project_file.h"
#include "platform/file_utils.h"
#include "platform/log.h"
#include "platform/network/http_client.h"
#include "platform/network/service_settings.h"
#include "platform/scene_graph.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "platform/user_default.h"
#include "print/cloud/cloud_dialogs.h"
#include "print/cloud/user_login.h"
#include "print/print_scene.h"
#include "shell/ui/message_dlg.h"
#include "shell/word_table.h"
#include "slicing/slicing_job.h"
#include "slicing/ui/print_para_setting_dlg.h"
#include "slicing/ui/print_slice_result_dlg.h"
#include "testkit/fake_secret_store.h"
#include "testkit/scene_kit.h"
#include "tools/standin_kit.h"
#include "testkit/fixture_block.h"

namespace qv {
namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class EndToEnd : public testkit::StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        testkit::resetDirector();
        savedSettings = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        savedWritable = FileUtils::getInstance()->getWritablePath();
        FileUtils::getInstance()->setWritablePath(jobs.path());
        UserDefault* settings = UserDefault::getInstance();
        settings->setStringForKey(network::kCloudHostKey, "127.0.0.1:" + std::to_string(service->port()));
        settings->setStringForKey(network::kCaFileKey, testkit::certificates().cert);
        settings->setStringForKey("SlicerPath", std::string(QV_BINARY_DIR) + "/qvslicer");
        settings->setIntegerForKey("LANGUAGE", 0);
        WordTable::reset();
        network::HttpClient::clearCookies();
        network::HttpClient::destroyInstance();
        SecretStore::setInstance(std::make_shared<testkit::FakeSecretStore>());
        BaseScene::setMessageBoxFactory([this](const std::string& title, const std::string& text) {
            messages.push_back(title + "/" + text);
            return Node::create();
        });
    }
    void TearDown() override {
        testkit::resetDirector();
        network::HttpClient::destroyInstance();
        network::HttpClient::clearCookies();
        SecretStore::setInstance(nullptr);
        BaseScene::setMessageBoxFactory(nullptr);
        UserDefault::getInstance()->setFilePath(savedSettings);
        FileUtils::getInstance()->setWritablePath(savedWritable);
        StandInTest::TearDown();
    }
    bool frames(const std::function<bool()>& done, double seconds = 15.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            testkit::stepFrames(1, 0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    std::vector<tools::RecordedRequest> commands(const std::string& cmd) const {
        std::vector<tools::RecordedRequest> out;
        for (auto& r : service->requests()) {
            if (r.command == cmd) out.push_back(r);
        }
        return out;
    }
    ui::Button* stopButton(PrintScene* s) const {
        Node* panel = testkit::findNode("Panel_Printer/Panel_CurPrinter", s->layoutRoot());
        for (const char* name : {"start", "pause"}) {
            if (auto* b = dynamic_cast<ui::Button*>(panel->getChildByName(name))) return b;
        }
        return nullptr;
    }

    testkit::TempDir jobs;
    std::string savedSettings, savedWritable;
    std::vector<std::string> messages;
};

TEST_F(EndToEnd, FromTypedTextToARunningJobAndBack) {
    if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "DejaVu Sans Bold is not installed (fonts-dejavu-core)";
    if (!std::filesystem::exists(std::string(QV_BINARY_DIR) + "/qvslicer")) GTEST_SKIP() << "qvslicer is not built";

    // "OPEN 24h" as letter bodies in the design document, saved as a project.
    TextOutliner outliner;
    OutlineSet set;
    ASSERT_TRUE(outliner.buildTextOutlines({kFont, "OPEN 24h", 40, 0}, set));
    BodyParams params = qv::testkit::fixtureBlock();
    params.wallWidth = 1.2f;
    params.letterHeight = 6.0f;
    std::vector<ModelItem> models;
    buildLetterModels(set, models, params);
    ASSERT_GE(models.size(), 7u);
    Design design;
    DesignSession session;
    ModelItemList& doc = design.models;
    const std::string names = "OPEN24h";
    for (std::size_t i = 0; i < models.size() && i < names.size(); ++i) {
        ModelItem& m = models[i];
        m.id = static_cast<int>(i);
        m.name = std::string(1, names[i]);
        m.layerBands.fill(1.0f, 0, Color4F(0.0f, 0.52f, 0.82f, 1.0f));
        doc.push_back(m);
    }
    session.designName = "open 24h";
    ASSERT_TRUE(saveProjectFile(jobs.file("open24h.qvp"), design, 1.0f));

    // The print screen; login through its dialog.
    Scene* scene = Scene::create();
    PrintScene* s = PrintScene::create(design, session);
    ASSERT_NE(s, nullptr);
    scene->addChild(s);
    testkit::runScene(scene);
    testkit::stepFrames(2, 0.0f);
    s->cloud().onLoginButton(nullptr);
    auto* login = dynamic_cast<UserLoginDlg*>(s->getChildByName("UserLoginDlg"));
    ASSERT_NE(login, nullptr);
    login->nameField()->setString("ann@shop.test");
    login->passwordField()->setString("secret12");
    login->onLoginClicked(nullptr);
    ASSERT_TRUE(frames([&] { return s->cloud().printers().size() == 4; }));
    EXPECT_EQ(s->cloud().selectedRegistrationCode(), "QV0001");  // the idle one, chosen first

    // Register a printer.
    s->cloud().onAddPrinterClicked(nullptr);
    auto* add = dynamic_cast<PrinterAddDlg*>(s->getChildByName("AddPrinterDlg"));
    ASSERT_NE(add, nullptr);
    add->codeField()->setString("QV1003");
    add->nameField()->setString("Window");
    add->submitAddPrinter(nullptr);
    ASSERT_TRUE(frames([&] { return s->cloud().printers().size() == 5; }));

    // Slice the letters.
    s->onPrintClicked(nullptr);
    // The small letters fit the 230 x 150 bed: no warning about the plate.
    EXPECT_EQ(s->getChildByName("printWarning"), nullptr);
    auto* paramsDlg = dynamic_cast<PrintParaSettingDlg*>(s->getChildByName("printParaDialog"));
    ASSERT_NE(paramsDlg, nullptr);
    Node* ok = Node::create();
    ok->setTag(PrintParaTag::kOk);
    paramsDlg->onDialogButton(ok);
    ASSERT_NE(s->slicingJob(), nullptr);
    // The preview comes as soon as the G-code is read; the run ends when its package is
    // zipped.
    frames([&] { return s->slicingJob()->finished(); }, 300.0);
    testkit::stepFrames(2, 0.0f);
    ASSERT_NE(s->previewModel(), nullptr) << "tip: " << s->resultDialog()->tipText();
    EXPECT_TRUE(s->resultDialog()->finishedMarkShown()) << "a good run ends with its mark";
    // Export and Send take the files this run wrote, as the run named them.
    ASSERT_FALSE(s->taskQueue().empty());
    const TaskFiles sliced = s->taskQueue().front().slicedFiles;
    EXPECT_EQ(s->resultDialog()->packagePath(), sliced.packagePath);
    EXPECT_TRUE(std::filesystem::exists(sliced.packagePath)) << sliced.packagePath;
    EXPECT_TRUE(std::filesystem::exists(sliced.zipPath)) << sliced.zipPath;

    // Send: the service checks the parts, the file size and the package; the bar fills.
    Node* panel = s->resultDialog()->getLayoutRoot()->getChildByName("PanelResult");
    ASSERT_NE(panel, nullptr);
    auto* send = dynamic_cast<ui::Widget*>(panel->getChildByName("ButtonSend"));
    ASSERT_TRUE(send && send->isEnabled());
    s->resultDialog()->onDialogButton(send);
    ASSERT_TRUE(frames([&] { return !commands("resume").empty(); }, 60.0));
    const auto created = commands("CreateJob");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].problem, "");
    EXPECT_EQ(created[0].parts.size(), 3u);  // Cmd, the package and the thumbnail
    auto* bar = dynamic_cast<ui::LoadingBar*>(panel->getChildByName("LoadingBar_Process"));
    ASSERT_NE(bar, nullptr);
    EXPECT_FLOAT_EQ(bar->getPercent(), 100.0f);
    EXPECT_EQ(messages.front(), lookupWord("TIP_TIP") + "/" + lookupWord("JOB_SEND_SUC"));
    EXPECT_FALSE(s->resultDialog()->isVisible());
    EXPECT_FALSE(s->isBusy());

    // The job started on the idle printer: downloading, then printing.
    service->advanceClock(61);
    s->cloud().requestPrinterList();
    ASSERT_TRUE(frames([&] { return s->cloud().printer().status == "busy" && s->cloud().printer().jobStatus == "printing"; }));
    ASSERT_NE(stopButton(s), nullptr);
    EXPECT_EQ(stopButton(s)->getName(), "pause");

    // Pause shows START, resume shows PAUSE.
    s->cloud().requestPauseResume(stopButton(s));
    ASSERT_TRUE(frames([&] { return stopButton(s)->getName() == "start"; }));
    EXPECT_EQ(stopButton(s)->getTitleText(), lookupWord("START"));
    s->cloud().requestPauseResume(stopButton(s));
    ASSERT_TRUE(frames([&] { return stopButton(s)->getName() == "pause"; }));
    EXPECT_EQ(stopButton(s)->getTitleText(), lookupWord("PAUSE"));

    // Cancel the running print (asked first).
    s->cloud().requestCancelJob(nullptr);
    auto* ask = dynamic_cast<MessageDlg*>(s->getChildByName("CancelAsk"));
    ASSERT_NE(ask, nullptr);
    Node* yes = Node::create();
    yes->setTag(dialogTag(DialogAnswer::Ok));
    ask->onDialogButton(yes);
    ASSERT_TRUE(frames([&] { return s->cloud().printer().status == "ready"; }));

    // The busy printer's queue: pin its waiting job to the top, then delete it.
    // A click while a fresh printer list is still being shown is ignored (the rows are
    // about to change): click again until the row is taken, as a person would.
    ASSERT_TRUE(frames([&] {
        s->cloud().printerListView()->setCurSelectedIndex(2);
        s->cloud().onPrinterRowClicked(s->cloud().printerListView(), 1);
        testkit::stepFrames(1, 0.0f);
        return s->cloud().selectedRegistrationCode() == "QV0002";
    }));
    s->cloud().onJobPanelClicked(nullptr);
    ASSERT_TRUE(frames([&] { return s->cloud().jobs().size() == 2; }));
    s->cloud().jobListView()->setCurSelectedIndex(2);
    s->cloud().onJobRowSelected(s->cloud().jobListView(), 1);
    s->cloud().requestSetSequence(nullptr);
    ASSERT_TRUE(frames([&] { return commands("SetSequence").size() == 1 && s->cloud().selectedJobRow() == -1; }));
    s->cloud().jobListView()->setCurSelectedIndex(2);
    s->cloud().onJobRowSelected(s->cloud().jobListView(), 1);
    s->cloud().requestDeleteJob(nullptr);
    ASSERT_TRUE(frames([&] { return s->cloud().jobs().size() == 1; }));

    // Log out.
    s->cloud().onLoginButton(nullptr);
    ASSERT_TRUE(frames([&] { return s->cloud().printers().empty(); }));
    EXPECT_FALSE(UserDefault::getInstance()->getBoolForKey(cloud::kUserLoginKey, true));
    for (const auto& r : service->requests()) EXPECT_EQ(r.problem, "") << r.path << " " << r.command;
}

}  // namespace
}  // namespace qv

// The print screen's cloud side against the stand-in service on loopback, driven through
// the screen's named widgets: the printer poll on a stepped clock, login and logout,
// the printer list and current-printer panel, printer registration, the job panel and
// job commands, and an upload that starts on an idle printer.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "document/design_editor.h"
#include "platform/file_utils.h"
#include "platform/log.h"
#include "platform/network/http_client.h"
#include "platform/network/service_settings.h"
#include "platform/scene_graph.h"
#include "platform/stl_loader.h"
#include "platform/ui/button.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "platform/ui/ui.h"
#include "platform/user_default.h"
#include "print/cloud/cloud_dialogs.h"
#include "print/cloud/user_login.h"
#include "print/print_back_ground.h"
#include "print/print_scene.h"
#include "print/tree_list_view.h"
#include "shell/account_state.h"
#include "shell/navigator.h"
#include "shell/ui/message_dlg.h"
#include "shell/word_table.h"
#include "slicing/job_files.h"
#include "slicing/ui/print_para_setting_dlg.h"
#include "slicing/ui/print_slice_result_dlg.h"
#include "testkit/fake_secret_store.h"
#include "testkit/scene_kit.h"
#include "testkit/view3d_scene.h"
#include "tools/hostile_server.h"
#include "tools/standin_kit.h"

namespace qv {
namespace {

using namespace cloud;

class PrintCloudTest : public testkit::StandInTest {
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
        settings->setIntegerForKey("LANGUAGE", 0);
        WordTable::reset();
        network::HttpClient::clearCookies();
        network::HttpClient::destroyInstance();
        SecretStore::setInstance(std::make_shared<testkit::FakeSecretStore>());
        BaseScene::setMessageBoxFactory([this](const std::string& title, const std::string& text) {
            messages.push_back(title + "/" + text);
            return Node::create();
        });
        setLogSink([this](const std::string& line) {
            if (line.find("[GetPrinterList]") != std::string::npos) ++listRequests;
        });
    }
    void TearDown() override {
        setLogSink(nullptr);
        testkit::resetDirector();
        network::HttpClient::destroyInstance();
        network::HttpClient::clearCookies();
        SecretStore::setInstance(nullptr);
        BaseScene::setMessageBoxFactory(nullptr);
        UserDefault::getInstance()->setFilePath(savedSettings);
        FileUtils::getInstance()->setWritablePath(savedWritable);
        StandInTest::TearDown();
    }

    PrintScene* open() {
        Scene* scene = Scene::create();
        screen = PrintScene::create(design, session);
        EXPECT_NE(screen, nullptr);
        scene->addChild(screen);
        testkit::runScene(scene);
        testkit::stepFrames(1, 0.0f);
        return screen;
    }

    // The (empty) design the screen prints and its session.
    Design design;
    DesignSession session;

    // Frames without time passing until done (replies arrive between frames).
    bool frames(const std::function<bool()>& done, double seconds = 10.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            testkit::stepFrames(1, 0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    void settle(double seconds = 0.3) {
        frames([] { return false; }, seconds);
    }

    Node* node(const std::string& path) const { return testkit::findNode(path, screen->layoutRoot()); }
    std::string text(const std::string& path) const {
        auto* t = dynamic_cast<ui::Text*>(node(path));
        return t ? t->getString() : "<missing>";
    }
    ui::Button* stopButton() const {
        Node* panel = node("Panel_Printer/Panel_CurPrinter");
        for (const char* name : {"start", "pause"}) {
            if (auto* b = dynamic_cast<ui::Button*>(panel->getChildByName(name))) return b;
        }
        return nullptr;
    }
    ui::Widget* widget(const std::string& path) const { return dynamic_cast<ui::Widget*>(node(path)); }
    std::string rowText(ui::ListView* list, int row, int tag) const {
        auto* t = dynamic_cast<ui::Text*>(list->getItem(row)->getChildByTag(tag));
        return t ? t->getString() : "<missing>";
    }
    std::vector<tools::RecordedRequest> commands(const std::string& cmd) const {
        std::vector<tools::RecordedRequest> out;
        for (auto& r : service->requests()) {
            if (r.command == cmd) out.push_back(r);
        }
        return out;
    }
    // Logs in through the screen's login button and dialog.
    void loginThroughDialog() {
        screen->cloud().onLoginButton(nullptr);
        auto* dialog = dynamic_cast<UserLoginDlg*>(screen->getChildByName("UserLoginDlg"));
        ASSERT_NE(dialog, nullptr);
        dialog->nameField()->setString("ann@shop.test");
        dialog->passwordField()->setString("secret12");
        dialog->onLoginClicked(nullptr);
        ASSERT_TRUE(frames([&] { return screen->getChildByName("UserLoginDlg") == nullptr; }));
        ASSERT_TRUE(frames([&] { return screen->cloud().printers().size() == 4; }));
    }
    // Logs in through the program's cloud client, without a screen.
    void loginDirect() {
        auto* login = new UserLogin();
        login->requestLogin("ann@shop.test", "secret12");
        login->release();
        ASSERT_TRUE(testkit::pumpUntil([] { return accountState().loggedIn; }));
    }
    // The stand-in stops; its state file stays.
    void stopService() { service->stop(); }
    // The stand-in starts again on the same port from its state file: accounts and
    // printers as before, but no session (it keeps them in memory).
    void restartService() {
        const int port = service->port();
        service->stop();
        tools::CloudServiceConfig config;
        config.certFile = testkit::certificates().cert;
        config.keyFile = testkit::certificates().key;
        config.stateFile = stateFile();
        config.spoolDir = dir.path();
        config.clockFactor = 0;
        config.threads = 16;
        config.port = port;
        service = std::make_unique<tools::CloudService>(config);
        ASSERT_TRUE(service->start());
    }
    // Frames with poll time passing (0.1 s each), the replies handled as they come, until
    // done or the seconds of poll time have passed; true when done.
    bool pollTime(double seconds, const std::function<bool()>& done) {
        for (double t = 0; t < seconds + 1e-6; t += 0.1) {
            testkit::stepFrames(1, 0.1f);
            // Loopback answers (or refuses the connection) within milliseconds.
            for (int i = 0; i < 4; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                testkit::stepFrames(1, 0.0f);
            }
            if (done()) return true;
        }
        settle(0.5);
        return done();
    }
    // A sliced task at the head of the queue, as a finished slicing run leaves it.
    void queueSlicedTask() {
        screen->taskQueue().insert(screen->taskQueue().begin(), PrintTask{});
        PrintTask& task = screen->taskQueue().front();
        task.name = "Task01";
        task.gcodeFileName = "open24h.g";
        task.slicedFiles = taskFiles(screen->jobFolder(), task);
        ASSERT_TRUE(testkit::writeZip(screen->jobFolder() + "open24h.gzip", {{"open24h.gx", testkit::packageBytes(5000)}}));
    }
    void selectPrinterRow(int row) {
        screen->cloud().printerListView()->setCurSelectedIndex(row);
        screen->cloud().onPrinterRowClicked(screen->cloud().printerListView(), 1);
        testkit::stepFrames(1, 0.0f);
    }

    testkit::TempDir jobs;
    std::string savedSettings, savedWritable;
    PrintScene* screen = nullptr;
    std::vector<std::string> messages;
    std::atomic<int> listRequests{0};
};

// The poll's requests are counted as the client starts them; the clock moves only by the
// frames' steps, and no frame runs while the test waits for the network thread.
TEST_F(PrintCloudTest, ThePrinterListIsPolledOnlyWhileLoggedInFirstAfterPointSixSecondsThenEveryFive) {
    auto sent = [this](int expected) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (listRequests.load() < expected && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return listRequests.load();
    };
    open();
    // Logged out: a minute of frames sends nothing.
    for (int i = 0; i < 600; ++i) testkit::stepFrames(1, 0.1f);
    EXPECT_EQ(sent(1), 0);
    testkit::resetDirector();
    loginDirect();
    open();
    ASSERT_EQ(sent(1), 1);  // the screen asks once when it opens logged in
    const struct {
        float advance;
        int total;
    } steps[] = {{0.5f, 1}, {0.11f, 2}, {4.8f, 2}, {0.2f, 3}, {5.0f, 4}, {5.0f, 5}};
    for (const auto& step : steps) {
        // Small steps, as frames come.
        for (float t = 0; t < step.advance - 1e-4f; t += 0.01f) testkit::stepFrames(1, std::min(0.01f, step.advance - t));
        EXPECT_EQ(sent(step.total), step.total) << "after " << step.advance;
    }
    // Logged out again: the poll stops asking.
    setAccountState({});
    for (int i = 0; i < 200; ++i) testkit::stepFrames(1, 0.1f);
    EXPECT_EQ(sent(6), 5);
}

TEST_F(PrintCloudTest, LoginListSelectPauseResumeJobsCancelRegisterAndLogout) {
    open();
    loginThroughDialog();
    EXPECT_EQ(text("Text_Username"), lookupWordFilled("WELCOME_USER", {"Ann"}));
    EXPECT_EQ(dynamic_cast<ui::Button*>(node("Button_Login"))->getTitleText(), lookupWord("BTN_LOGOUT"))
        << "the button says what it does now";
    EXPECT_TRUE(UserDefault::getInstance()->getBoolForKey(kUserLoginKey, false));
    EXPECT_TRUE(widget("Panel_Printer/Button_Add")->isEnabled());
    ui::ListView* list = screen->cloud().printerListView();
    ASSERT_EQ(list->getItems().size(), 5u);
    // The first printer of the brand's type is chosen; it is idle.
    EXPECT_EQ(screen->cloud().selectedRegistrationCode(), "QV0001");
    EXPECT_EQ(rowText(list, 1, 10), "Front");
    EXPECT_EQ(rowText(list, 1, 11), lookupWord("PSTATE_READY"));
    EXPECT_EQ(rowText(list, 2, 13), "25.0%");
    EXPECT_EQ(rowText(list, 3, 11), lookupWord("PSTATE_OFFLINE"));
    EXPECT_EQ(text("Panel_Printer/Panel_CurPrinter/Text_remainTime"), "00:00");
    EXPECT_EQ(screen->bedSpec().width, 230);

    // Selecting the busy printer: its panel at once, from the list as received (never the
    // idle printer's), and a refresh that lists the printers in another order keeps it.
    selectPrinterRow(2);
    EXPECT_EQ(screen->cloud().selectedRegistrationCode(), "QV0002");
    EXPECT_EQ(text("Panel_Printer/Panel_CurPrinter/Text_remainTime"), "1:30");
    EXPECT_EQ(text("Panel_Printer/Panel_CurPrinter/Text_JobID"), "sign.gx");
    ASSERT_NE(stopButton(), nullptr);
    EXPECT_EQ(stopButton()->getName(), "pause");
    screen->cloud().requestPrinterList();
    ASSERT_TRUE(frames([&] { return text("Panel_Printer/Panel_CurPrinter/Text_remainTime") == "1:30"; }));
    EXPECT_EQ(text("Panel_Printer/Panel_CurPrinter/Text_JobID"), "sign.gx");
    ASSERT_NE(stopButton(), nullptr);
    EXPECT_EQ(stopButton()->getName(), "pause");
    EXPECT_EQ(stopButton()->getTitleText(), lookupWord("PAUSE"));
    EXPECT_TRUE(stopButton()->isEnabled());
    EXPECT_TRUE(widget("Panel_Printer/Panel_CurPrinter/Button_Cancel")->isEnabled());
    // The local job of QV0004 shows the word for it.
    selectPrinterRow(4);
    screen->cloud().requestPrinterList();
    ASSERT_TRUE(frames([&] { return text("Panel_Printer/Panel_CurPrinter/Text_JobID") == lookupWord("LOCALJOB"); }));
    selectPrinterRow(2);
    screen->cloud().requestPrinterList();
    ASSERT_TRUE(frames([&] { return text("Panel_Printer/Panel_CurPrinter/Text_JobID") == "sign.gx"; }));

    // Pause shows "START", resume shows "PAUSE".
    screen->cloud().requestPauseResume(stopButton());
    ASSERT_TRUE(frames([&] { return stopButton() && stopButton()->getName() == "start"; }));
    EXPECT_EQ(stopButton()->getTitleText(), lookupWord("START"));
    EXPECT_EQ(messages.back(), lookupWord("TIP_TIP") + "/" + lookupWord("PRINT_PAUSE"));
    EXPECT_EQ(commands("Pause").back().body, R"({"Cmd":"Pause","Parameters":{"RegistrationCode":"QV0002","JobID":"J1"}})");
    screen->cloud().requestPauseResume(stopButton());
    ASSERT_TRUE(frames([&] { return stopButton() && stopButton()->getName() == "pause"; }));
    EXPECT_EQ(stopButton()->getTitleText(), lookupWord("PAUSE"));
    ASSERT_EQ(commands("resume").size(), 1u);
    EXPECT_EQ(commands("resume").back().body, R"({"Cmd":"resume","Parameters":{"RegistrationCode":"QV0002","JobID":"J1"}})");

    // The job panel: the running job first, then the queue.
    screen->cloud().onJobPanelClicked(nullptr);
    ASSERT_TRUE(screen->cloud().jobListView()->isVisible());
    ASSERT_TRUE(frames([&] { return screen->cloud().jobListView()->getItems().size() == 3; }));
    ui::ListView* jobList = screen->cloud().jobListView();
    EXPECT_EQ(rowText(jobList, 1, 11), lookupWord("JSTATE_PRINTING"));
    EXPECT_EQ(rowText(jobList, 2, 12), "0.75");
    auto select = [&](int row) {
        jobList->setCurSelectedIndex(row);
        screen->cloud().onJobRowSelected(jobList, 1);
    };
    select(1);  // printing: no icon
    EXPECT_FALSE(jobList->getItem(1)->getChildByTag(13)->isVisible());
    EXPECT_FALSE(jobList->getItem(1)->getChildByTag(14)->isVisible());
    select(2);  // pending, not first: both icons; the first row's are hidden
    EXPECT_TRUE(jobList->getItem(2)->getChildByTag(13)->isVisible());
    EXPECT_TRUE(jobList->getItem(2)->getChildByTag(14)->isVisible());
    screen->cloud().requestSetSequence(nullptr);
    ASSERT_TRUE(frames([&] { return commands("SetSequence").size() == 1 && screen->cloud().selectedJobRow() == -1; }));
    EXPECT_EQ(commands("SetSequence")[0].body,
              R"({"Cmd":"SetSequence","Parameters":{"RegistrationCode":"QV0002","JobList":["J2"]}})");
    select(2);
    screen->cloud().requestDeleteJob(nullptr);
    // The row goes at once; the list is not asked for again.
    const std::size_t jobListsBefore = commands("GetJobList").size();
    ASSERT_TRUE(frames([&] { return jobList->getItems().size() == 2; }));
    EXPECT_EQ(commands("DelJob")[0].body, R"({"Cmd":"DelJob","Parameters":{"RegistrationCode":"QV0002","JobList":["J2"]}})");
    settle();
    EXPECT_EQ(commands("GetJobList").size(), jobListsBefore);
    screen->cloud().requestDeleteJob(nullptr);  // nothing selected: nothing sent
    settle(0.2);
    EXPECT_EQ(commands("DelJob").size(), 1u);

    // Cancel of a running print asks first; "no" sends nothing, "yes" cancels.
    screen->cloud().requestCancelJob(nullptr);
    auto* ask = dynamic_cast<MessageDlg*>(screen->getChildByName("CancelAsk"));
    ASSERT_NE(ask, nullptr);
    Node* no = Node::create();
    no->setTag(dialogTag(DialogAnswer::Cancel));
    ask->onDialogButton(no);
    settle(0.2);
    EXPECT_TRUE(commands("Cancel").empty());
    screen->cloud().requestCancelJob(nullptr);
    ask = dynamic_cast<MessageDlg*>(screen->getChildByName("CancelAsk"));
    ASSERT_NE(ask, nullptr);
    Node* yes = Node::create();
    yes->setTag(dialogTag(DialogAnswer::Ok));
    ask->onDialogButton(yes);
    ASSERT_TRUE(frames([&] { return messages.back() == lookupWord("TIP_TIP") + "/" + lookupWord("PRINT_CANCEL"); }));
    ASSERT_TRUE(frames([&] { return screen->cloud().printer().status == "ready"; }));
    EXPECT_EQ(screen->cloud().printer().firstJobStatus, "canceled");
    EXPECT_EQ(stopButton()->getName(), "start");
    // The printer is idle with only a cancelled job: nothing to resume or cancel.
    EXPECT_FALSE(stopButton()->isEnabled());
    EXPECT_FALSE(widget("Panel_Printer/Panel_CurPrinter/Button_Cancel")->isEnabled());
    // The open job list shows the cancelled job without being opened again.
    ASSERT_TRUE(frames([&] { return rowText(jobList, 1, 11) == lookupWord("JSTATE_CANCELED"); }));

    // Registration through the dialog: refused while the disk is full, with the reason in
    // the dialog, which stays; sent again, the list grows by the new printer.
    screen->cloud().onAddPrinterClicked(nullptr);
    auto* add = dynamic_cast<PrinterAddDlg*>(screen->getChildByName("AddPrinterDlg"));
    ASSERT_NE(add, nullptr);
    add->codeField()->setString("qv1002");
    add->nameField()->setString(" Lobby ");
    service->injectSaveFault(tools::SaveFault::Rename);
    add->submitAddPrinter(nullptr);
    ASSERT_TRUE(frames([&] { return add->tipText()->getString() == lookupWord("server_save_failed"); }));
    EXPECT_EQ(screen->getChildByName("AddPrinterDlg"), add);
    add->submitAddPrinter(nullptr);
    ASSERT_TRUE(frames([&] { return screen->cloud().printers().size() == 5; }));
    EXPECT_EQ(screen->getChildByName("AddPrinterDlg"), nullptr);
    EXPECT_EQ(rowText(list, 5, 10), "Lobby");
    EXPECT_EQ(screen->cloud().selectedRegistrationCode(), "QV0002");

    // Logout: the screen forgets the account and the refused list empties the printers'
    // job button.
    screen->cloud().onLoginButton(nullptr);
    ASSERT_TRUE(frames([&] { return !UserDefault::getInstance()->getBoolForKey(kUserLoginKey, true); }));
    EXPECT_EQ(text("Text_Username"), "");
    EXPECT_EQ(dynamic_cast<ui::Button*>(node("Button_Login"))->getTitleText(), lookupWord("BTN_LOGIN"));
    EXPECT_FALSE(widget("Panel_Printer/Button_Add")->isEnabled());
    EXPECT_FALSE(screen->cloud().jobListView()->isVisible());
    ASSERT_TRUE(frames([&] { return screen->cloud().printers().empty(); }));
    EXPECT_FALSE(widget("Panel_Printer/Panel_CurPrinter/Button_Job")->isEnabled());
    // Every request sound (the registration the full disk refused says what failed).
    for (const auto& r : service->requests()) {
        if (r.httpStatus != 507) {
            EXPECT_EQ(r.problem, "") << r.path << " " << r.command;
        }
    }
}

// A job paused from the panel shows as paused in the open job list at once, and a job
// whose name is longer than its column keeps as much of its name as fits.
TEST_F(PrintCloudTest, TheOpenJobListFollowsThePrinter) {
    open();
    loginThroughDialog();
    selectPrinterRow(2);
    screen->cloud().requestPrinterList();
    ASSERT_TRUE(frames([&] { return stopButton() && stopButton()->getName() == "pause"; }));
    screen->cloud().onJobPanelClicked(nullptr);
    ui::ListView* jobList = screen->cloud().jobListView();
    ASSERT_TRUE(frames([&] { return jobList->getItems().size() == 3; }));
    EXPECT_EQ(rowText(jobList, 1, 11), lookupWord("JSTATE_PRINTING"));
    screen->cloud().requestPauseResume(stopButton());
    ASSERT_TRUE(frames([&] { return rowText(jobList, 1, 11) == lookupWord("JSTATE_PAUSED"); }));
    // A change the service could not store (its disk full) is told in the service's words,
    // not as a server out of reach, and changes nothing.
    service->injectSaveFault(tools::SaveFault::Write);
    messages.clear();
    screen->cloud().sendJobCommand(JobCommand::Resume, "QV0002", "J1");
    ASSERT_TRUE(frames([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.back(), lookupWord("TIP_TIP") + "/" + lookupWord("server_save_failed"));
    EXPECT_NE(service->stateJson().find(R"("JobID":"J1","Name":"sign.gx","Status":"paused")"), std::string::npos);
    // The service moves on by itself (the paused job resumed elsewhere): the next refresh
    // of the printer brings the list along.
    const std::size_t asked = commands("GetJobList").size();
    screen->cloud().sendJobCommand(JobCommand::Resume, "QV0002", "J1");
    ASSERT_TRUE(frames([&] { return rowText(jobList, 1, 11) == lookupWord("JSTATE_PRINTING"); }));
    EXPECT_GT(commands("GetJobList").size(), asked);
    screen->cloud().requestPrinterList();
    settle();
    const std::size_t steady = commands("GetJobList").size();
    screen->cloud().requestPrinterList();
    settle();
    EXPECT_EQ(commands("GetJobList").size(), steady) << "an unchanged printer asks for nothing more";
    // Names: the whole name when it fits the column, else its start and "...".
    auto* name = dynamic_cast<ui::Text*>(jobList->getItem(2)->getChildByTag(10));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->getString(), "letters.gx");
    const std::vector<JobInfo> jobs = {JobInfo{"J7", "front_window_sign_2026.gx", "pending", "", 30, 0, 0}};
    screen->cloud().updateJobListView(jobs, -1);
    name = dynamic_cast<ui::Text*>(jobList->getItem(1)->getChildByTag(10));
    ASSERT_NE(name, nullptr);
    const std::string shown = name->getString();
    ASSERT_GT(shown.size(), 10u) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    EXPECT_EQ(std::string("front_window_sign_2026.gx").rfind(shown.substr(0, shown.size() - 3), 0), 0u);
    EXPECT_LE(name->getContentSize().width, 114.0f);
}

// The upload shows itself as soon as Send is pressed, also while the service answers
// nothing; a broken connection is said in the dialog and in a message above it.
TEST_F(PrintCloudTest, AStalledUploadShowsAtOnceAndABrokenOneIsSaid) {
    open();
    loginThroughDialog();
    screen->taskQueue().insert(screen->taskQueue().begin(), PrintTask{});
    PrintTask& task = screen->taskQueue().front();
    task.name = "Task01";
    task.gcodeFileName = "open24h.g";
    const std::string folder = screen->jobFolder();
    task.slicedFiles = taskFiles(folder, task);  // as a finished slicing run leaves them
    ASSERT_TRUE(testkit::writeZip(folder + "open24h.gzip", {{"open24h.gx", testkit::packageBytes(5000)}}));
    auto* dlg = PrintSliceResultDlg::create("", Size(1920, 1080));
    ASSERT_NE(dlg, nullptr);
    screen->addChild(dlg, 100);
    auto* bar = dynamic_cast<ui::LoadingBar*>(dlg->getLayoutRoot()->getChildByName("PanelResult")->getChildByName("LoadingBar_Process"));
    ASSERT_NE(bar, nullptr);
    ASSERT_FALSE(bar->isVisible());

    service->injectFault({kUploadPath, 0, "", 0, true, 1});  // the connection breaks
    screen->cloud().uploadPrintJob(dlg);
    const std::string sending = lookupWordFilled("PRINT_SENDING", {"Front"});
    EXPECT_TRUE(bar->isVisible()) << "at once, before any byte";
    EXPECT_EQ(dlg->tipText().rfind(sending, 0), 0u) << dlg->tipText();
    ASSERT_TRUE(frames([&] { return !screen->cloud().isUploading(); }));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().rfind(lookupWord("TIP_TIP") + "/" + lookupWord("server_failed"), 0), 0u) << messages.back();
    EXPECT_EQ(dlg->tipText().rfind(lookupWord("server_failed"), 0), 0u) << dlg->tipText();
    auto* send = dynamic_cast<ui::Widget*>(dlg->getLayoutRoot()->getChildByName("PanelResult")->getChildByName("ButtonSend"));
    EXPECT_TRUE(send->isEnabled()) << "the person can send again";
    EXPECT_FALSE(screen->isScheduled("uploadBusySign"));
    EXPECT_FALSE(bar->isVisible()) << "no bar beside the failure";

    // Sent whole and refused (the service cannot store it): the bar, full by then, goes
    // with the refusal instead of standing beside it as if the job were sent.
    service->injectSaveFault(tools::SaveFault::Rename);
    screen->cloud().uploadPrintJob(dlg);
    ASSERT_TRUE(frames([&] { return !screen->cloud().isUploading(); }));
    EXPECT_EQ(dlg->tipText().rfind(lookupWord("server_save_failed"), 0), 0u) << dlg->tipText();
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(PrintCloudTest, AnUploadToAnIdlePrinterStartsIt) {
    open();
    loginThroughDialog();
    ASSERT_EQ(screen->cloud().selectedRegistrationCode(), "QV0001");
    // A committed task as the print flow leaves it at the head of the queue.
    screen->taskQueue().insert(screen->taskQueue().begin(), PrintTask{});
    PrintTask& task = screen->taskQueue().front();
    task.name = "Task01";
    task.gcodeFileName = "open24h.g";
    task.estimatedTime = 30.0f;
    task.filamentTotal = 2.5f;
    const std::string folder = screen->jobFolder();
    task.slicedFiles = taskFiles(folder, task);  // as a finished slicing run leaves them
    ASSERT_TRUE(testkit::writeZip(folder + "open24h.gzip", {{"open24h.gx", testkit::packageBytes(5000)}}));
    screen->cloud().uploadPrintJob(nullptr);
    ASSERT_TRUE(frames([&] { return !commands("resume").empty(); }));
    EXPECT_EQ(messages.front(), lookupWord("TIP_TIP") + "/" + lookupWord("JOB_SEND_SUC"));
    const auto created = commands("CreateJob");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].problem, "");
    EXPECT_EQ(created[0].parts.size(), 2u);  // no thumbnail file: Cmd and the package only
    EXPECT_NE(commands("resume")[0].body.find("\"RegistrationCode\":\"QV0001\""), std::string::npos);
    // The temporary files are gone and the printer runs the job.
    EXPECT_FALSE(std::filesystem::exists(folder + "open24h.gzip"));
    service->advanceClock(61);
    screen->cloud().requestPrinterList();
    ASSERT_TRUE(frames([&] { return screen->cloud().printer().status == "busy"; }));

    // Without a selected printer nothing is sent.
    messages.clear();
    screen->cloud().setSelectedPrinter(-1);
    screen->cloud().uploadPrintJob(nullptr);
    EXPECT_EQ(messages.back(), lookupWord("TIP_TIP") + "/" + lookupWord("JOB_SEND_FAIL"));
}

// The stand-in stops in the middle of a session: within two poll periods the list says that
// the service cannot be reached, the greeting turns into that warning, nothing about the
// printer is shown as current, and Send says why it sends nothing. The stand-in comes back
// without the session (it keeps sessions in memory): the next poll logs the person out
// with a message that says so, and Send then asks for a login.
TEST_F(PrintCloudTest, AServiceThatGoesAwayAndForgetsTheSessionIsShownAsItIs) {
    open();
    loginThroughDialog();
    ASSERT_EQ(screen->bedSpec().width, 230);
    ui::ListView* list = screen->cloud().printerListView();
    queueSlicedTask();
    messages.clear();

    stopService();
    ASSERT_TRUE(pollTime(2 * CloudPanel::kPollPeriod, [&] { return !screen->cloud().serviceReachable(); }))
        << "still shown as reachable after two poll periods";
    EXPECT_TRUE(screen->cloud().printers().empty());
    ASSERT_EQ(list->getItems().size(), 2u) << "the header and the notice";
    EXPECT_EQ(list->getItem(1)->getName(), "serviceUnreachable");
    EXPECT_EQ(rowText(list, 1, 10), lookupWord("CLOUD_UNREACHABLE"));
    EXPECT_EQ(text("Text_Username"), lookupWordFilled("CLOUD_USER_OFFLINE", {"Ann"}));
    EXPECT_EQ(text("Panel_Printer/Panel_CurPrinter/Text_ExtrueTmp"), "--");
    EXPECT_EQ(text("Panel_Printer/Panel_CurPrinter/Text_remainTime"), "--");
    EXPECT_FALSE(widget("Panel_Printer/Panel_CurPrinter/Button_Job")->isEnabled());
    EXPECT_FALSE(widget("Panel_Printer/Panel_CurPrinter/Button_Cancel")->isEnabled());
    // The bed of the last printer stays, and with it what the person laid out on it.
    EXPECT_EQ(screen->bedSpec().width, 230);
    EXPECT_TRUE(messages.empty()) << "a state on the screen, not a message at every poll";
    // Further failed polls keep one notice.
    pollTime(CloudPanel::kPollPeriod, [] { return false; });
    EXPECT_EQ(list->getItems().size(), 2u);
    screen->cloud().uploadPrintJob(nullptr);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), lookupWord("TIP_TIP") + "/" + lookupWord("CLOUD_SEND_OFFLINE"));

    messages.clear();
    restartService();
    ASSERT_TRUE(pollTime(2 * CloudPanel::kPollPeriod, [] { return !accountState().loggedIn; }))
        << "still logged in after the service forgot the session";
    settle(0.2);
    EXPECT_EQ(messages, std::vector<std::string>{lookupWord("TIP_TIP") + "/" + lookupWord("CLOUD_SESSION_LOST")});
    EXPECT_EQ(text("Text_Username"), "");
    EXPECT_EQ(dynamic_cast<ui::Button*>(node("Button_Login"))->getTitleText(), lookupWord("BTN_LOGIN"));
    EXPECT_EQ(list->getItems().size(), 1u) << "no printer and no notice while logged out";
    EXPECT_TRUE(screen->cloud().serviceReachable());
    screen->cloud().uploadPrintJob(nullptr);
    EXPECT_EQ(messages.back(), lookupWord("TIP_TIP") + "/" + lookupWord("CLOUD_SEND_LOGIN"));
    EXPECT_TRUE(commands("CreateJob").empty());
    // Logged out, the poll asks nothing more.
    const int asked = listRequests.load();
    pollTime(3 * CloudPanel::kPollPeriod, [] { return false; });
    EXPECT_EQ(listRequests.load(), asked);

    // A new login brings the greeting, the printers and the selected printer back.
    loginThroughDialog();
    EXPECT_EQ(text("Text_Username"), lookupWordFilled("WELCOME_USER", {"Ann"}));
    EXPECT_EQ(screen->cloud().selectedRegistrationCode(), "QV0001");
}

// A service that comes back before the session is lost: the greeting and the list return
// by themselves at the next poll.
TEST_F(PrintCloudTest, TheListComesBackWhenTheServiceAnswersAgain) {
    open();
    loginThroughDialog();
    service->injectFault({kPrinterPath, 0, "", 0, true, 3});  // three dropped connections
    ASSERT_TRUE(pollTime(2 * CloudPanel::kPollPeriod, [&] { return !screen->cloud().serviceReachable(); }));
    ASSERT_TRUE(pollTime(4 * CloudPanel::kPollPeriod, [&] { return screen->cloud().printers().size() == 4; }));
    EXPECT_TRUE(screen->cloud().serviceReachable());
    EXPECT_EQ(text("Text_Username"), lookupWordFilled("WELCOME_USER", {"Ann"}));
    EXPECT_EQ(screen->cloud().printerListView()->getItems().size(), 5u);
    EXPECT_TRUE(widget("Panel_Printer/Panel_CurPrinter/Button_Job")->isEnabled());
    EXPECT_TRUE(messages.empty());
}

// Log out while the service runs but no longer knows the session (it restarted): it
// answers, so that is a logout, said as none; only a service that does not answer at all
// is said to be out of reach, and the person is logged out here either way.
TEST_F(PrintCloudTest, ALogoutTheServiceAnswersIsALogout) {
    const struct {
        const char* what;
        bool restart;  // else: the service is stopped
        bool failureSaid;
    } cases[] = {{"restarted", true, false}, {"stopped", false, true}};
    for (const auto& c : cases) {
        testkit::resetDirector();
        if (!service) restartService();
        open();
        loginThroughDialog();
        messages.clear();
        if (c.restart) {
            restartService();
        } else {
            stopService();
        }
        screen->cloud().onLoginButton(nullptr);
        ASSERT_TRUE(frames([] { return !accountState().loggedIn; })) << c.what;
        settle(0.2);
        EXPECT_EQ(!messages.empty(), c.failureSaid) << c.what;
        if (c.failureSaid && !messages.empty()) {
            EXPECT_EQ(messages.back(), lookupWord("TIP_TIP") + "/" + lookupWord("server_failed")) << c.what;
        }
        EXPECT_EQ(text("Text_Username"), "") << c.what;
        EXPECT_EQ(dynamic_cast<ui::Button*>(node("Button_Login"))->getTitleText(), lookupWord("BTN_LOGIN")) << c.what;
        if (c.restart) {
            const auto logouts = service->requests();
            ASSERT_FALSE(logouts.empty());
            EXPECT_EQ(logouts.front().path, kLogoutPath) << "the logout reached the service";
        }
        restartService();
    }
}

// Lists are applied on the next frame; a second reply before that frame replaces the
// first (the newest list wins), and a screen that is busy gets one more frame, then the
// list is dropped until the next poll.
TEST_F(PrintCloudTest, ListRepliesApplyOnTheNextFrameNewestFirstAndGiveUpWhileBusy) {
    open();
    auto reply = [](const std::string& names) {
        std::string body = R"({"ErrorCode":200,"PrinterList":[)";
        for (char c : names) {
            if (body.back() == '}') body += ",";
            body += R"({"RegistrationCode":"C)" + std::string(1, c) + R"(","PrinterName":")" + std::string(1, c) +
                    R"(","Measure":"200x200x100","PrinterType":"QUORVEL1","PrinterStatus":"ready"})";
        }
        return judgeReply(200, body + "]}");
    };
    cloud::Reply first = reply("AB"), second = reply("XYZ");
    screen->cloud().onPrinterListResponse(first);
    screen->cloud().onPrinterListResponse(second);
    EXPECT_TRUE(screen->cloud().printers().empty());
    testkit::stepFrames(1, 0.0f);
    ASSERT_EQ(screen->cloud().printers().size(), 3u);
    EXPECT_EQ(screen->cloud().printers()[0].name, "X");
    EXPECT_EQ(screen->cloud().printerListView()->getItems().size(), 4u);
    EXPECT_FALSE(screen->isScheduled("updatePrintListView"));

    screen->setBusy(true);
    cloud::Reply third = reply("Q");
    screen->cloud().onPrinterListResponse(third);
    testkit::stepFrames(2, 0.0f);
    screen->setBusy(false);
    testkit::stepFrames(2, 0.0f);
    EXPECT_EQ(screen->cloud().printers().size(), 3u);
    EXPECT_FALSE(screen->isScheduled("updatePrintListView"));

    // A refusal empties the list; the last printer and its panel stay.
    cloud::Reply refused = judgeReply(200, R"({"ErrorCode":401,"Message":"server_user_err5"})");
    screen->cloud().onPrinterListResponse(refused);
    testkit::stepFrames(1, 0.0f);
    EXPECT_TRUE(screen->cloud().printers().empty());
    EXPECT_EQ(screen->cloud().printerListView()->getItems().size(), 1u);
    EXPECT_EQ(screen->cloud().printer().name, "X");
    EXPECT_TRUE(messages.empty());
}

// A printer list asked for before a pause was answered still reads "printing": arriving
// after the answer, it must not turn the button back to Pause (a press would then pause
// the paused job again instead of resuming it). The held list is the service's answer as
// it stood before the pause, given 3 s late.
TEST_F(PrintCloudTest, AListAskedForBeforeAPauseWasAnsweredLeavesTheButtonAsThePauseSetIt) {
    open();
    loginThroughDialog();
    selectPrinterRow(2);
    settle();  // no list of the login still on its way
    ASSERT_NE(stopButton(), nullptr);
    ASSERT_EQ(stopButton()->getName(), "pause");
    const std::string before =
        R"({"ErrorCode":200,"PrinterList":[{"RegistrationCode":"QV0002","PrinterName":"Back room",)"
        R"("Measure":"230x150x140","PrinterType":"QUORVEL1","PrinterStatus":"busy","JobID":"J1",)"
        R"("JobStatus":"printing","GcodeName":"sign.gx"}]})";
    service->injectFault({kPrinterPath, 0, before, 3000, false, 1});
    const int asked = listRequests.load();
    screen->cloud().requestPrinterList();
    ASSERT_TRUE(frames([&] { return listRequests.load() > asked; }));
    screen->cloud().requestPauseResume(stopButton());
    ASSERT_TRUE(frames([&] { return stopButton() && stopButton()->getName() == "start"; }));
    ASSERT_EQ(commands("Pause").size(), 1u);
    // The held list, then the one asked for after the answer: the button says Start all along.
    bool turnedBack = false;
    ASSERT_TRUE(frames([&] {
        turnedBack = turnedBack || !stopButton() || stopButton()->getName() != "start";
        return listRequests.load() >= asked + 2 && !screen->isScheduled("updatePrintListView") &&
               screen->cloud().printers().size() == 4;
    }, 20.0));
    settle();
    EXPECT_FALSE(turnedBack) << "a list older than the pause's answer turned the button back";
    ASSERT_NE(stopButton(), nullptr);
    EXPECT_EQ(stopButton()->getName(), "start");
    EXPECT_EQ(stopButton()->getTitleText(), lookupWord("START"));
    // The button does what it says: a press resumes.
    screen->cloud().requestPauseResume(stopButton());
    ASSERT_TRUE(frames([&] { return commands("resume").size() == 1; }));
    EXPECT_EQ(commands("Pause").size(), 1u);
}

TEST_F(PrintCloudTest, RepliesAfterTheScreenLeftChangeNothing) {
    open();
    loginThroughDialog();
    service->injectFault({kJobCommandPath, 500, "", 400, false, 1});
    screen->cloud().requestPauseResume(stopButton());
    screen->cloud().requestJobList("QV0001");
    screen->onReturnClicked(nullptr);
    testkit::stepFrames(2, 0.0f);
    settle(0.8);
    EXPECT_TRUE(messages.empty());
}

// The rounds a sign maker goes through on the print screen, driven through its named
// widgets against the stand-in service and a scripted slicer: tick and untick bodies in the
// model tree, Print (and OK in the plate warning and the parameter dialog), Send in the
// result dialog, and Back to the design and Print again. The bed is the stand-in's first
// printer, 230 x 150 mm.
class PrintRoundsTest : public PrintCloudTest {
protected:
    static constexpr float kHalfWidth = 115.0f, kHalfDepth = 75.0f, kHeight = 140.0f;

    void SetUp() override {
        PrintCloudTest::SetUp();
        // A slicer that writes a small G-code at once: the run ends with a package to send.
        const std::string slicer = dir.write("scripted-slicer.sh",
                                             "#!/bin/sh\n"
                                             "while [ \"$1\" != \"-G\" ]; do shift; done\n"
                                             "printf ';layer:0.3\\nG1 X0 Y0 Z0.3 F1200\\nG1 X10 Y0 E1\\n' > \"$2\"\n"
                                             "echo progress:1\n");
        ::chmod(slicer.c_str(), 0755);
        UserDefault::getInstance()->setStringForKey("SlicerPath", slicer);
        // Notices that the test can close, each named by what it says.
        BaseScene::setMessageBoxFactory([this](const std::string& title, const std::string& text) {
            messages.push_back(title + "/" + text);
            Node* notice = Node::create();
            notice->setName(title + "/" + text);
            return notice;
        });
        services.wordLayoutRandom = seededLayoutRandom(5);
        // Back leads to a page standing for the design screen; the design screen's Print
        // makes a print screen of the same design through the navigator.
        Navigator::Screens screens;
        screens.design = [] {
            Node* page = Node::create();
            page->setName("designPage");
            return page;
        };
        screens.print = [this] { return static_cast<Node*>(PrintScene::create(design, session, services)); };
        Navigator::program().setScreens(screens);
    }
    void TearDown() override {
        Navigator::program().setScreens({});
        PrintCloudTest::TearDown();
    }

    void addBody(const std::string& name, const Vec3& lo, const Vec3& hi) {
        ModelItem m = testkit::boxModelItem(lo, hi);
        m.id = static_cast<int>(design.models.size());
        m.name = name;
        design.models.push_back(m);
    }
    // The print screen with the printer list shown and the bed resized to its printer.
    void enter(bool wordForWord) {
        screen = PrintScene::create(design, session, services);
        ASSERT_NE(screen, nullptr);
        Scene* scene = Scene::create();
        scene->addChild(screen);
        testkit::runScene(scene);
        if (!accountState().loggedIn) {
            loginThroughDialog();
        } else {
            ASSERT_TRUE(frames([&] { return screen->bedSpec().width == 230 && screen->bed()->bedBox()._max.x == kHalfWidth; }));
        }
        // Whole plate from here on: the bodies stay where the letters were laid out.
        if (!wordForWord) {
            ASSERT_TRUE(testkit::tapNode(node("Btn_OneWord")));
        }
        ASSERT_EQ(screen->wordForWord(), wordForWord);
    }
    // Ticks or unticks the row's box in the model tree (row 0 is the root, which ticks all).
    void tickRow(int row, bool tick) {
        if (row > 0) {
            ASSERT_EQ(screen->modelTree()->isRowChecked(row), tick ? 0 : 1) << "row " << row;
        }
        ASSERT_TRUE(testkit::tapNode(screen->modelTree()->rowCheckBox(row)));
        testkit::stepFrames(1, 0.0f);
        ASSERT_EQ(screen->modelTree()->isRowChecked(row), tick ? 1 : 0) << "row " << row;
    }
    void tapDialogButton(DialogLayer* dialog, DialogAnswer answer) {
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(testkit::tapNode(dialog->getMenu()->getChildByTag(dialogTag(answer))));
    }
    // Print: the plate warning (when one comes) answered with OK, then the parameter dialog.
    PrintParaSettingDlg* pressPrint() {
        EXPECT_TRUE(screen->printButton()->isEnabled());
        EXPECT_TRUE(testkit::tapNode(screen->printButton()));
        if (auto* warning = dynamic_cast<DialogLayer*>(screen->getChildByName("printWarning"))) {
            tapDialogButton(warning, DialogAnswer::Ok);
        }
        return dynamic_cast<PrintParaSettingDlg*>(screen->getChildByName("printParaDialog"));
    }
    // Every body of the task, as written for the slicer, lies on the bed: each vertex of each
    // STL file read back.
    void expectSlicedFilesOnBed() {
        ASSERT_FALSE(screen->taskQueue().empty());
        const PrintTask& task = screen->taskQueue().front();
        for (std::size_t k = 0; k < task.modelIndices.size(); ++k) {
            const std::string file = jobs.file(task.baseName() + "_" + std::to_string(k) + ".stl");
            StlShape shape;
            ASSERT_EQ(StlLoader::LoadStl(shape, file), "") << file;
            ASSERT_FALSE(shape.positions.empty());
            for (const Vec3& p : shape.positions) {
                ASSERT_TRUE(std::fabs(p.x) <= kHalfWidth && std::fabs(p.y) <= kHalfDepth && p.z >= -0.01f && p.z <= kHeight)
                    << file << ": (" << p.x << ", " << p.y << ", " << p.z << ")";
            }
        }
    }
    // The printer has finished what it was sent before and waits with an empty queue: a
    // job sent now starts at once.
    void idlePrinter() {
        service->advanceClock(24 * 3600);
        screen->cloud().requestPrinterList();
        ASSERT_TRUE(frames([&] { return screen->cloud().printer().status == "ready" && screen->cloud().printer().jobsCount == 0; }));
    }
    // Closes the notices on screen, one after the other.
    void closeNotices() {
        while (Node* shown = screen->shownNotice()) {
            shown->removeFromParent();
            testkit::stepFrames(1, 0.0f);
        }
    }
    // Print, OK, the scripted slice, Send; returns when the job is sent and the printer
    // told to start it.
    void printAndSend() {
        ASSERT_NO_FATAL_FAILURE(idlePrinter());
        PrintParaSettingDlg* params = pressPrint();
        ASSERT_NE(params, nullptr) << "no parameter dialog";
        expectSlicedFilesOnBed();
        ASSERT_TRUE(testkit::tapNode(testkit::findNode("PanelSetUp/BtnOK", params->getLayoutRoot())));
        ASSERT_TRUE(frames([&] { return screen->slicingJob() && screen->slicingJob()->finished() && screen->printButton()->isEnabled(); }, 60));
        testkit::stepFrames(2, 0.0f);
        const std::string started = lookupWord("TIP_TIP") + "/" + lookupWord("PRINT_START");
        const auto startedBefore = std::count(messages.begin(), messages.end(), started);
        ASSERT_TRUE(testkit::tapNode(testkit::findNode("PanelResult/ButtonSend", screen->resultDialog()->getLayoutRoot())));
        ASSERT_TRUE(frames([&] {
            return screen->taskQueue().empty() && std::count(messages.begin(), messages.end(), started) > startedBefore;
        }, 30));
    }
    // Back to the design, and its Print again: a new print screen of the same design.
    void backAndPrintAgain() {
        ASSERT_TRUE(testkit::tapNode(node("BtnReturn")));
        testkit::stepFrames(80);
        ASSERT_NE(Director::getInstance()->getRunningScene()->getChildByName("designPage"), nullptr);
        Navigator::program().showPrint(0.5f);
        testkit::stepFrames(40);
        screen = dynamic_cast<PrintScene*>(Director::getInstance()->getRunningScene()->getChildByName("printScene"));
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(frames([&] { return screen->bed()->bedBox()._max.x == kHalfWidth; }));
    }
    // The footprint (x and y extents) of body i, from its vertices.
    Rect footprint(int i) const {
        const BodyMesh& mesh = screen->models().at(static_cast<std::size_t>(i)).mainMesh;
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const MeshVertex& v : mesh.vertices) {
            x0 = std::min(x0, v.position.x);
            y0 = std::min(y0, v.position.y);
            x1 = std::max(x1, v.position.x);
            y1 = std::max(y1, v.position.y);
        }
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
    bool liesOnBed(int i) const {
        const Rect f = footprint(i);
        return f.getMinX() >= -kHalfWidth && f.getMaxX() <= kHalfWidth && f.getMinY() >= -kHalfDepth &&
               f.getMaxY() <= kHalfDepth;
    }
    static bool overlap(const Rect& a, const Rect& b) {
        return a.getMinX() < b.getMaxX() - 0.01f && b.getMinX() < a.getMaxX() - 0.01f &&
               a.getMinY() < b.getMaxY() - 0.01f && b.getMinY() < a.getMaxY() - 0.01f;
    }
    // Every body of the current task lies on the bed, and no two of them on one another.
    void expectTaskOnBed() {
        const std::vector<std::int32_t>& task = screen->currentTask().modelIndices;
        for (std::size_t a = 0; a < task.size(); ++a) {
            EXPECT_TRUE(liesOnBed(task[a])) << screen->models()[static_cast<std::size_t>(task[a])].name;
            for (std::size_t b = a + 1; b < task.size(); ++b) {
                EXPECT_FALSE(overlap(footprint(task[a]), footprint(task[b])))
                    << screen->models()[static_cast<std::size_t>(task[a])].name << " on "
                    << screen->models()[static_cast<std::size_t>(task[b])].name;
            }
        }
    }
    std::string notice(const char* key, const char* names) const {
        return lookupWord("TIP_TIP") + "/" + lookupWordFilled(key, {names, "230 x 150"});
    }

    PrintScene::Services services;
};

// Three bodies of which any two share the bed and all three do not. In whatever order
// bodies are ticked, sent, ticked again, unticked, and printed again from a new print
// screen: a task of two or fewer lies wholly on the bed, one of three has two on the bed and
// the third named, no body of a task lies on another, and what Print writes for the slicer
// lies on the bed.
TEST_F(PrintRoundsTest, ABodyTickedAgainLiesOnTheBedInEveryOrder) {
    addBody("Alpha", {0, 0, 0}, {40, 45, 8});
    addBody("Bravo", {50, 0, 0}, {90, 45, 8});
    addBody("Charlie", {100, 0, 0}, {140, 45, 8});
    // P: print and send the task; t* / u*: tick the first unticked / untick the first ticked
    // row; t0: tick the root (every body); B: Back to the design, and Print there.
    const std::vector<std::vector<std::string>> orders = {
        {"P", "t*", "P"},
        {"u*", "P", "t*", "P"},
        {"P", "B", "u*", "P", "t*", "P"},
        {"P", "P", "t0", "u*", "P"},
    };
    const auto firstRow = [this](int state) {
        for (int row = 1; row <= screen->modelTree()->rowCount(); ++row) {
            if (screen->modelTree()->isRowChecked(row) == state) return row;
        }
        return 0;
    };
    for (bool wordForWord : {true, false}) {
        for (const auto& order : orders) {
            std::string done = wordForWord ? "word for word:" : "plate:";
            enter(wordForWord);
            for (const std::string& step : order) {
                done += " " + step;
                SCOPED_TRACE(done);
                if (step == "P") {
                    ASSERT_NO_FATAL_FAILURE(printAndSend());
                } else if (step == "B") {
                    ASSERT_NO_FATAL_FAILURE(backAndPrintAgain());
                } else if (step == "t0") {
                    ASSERT_NO_FATAL_FAILURE(tickRow(0, true));
                } else {
                    const bool tick = step[0] == 't';
                    ASSERT_NO_FATAL_FAILURE(tickRow(firstRow(tick ? 0 : 1), tick));
                }
                const std::vector<std::int32_t>& task = screen->currentTask().modelIndices;
                std::vector<std::int32_t> off;
                for (std::int32_t i : task) {
                    if (!liesOnBed(i)) off.push_back(i);
                }
                EXPECT_EQ(off.size(), task.size() <= 2 ? 0u : 1u);
                for (std::int32_t i : off) {
                    // Named in the last word about the bed.
                    const std::string& name = screen->models()[static_cast<std::size_t>(i)].name;
                    auto said = std::find_if(messages.rbegin(), messages.rend(), [](const std::string& m) {
                        return m.find("230 x 150") != std::string::npos;
                    });
                    ASSERT_NE(said, messages.rend()) << name << " is off the bed unsaid";
                    EXPECT_NE(said->find(": " + name), std::string::npos) << *said;
                }
                for (std::size_t a = 0; a < task.size(); ++a) {
                    for (std::size_t b = a + 1; b < task.size(); ++b) {
                        EXPECT_FALSE(overlap(footprint(task[a]), footprint(task[b])));
                    }
                }
            }
            messages.clear();
            testkit::resetDirector();
        }
    }
}

// Two bodies too large to share the bed. The one left out of the first print lies on the
// bed once the first is sent; ticking the sent one again keeps the other where it lies and
// names the one that has no room; unticking the other gives it the room, and it prints.
// The two notices of the send come in the order things happened.
TEST_F(PrintRoundsTest, ABodyWithoutRoomWaitsOffTheBedAndIsNamed) {
    addBody("M0", {0, 0, 0}, {150, 90, 10});
    addBody("M1", {160, 0, 0}, {310, 90, 10});
    for (bool wordForWord : {true, false}) {
        SCOPED_TRACE(wordForWord ? "word for word" : "plate");
        messages.clear();
        enter(wordForWord);
        // The layout puts one of them on the bed and names the other.
        const int first = liesOnBed(0) ? 0 : 1, second = 1 - first;
        const char* firstName = first == 0 ? "M0" : "M1";
        const char* secondName = first == 0 ? "M1" : "M0";
        ASSERT_TRUE(liesOnBed(first));
        ASSERT_FALSE(liesOnBed(second));
        EXPECT_EQ(messages, std::vector<std::string>{notice("PRINT_BED_NOFIT_ONE", secondName)});
        closeNotices();

        // OK in the warning prints the first without the second.
        messages.clear();
        ASSERT_NO_FATAL_FAILURE(printAndSend());
        EXPECT_EQ(messages, (std::vector<std::string>{lookupWord("TIP_TIP") + "/" + lookupWord("JOB_SEND_SUC"),
                                                      lookupWord("TIP_TIP") + "/" + lookupWord("PRINT_START")}));
        // One notice at a time, the first one first; the next when it is closed.
        ASSERT_NE(screen->shownNotice(), nullptr);
        EXPECT_EQ(screen->shownNotice()->getName(), messages[0]);
        EXPECT_EQ(screen->waitingNotices(), 1u);
        screen->shownNotice()->removeFromParent();
        testkit::stepFrames(1, 0.0f);
        ASSERT_NE(screen->shownNotice(), nullptr);
        EXPECT_EQ(screen->shownNotice()->getName(), messages[1]);
        EXPECT_EQ(screen->waitingNotices(), 0u);
        screen->shownNotice()->removeFromParent();

        // The second, left out, has the bed to itself now.
        EXPECT_EQ(screen->currentTask().modelIndices, std::vector<std::int32_t>{second});
        expectTaskOnBed();
        const Rect kept = footprint(second);

        // The first ticked again: no room beside the second, which stays where it lies.
        messages.clear();
        ASSERT_NO_FATAL_FAILURE(tickRow(first + 1, true));
        EXPECT_EQ(footprint(second), kept);
        EXPECT_TRUE(liesOnBed(second));
        EXPECT_FALSE(liesOnBed(first));
        EXPECT_FALSE(overlap(footprint(first), footprint(second)));
        EXPECT_EQ(messages, std::vector<std::string>{notice("PRINT_BED_NOFIT_ONE", firstName)});

        // The second unticked: the first takes the room and prints alone.
        messages.clear();
        ASSERT_NO_FATAL_FAILURE(tickRow(second + 1, false));
        EXPECT_EQ(screen->currentTask().modelIndices, std::vector<std::int32_t>{first});
        expectTaskOnBed();
        EXPECT_TRUE(messages.empty());
        ASSERT_NE(pressPrint(), nullptr);
        EXPECT_TRUE(messages.empty());
        expectSlicedFilesOnBed();
        testkit::resetDirector();
    }
}

// The screen against a peer of the tests' own that answers the printer list badly.
class HostileCloudTest : public PrintCloudTest {
protected:
    void SetUp() override {
        PrintCloudTest::SetUp();
        ASSERT_TRUE(peer.start());
        UserDefault::getInstance()->setStringForKey(network::kCloudHostKey, peer.hostWithPort());
        UserDefault::getInstance()->setBoolForKey(kUserLoginKey, true);
    }
    void TearDown() override {
        network::HttpClient::destroyInstance();
        peer.stop();
        PrintCloudTest::TearDown();
    }
    // Frames with time passing (the poll runs), until done.
    bool run(const std::function<bool()>& done, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            testkit::stepFrames(1, 0.1f);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    testkit::HostileServer peer;
};

// A job command the service refuses or that never reaches it is told to the person: the
// refusal in the service's own words, a lost connection as the failure to reach the server.
TEST_F(HostileCloudTest, AJobCommandThatFailsIsSaid) {
    peer.setMode(testkit::HostileServer::Mode::Body, R"({"ErrorCode":409,"Message":"job_err_state"})");
    open();
    settle(0.5);
    messages.clear();
    screen->cloud().sendJobCommand(cloud::JobCommand::Pause, "QV0002", "J1");
    ASSERT_TRUE(frames([&] { return !messages.empty(); }, 30));
    EXPECT_EQ(messages.back(), lookupWord("TIP_TIP") + "/" + lookupWord("job_err_state"));

    // A refusal because the service does not know the session logs the person out and
    // says so, instead of passing on "Please log in again." and staying logged in.
    peer.setMode(testkit::HostileServer::Mode::Body, R"({"ErrorCode":401,"Message":"server_user_err5"})");
    messages.clear();
    screen->cloud().sendJobCommand(cloud::JobCommand::Pause, "QV0002", "J1");
    ASSERT_TRUE(frames([&] { return !messages.empty(); }, 30));
    EXPECT_EQ(messages.back(), lookupWord("TIP_TIP") + "/" + lookupWord("CLOUD_SESSION_LOST"));
    EXPECT_FALSE(accountState().loggedIn);

    peer.stop();
    messages.clear();
    screen->cloud().sendJobCommand(cloud::JobCommand::Cancel, "QV0002", "J1");
    ASSERT_TRUE(frames([&] { return !messages.empty(); }, 30));
    EXPECT_EQ(messages.back().rfind(lookupWord("TIP_TIP") + "/" + lookupWord("server_failed"), 0), 0u) << messages.back();
}

// A list of 50,000 printers is read into records on the client's network thread and cut
// to the most a screen takes; a reply nested a million deep then changes nothing.
TEST_F(HostileCloudTest, AHugeListIsReadOffTheUiThreadAndCutADeepOneChangesNothing) {
    std::string body = R"({"ErrorCode":200,"PrinterList":[)";
    for (int i = 0; i < 50000; ++i) {
        if (i) body += ",";
        body += R"({"RegistrationCode":"C)" + std::to_string(i) + R"(","PrinterName":"P)" + std::to_string(i) +
                R"(","PrinterType":"QUORVEL1","PrinterStatus":"ready","Measure":"200x200x100"})";
    }
    peer.setMode(testkit::HostileServer::Mode::Body, body + "]}");
    std::mutex mutex;
    std::vector<std::thread::id> cutOn;
    setLogSink([&](const std::string& line) {
        if (line.find("entries as printers") == std::string::npos) return;
        std::lock_guard<std::mutex> lock(mutex);
        cutOn.push_back(std::this_thread::get_id());
    });
    open();
    ASSERT_TRUE(frames([&] { return screen->cloud().printers().size() == kMaxListedPrinters; }, 30));
    EXPECT_EQ(screen->cloud().printerListView()->getItems().size(), kMaxListedPrinters + 1);
    EXPECT_EQ(screen->cloud().printers().back().name, "P" + std::to_string(kMaxListedPrinters - 1));
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(cutOn.size(), 1u);
        EXPECT_NE(cutOn[0], std::this_thread::get_id()) << "the list was read on the UI thread";
    }

    peer.setMode(testkit::HostileServer::Mode::Body, std::string(1000000, '['));
    const int asked = peer.requests();
    screen->cloud().requestPrinterList();
    ASSERT_TRUE(frames([&] { return peer.requests() > asked; }));
    settle(1.0);
    EXPECT_EQ(screen->cloud().printers().size(), kMaxListedPrinters);
    EXPECT_TRUE(messages.empty());
}

// A reply that trickles for ever holds one request until the deadline ends it; the poll
// and every other ask meanwhile send nothing, and one ask made while it was out follows
// when it has failed. No message: the list itself says that the service is out of reach,
// once two poll periods have passed without an answer.
TEST_F(HostileCloudTest, OneStuckPrinterListRequestAtATimeUntilItsDeadline) {
    peer.setMode(testkit::HostileServer::Mode::Trickle);
    // Long enough for the frames below to run well within it, even on a busy machine.
    constexpr int kDeadline = 8;
    UserDefault::getInstance()->setIntegerForKey(network::kDeadlineKey, kDeadline);
    // Taken before the screen opens, so that the first request leaves after it: the second
    // cannot come sooner than a whole deadline later, however late the frames see the first.
    const auto sent = std::chrono::steady_clock::now();
    open();
    ASSERT_TRUE(frames([&] { return peer.requests() == 1; }));
    // Half a minute of polls in a hundred frames, and three asks of other features.
    for (int i = 0; i < 100; ++i) testkit::stepFrames(1, 0.3f);
    for (int i = 0; i < 3; ++i) screen->cloud().requestPrinterList();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count(), kDeadline - 1)
        << "the frames took too long to judge the deadline";
    EXPECT_EQ(peer.requests(), 1);
    EXPECT_EQ(peer.open(), 1);
    EXPECT_FALSE(screen->cloud().serviceReachable()) << "30 s of polls without an answer";

    // No frame time passes now, so no poll falls due: the second request is the ask that
    // waited for the first to end.
    ASSERT_TRUE(frames([&] { return peer.requests() == 2; }, 30));
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count(), kDeadline - 0.1);
    settle(0.5);
    EXPECT_EQ(peer.requests(), 2);
    // The peer notices at its next write that the first connection is gone.
    EXPECT_TRUE(frames([&] { return peer.open() == 1; }, 10)) << peer.open() << " replies still held";
    EXPECT_TRUE(messages.empty());
}

// A login that never gets its answer ends at the deadline like any failed login.
TEST_F(HostileCloudTest, ALoginAgainstATricklingServiceFailsAtTheDeadline) {
    peer.setMode(testkit::HostileServer::Mode::Trickle);
    UserDefault::getInstance()->setBoolForKey(kUserLoginKey, false);
    UserDefault::getInstance()->setIntegerForKey(network::kDeadlineKey, 2);
    open();
    std::vector<LoginEventData> seen;
    auto* listener = Director::getInstance()->getEventDispatcher()->addCustomEventListener(
        kUserLoginEvent, [&](EventCustom* e) { seen.push_back(*static_cast<LoginEventData*>(e->getUserData())); });
    auto* login = new UserLogin();
    login->requestLogin("ann@shop.test", "secret12");
    login->release();
    const bool ended = frames([&] { return !seen.empty(); }, 20);
    Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(seen[0].success);
    EXPECT_EQ(seen[0].text, lookupWord("server_user_err6"));
    EXPECT_FALSE(UserDefault::getInstance()->getBoolForKey(kUserLoginKey, true));
}

}  // namespace
}  // namespace qv

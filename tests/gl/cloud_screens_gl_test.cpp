// The cloud dialogs and the print screen's printer side drawn for real in English and
// Chinese, saved under gl_frames/ for a person to look at: the login dialog with a tip,
// the registration and update dialogs, and the print screen with a busy printer (progress,
// temperatures, remaining time) and its job list open.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "gl_kit.h"
#include "platform/application.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "platform/ui/ui.h"
#include "platform/user_default.h"
#include "print/cloud/cloud_dialogs.h"
#include "print/cloud/update_check.h"
#include "print/cloud/user_login.h"
#include "print/print_scene.h"
#include "shell/ui/message_dlg.h"
#include "shell/view3d/base_scene.h"
#include "shell/word_table.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

using namespace glkit;

// Three printers in three states (ready, busy, offline). Only the busy one carries job figures:
// EstimateTime 120 and PrintProgress 0.25. The remaining time of 1:30 checked at the end matches
// the three quarters of 120 still left (90), shown as hours and minutes.
const char* kPrinters = R"({"ErrorCode":200,"PrinterList":[
 {"RegistrationCode":"QV0001","PrinterName":"Front","Measure":"230x150x140","PrinterType":"QUORVEL1",
  "PrinterStatus":"ready","JobsCount":0,"CurTemps":[25,25],"TargetTemps":[0,0]},
 {"RegistrationCode":"QV0002","PrinterName":"Back room","Measure":"230x150x140","PrinterType":"QUORVEL1",
  "PrinterStatus":"busy","JobID":"J1","JobStatus":"printing","GcodeName":"open24h-sign-front.gx","JobsCount":2,
  "CurTemps":[208,25],"TargetTemps":[210,0],"PlatformCurTemp":58,"PlatformTargetTemp":60,"PrintProgress":0.25,
  "EstimateTime":120,"Duration":0,"FirstJobID":"J1","FirstJobStatus":"printing"},
 {"RegistrationCode":"TV0003","PrinterName":"Old one","Measure":"300x250x200","PrinterType":"TOVAN",
  "PrinterStatus":"offline","JobsCount":0}]})";
// Three jobs in different states (printing, pending, completed). The third has a Chinese model
// name, so the job list draws CJK text in either language.
const char* kJobs = R"({"ErrorCode":200,"JobList":[
 {"JobID":"J1","ModelName":"open24h-sign-front.gx","JobStatus":"printing","EstimateTime":120},
 {"JobID":"J2","ModelName":"letters.gx","JobStatus":"pending","EstimateTime":45},
 {"JobID":"J3","ModelName":"招牌字.gx","JobStatus":"completed","EstimateTime":90}]})";

// Each test builds its own scenes over the GL view. The fixture keeps settings, view size and word
// table apart from the tests that run after it.
class CloudScreenShots : public GlTest {
protected:
    // The design the print screen is handed and the session it was opened in.
    Design design;
    // Default-constructed, like design; the print screen is created on both.
    DesignSession session;

protected:
    // UserDefault is pointed at a settings file in the temporary directory before any test writes
    // LANGUAGE or the login flag, so the real settings are left untouched. The 1920 by 1080 design
    // size lays screens out at that size and scales them into the test view.
    void SetUp() override {
        GlTest::SetUp();
        saved = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        Director::getInstance()->getOpenGLView()->setDesignResolutionSize(1920, 1080, ResolutionPolicy::FIXED_HEIGHT);
    }
    // The view goes back to kViewWidth by kViewHeight so later tests draw 1:1. The settings path,
    // locale override, word table and update-check state written by these tests are reset as well.
    void TearDown() override {
        Director::getInstance()->getOpenGLView()->setDesignResolutionSize(kViewWidth, kViewHeight,
                                                                         ResolutionPolicy::FIXED_HEIGHT);
        UserDefault::getInstance()->setFilePath(saved);
        Application::setLocaleOverride(std::nullopt);
        WordTable::reset();
        cloud::resetUpdateCheck();
        GlTest::TearDown();
    }
    // The table is reset after the key changes, so it does not keep the previous language's words.
    void setLanguage(int language) {
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", language);
        WordTable::reset();
    }
    // Each call runs a new scene, which replaces the one drawn before. Its grey layout fills the
    // visible size so a dialog's edges stand out against it.
    Scene* backdrop() {
        Scene* scene = Scene::create();
        auto* back = ui::Layout::create();
        back->setContentSize(Director::getInstance()->getVisibleSize());
        back->setBackGroundColorType(ui::Layout::BackGroundColorType::SOLID);
        back->setBackGroundColor(Color3B(100, 100, 100));
        scene->addChild(back);
        testkit::runScene(scene);
        return scene;
    }
    // The position is the dialog's lower-left corner taken from half the free space. For example,
    // a visible size of 1920 by 1080 and a dialog of 800 by 600 give (560, 240). Z-order 10 keeps
    // the dialog above the backdrop, and one frame is stepped so it is laid out before rendering.
    void centre(Node* scene, Node* dialog) {
        const Size visible = Director::getInstance()->getVisibleSize();
        const Size size = dialog->getContentSize();
        dialog->setPosition(Vec2((visible.width - size.width) / 2, (visible.height - size.height) / 2));
        scene->addChild(dialog, 10);
        testkit::stepFrames(1, 0.0f);
    }
    // Lives as long as the fixture and holds settings.json.
    testkit::TempDir dir;
    // The settings path found in SetUp, restored in TearDown.
    std::string saved;
};

// The language number is written to LANGUAGE; the suffix ends each saved frame's name.
const struct {
    int language;
    const char* suffix;
} kLanguages[] = {{0, "en"}, {1, "zh"}};

TEST_F(CloudScreenShots, LoginRegistrationAndUpdateDialogs) {
    for (const auto& l : kLanguages) {
        setLanguage(l.language);
        Scene* scene = backdrop();
        auto* login = UserLoginDlg::create();
        ASSERT_NE(login, nullptr);
        // Sample entries and an error tip, so the frame shows filled fields and a tip line.
        login->nameField()->setString("ann@shop.test");
        login->passwordField()->setString("secret12");
        login->tipText()->setString(lookupWord("server_user_err2"));
        centre(scene, login);
        // The password is drawn as its mask only.
        EXPECT_EQ(login->passwordField()->getShownText().find("secret"), std::string::npos);
        saveFrame(renderFrame(), std::string("cloud_login_") + l.suffix);

        scene = backdrop();
        auto* add = PrinterAddDlg::create();
        ASSERT_NE(add, nullptr);
        add->tipText()->setString(lookupWord("printer_add_err1"));
        centre(scene, add);
        saveFrame(renderFrame(), std::string("cloud_add_printer_") + l.suffix);

        // The service's disk is full: its reason in the dialog, and in the message box a
        // refused job command brings.
        scene = backdrop();
        // A fresh dialog on a fresh backdrop, so the first one is not drawn underneath.
        add = PrinterAddDlg::create();
        ASSERT_NE(add, nullptr);
        add->tipText()->setString(lookupWord("server_save_failed"));
        centre(scene, add);
        saveFrame(renderFrame(), std::string("cloud_add_printer_full_disk_") + l.suffix);
        scene = backdrop();
        // The box's text is the looked-up reason with the status code appended on its own line.
        centre(scene, MessageDlg::create(lookupWord("TIP_TIP"), lookupWord("server_save_failed") + "\nerror:507"));
        saveFrame(renderFrame(), std::string("cloud_command_full_disk_") + l.suffix);

        scene = backdrop();
        // The lines are separated by \r\n. The shared update state holding this text is cleared in
        // TearDown through resetUpdateCheck.
        cloud::updateState().introText =
            l.language == 1 ? "新版本可用\r\n版本 1.4.0.1\r\n修正了上传问题。\r\n更快的切片。" :
                              "A new version is ready\r\nVersion 1.4.0.1\r\nUploads are more reliable.\r\nFaster slicing.";
        auto* update = UpdateDlg::create();
        ASSERT_NE(update, nullptr);
        centre(scene, update);
        saveFrame(renderFrame(), std::string("cloud_update_") + l.suffix);
    }
}

// The registration link on a machine with the opener but no browser (xdg-open ends with
// "no method available"): once the opener has ended, the address in a message box over the
// login dialog, in every language.
TEST_F(CloudScreenShots, RegistrationWithoutABrowserTellsTheAddress) {
    // A local directory that shadows the fixture's; it holds only the script.
    testkit::TempDir dir;
    // The script writes the no-method message to stderr and exits with status 3.
    const std::string opener =
        dir.write("xdg-open", "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    // Owner read, write and execute, so the script can be run.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    Application::setOpenerPath(opener);
    // Boxes come out as MessageDlg, which the loop below finds by dynamic_cast.
    BaseScene::setMessageBoxFactory([](const std::string& title, const std::string& text) -> Node* {
        return MessageDlg::create(title, text);
    });
    const struct {
        int language;
        const char* suffix;
    } languages[] = {{0, "en"}, {1, "zh"}, {2, "ja"}, {3, "ko"}};
    for (const auto& l : languages) {
        setLanguage(l.language);
        Scene* scene = backdrop();
        auto* login = UserLoginDlg::create();
        ASSERT_NE(login, nullptr);
        centre(scene, login);
        // Depth-first search of the dialog's tree by node name; it returns null when no node has
        // that name.
        std::function<Node*(Node*)> registerButton = [&](Node* n) -> Node* {
            if (n->getName() == "Button_Reg") return n;
            for (Node* child : n->getChildren())
                if (Node* found = registerButton(child)) return found;
            return nullptr;
        };
        ASSERT_TRUE(testkit::tapNode(registerButton(login)));
        MessageDlg* box = nullptr;
        // The box appears only once the opener has ended, so each pass steps a frame, sleeps 5 ms
        // and scans the scene's direct children. The search gives up after 60 seconds.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!box && std::chrono::steady_clock::now() < until) {
            testkit::stepFrames(1, 0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (Node* child : scene->getChildren())
                if (auto* b = dynamic_cast<MessageDlg*>(child)) box = b;
        }
        ASSERT_NE(box, nullptr) << l.suffix;
        const std::string text = box->getLayoutRoot()->getChildByName<ui::Text*>("TextContent")->getString();
        // The box must contain the registration page address built by serviceUrl.
        EXPECT_NE(text.find(cloud::serviceUrl(cloud::kRegisterPagePath)), std::string::npos) << text;
        saveFrame(renderFrame(), std::string("open_no_browser_") + l.suffix);
    }
    // Neither setting is undone in TearDown, so both are restored here.
    BaseScene::setMessageBoxFactory(nullptr);
    Application::setOpenerPath("");
}

TEST_F(CloudScreenShots, PrintScreenWithABusyPrinterAndItsJobs) {
    for (const auto& l : kLanguages) {
        setLanguage(l.language);
        // Cleared before the screen is created, as well as after the login event below.
        UserDefault::getInstance()->setBoolForKey(cloud::kUserLoginKey, false);
        Scene* scene = Scene::create();
        PrintScene* screen = PrintScene::create(design, session);
        ASSERT_NE(screen, nullptr);
        scene->addChild(screen);
        testkit::runScene(scene);
        testkit::stepFrames(2, 0.0f);
        // As after a login and the first replies.
        cloud::LoginEventData login{true, "Ann"};
        EventCustom event(cloud::kUserLoginEvent);
        event.setUserData(&login);
        screen->cloud().onUserLogin(&event);
        UserDefault::getInstance()->setBoolForKey(cloud::kUserLoginKey, false);  // no poll in a test
        // judgeReply is given status 200 and the canned body, and the parsed list fills the
        // printer rows. The same reply is applied again after a printer is selected.
        ASSERT_TRUE(screen->cloud().updatePrintListView(*cloud::parsePrinterList(cloud::judgeReply(200, kPrinters).root())));
        screen->cloud().printerListView()->setCurSelectedIndex(2);
        screen->cloud().selectPrinter(0);
        ASSERT_TRUE(screen->cloud().updatePrintListView(*cloud::parsePrinterList(cloud::judgeReply(200, kPrinters).root())));
        // The job list is shown before its rows are filled and one of them is selected.
        screen->cloud().jobListView()->setVisible(true);
        ASSERT_TRUE(screen->cloud().updateJobListView(*cloud::parseJobList(cloud::judgeReply(200, kJobs).root()), -1));
        screen->cloud().jobListView()->setCurSelectedIndex(2);
        screen->cloud().onJobRowSelected(screen->cloud().jobListView(), 1);
        testkit::stepFrames(1, 0.0f);
        const Image frame = renderFrame();
        saveFrame(frame, std::string("print_screen_busy_") + l.suffix);
        auto* remain = dynamic_cast<ui::Text*>(testkit::findNode("Panel_Printer/Panel_CurPrinter/Text_remainTime",
                                                                screen->layoutRoot()));
        ASSERT_NE(remain, nullptr);
        // This text node is looked up by its path under the screen's layout root.
        EXPECT_EQ(remain->getString(), "1:30");
    }
}

}  // namespace
}  // namespace qv

// The cloud panel on a host of the test's own: everything it needs of a screen goes
// through CloudPanelHost, so replies can be fed to it without a print screen or a network,
// and what it asks of the screen (a notice, the bed, the sent task) is seen as it asks.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/network/http_client.h"
#include "platform/network/service_settings.h"
#include "platform/scene_graph.h"
#include "platform/ui/button.h"
#include "platform/ui/cs_loader.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text.h"
#include "platform/user_default.h"
#include "print/cloud/user_login.h"
#include "print/cloud_panel.h"
#include "shell/account_state.h"
#include "shell/ui/message_dlg.h"
#include "shell/view3d/base_scene.h"
#include "shell/word_table.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

class RecordingHost : public CloudPanelHost {
public:
    explicit RecordingHost(Node* stage) : _stage(stage) {}
    Node& panelStage() override { return *_stage; }
    void tellPerson(const std::string& text) override { told.push_back(text); }
    bool isLeaving() const override { return false; }
    bool canTakeLists() const override { return !busy; }
    bool inPrintFlow() const override { return busy; }
    void selectedBedChanged(const std::string& measure) override { beds.push_back(measure); }
    void printerListShown() override { ++listsShown; }
    const PrintTask& taskToSend() const override { return task; }
    void taskSent() override { ++sent; }

    std::vector<std::string> told, beds;
    int listsShown = 0, sent = 0;
    bool busy = false;
    PrintTask task;

private:
    Node* _stage;
};

class CloudPanelHostTest : public testkit::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        saved = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", 0);
        WordTable::reset();
        setAccountState({});  // nothing is asked of the network when the panel is made
        Scene* scene = Scene::create();
        stage = Node::create();
        scene->addChild(stage);
        root = CSLoader::createNode("printlayer.csb");
        ASSERT_NE(root, nullptr);
        stage->addChild(root);
        testkit::runScene(scene);
        host = std::make_unique<RecordingHost>(stage);
        panel = std::make_unique<CloudPanel>(*host, root, alive);
    }
    void TearDown() override {
        // Replies still on their way find the panel gone.
        alive->store(false);
        panel.reset();
        network::HttpClient::destroyInstance();
        network::HttpClient::clearCookies();
        UserDefault::getInstance()->setFilePath(saved);
        SceneTest::TearDown();
    }
    void feed(long status, const std::string& body) {
        cloud::Reply reply = cloud::judgeReply(status, body);
        panel->onPrinterListResponse(reply);
        testkit::stepFrames(1, 0.0f);
    }
    std::string greeting() const { return dynamic_cast<ui::Text*>(root->getChildByName("Text_Username"))->getString(); }

    static constexpr const char* kTwoPrinters =
        R"({"ErrorCode":200,"PrinterList":[{"RegistrationCode":"QV0001","PrinterName":"Front","Measure":"230X150X140",)"
        R"("PrinterType":"QUORVEL1","PrinterStatus":"ready"},{"RegistrationCode":"QV0002","PrinterName":"Back",)"
        R"("Measure":"400X300X200","PrinterType":"QUORVEL1","PrinterStatus":"ready"}]})";

    testkit::TempDir dir;
    std::string saved;
    Node* stage = nullptr;
    Node* root = nullptr;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<RecordingHost> host;
    std::unique_ptr<CloudPanel> panel;
};

TEST_F(CloudPanelHostTest, ListsFailuresAndALostSessionReachTheHostAsTheyAre) {
    setAccountState({true, "Ann"});
    panel->showAccount(true, "Ann");
    // A list: the first printer's bed goes to the host, once.
    feed(200, kTwoPrinters);
    ASSERT_EQ(panel->printers().size(), 2u);
    EXPECT_EQ(host->beds, std::vector<std::string>{"230X150X140"});
    EXPECT_GE(host->listsShown, 1);
    feed(200, kTwoPrinters);
    EXPECT_EQ(host->beds.size(), 1u) << "the same printer again: the arrangement on the bed stays";
    // While the host is in a print flow the list waits, then is dropped.
    host->busy = true;
    feed(200, R"({"ErrorCode":200,"PrinterList":[]})");
    testkit::stepFrames(2, 0.0f);
    host->busy = false;
    EXPECT_EQ(panel->printers().size(), 2u);

    // No answer: the list and the greeting say so; no notice box at every poll.
    feed(0, "");
    EXPECT_FALSE(panel->serviceReachable());
    EXPECT_TRUE(panel->printers().empty());
    EXPECT_EQ(greeting(), lookupWordFilled("CLOUD_USER_OFFLINE", {"Ann"}));
    EXPECT_TRUE(host->told.empty());
    EXPECT_EQ(host->beds.size(), 1u) << "the last bed stays";
    panel->uploadPrintJob(nullptr);
    EXPECT_EQ(host->told.back(), lookupWord("CLOUD_SEND_OFFLINE"));

    // The service answers again but no longer knows the session.
    host->told.clear();
    feed(200, R"({"ErrorCode":401,"Message":"server_user_err5"})");
    EXPECT_FALSE(accountState().loggedIn);
    EXPECT_EQ(host->told, std::vector<std::string>{lookupWord("CLOUD_SESSION_LOST")});
    EXPECT_EQ(greeting(), "");
    EXPECT_TRUE(panel->serviceReachable());
    EXPECT_EQ(panel->printerListView()->getItems().size(), 1u);
    // A refusal while logged out is no news.
    feed(200, R"({"ErrorCode":401,"Message":"server_user_err5"})");
    EXPECT_EQ(host->told.size(), 1u);
    panel->uploadPrintJob(nullptr);
    EXPECT_EQ(host->told.back(), lookupWord("CLOUD_SEND_LOGIN"));
    EXPECT_EQ(host->sent, 0);
}

// The poll alone notices a service that never answers: two periods without an answer.
TEST_F(CloudPanelHostTest, TwoPollPeriodsWithoutAnAnswerShowTheServiceOutOfReach) {
    // Logged in at an address where nothing answers at all within the test.
    UserDefault::getInstance()->setStringForKey(network::kCloudHostKey, "127.0.0.1:9");
    setAccountState({true, "Ann"});
    feed(200, kTwoPrinters);
    ASSERT_TRUE(panel->serviceReachable());
    panel->pollPrinterList(CloudPanel::kPollPeriod);
    EXPECT_TRUE(panel->serviceReachable()) << "one period is not yet news";
    panel->pollPrinterList(CloudPanel::kPollPeriod);
    EXPECT_FALSE(panel->serviceReachable());
    EXPECT_TRUE(panel->printers().empty());
    setAccountState({});
}

// Node by name anywhere below root.
Node* named(Node* root, const std::string& name) {
    if (!root) return nullptr;
    if (root->getName() == name) return root;
    for (Node* child : root->getChildren())
        if (Node* found = named(child, name)) return found;
    return nullptr;
}

// However a session ends (the person logs out, the service forgets it, the service stops
// answering), the job panel forgets the printer together with the list: no readings, job,
// time or buttons of a printer the panel no longer lists.
TEST_F(CloudPanelHostTest, EveryEndOfASessionClearsTheJobPanelWithTheList) {
    // Nothing answers here: the list asked for after a logout fails within the test.
    UserDefault::getInstance()->setStringForKey(network::kCloudHostKey, "127.0.0.1:9");
    const std::string busyPrinter =
        R"({"ErrorCode":200,"PrinterList":[{"RegistrationCode":"QV0001","PrinterName":"Front","Measure":"230X150X140",)"
        R"("PrinterType":"QUORVEL1","PrinterStatus":"busy","JobID":"J1","JobStatus":"printing","GcodeName":"sign.gcode",)"
        R"("CurTemps":[205,0],"TargetTemps":[210,0],"PlatformCurTemp":60,"PlatformTargetTemp":65,)"
        R"("PrintProgress":0.25,"EstimateTime":120,"JobsCount":1}]})";
    const auto text = [&](const char* name) {
        auto* t = dynamic_cast<ui::Text*>(named(root, name));
        return t ? t->getString() : std::string("(missing ") + name + ")";
    };
    const auto enabled = [&](const char* name) {
        auto* b = dynamic_cast<ui::Widget*>(named(root, name));
        return b && b->isEnabled();
    };
    const struct {
        const char* way;
        std::function<void()> end;
        std::size_t rowsAfter;  // the header, and the notice when the service is out of reach
    } ways[] = {
        {"lost session", [&] { feed(200, R"({"ErrorCode":401,"Message":"server_user_err5"})"); }, 1},
        {"service out of reach", [&] { feed(0, ""); }, 2},
        // Last: the list it asks for is still on its way when the test ends.
        {"logout",
         [&] {
             setAccountState({});  // the cloud client's part of a logout
             cloud::LoginEventData data{true, ""};
             EventCustom event(cloud::kUserLogoutEvent);
             event.setUserData(&data);
             panel->onUserLogout(&event);
         },
         1},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        setAccountState({true, "Ann"});
        panel->showAccount(true, "Ann");
        feed(200, busyPrinter);
        ASSERT_EQ(panel->printers().size(), 1u);
        ASSERT_EQ(text("Text_ExtrueTmp"), "205 / 210");
        ASSERT_EQ(text("Text_PlatTmp"), "60 / 65");
        ASSERT_EQ(text("Text_JobID"), "sign.gcode");
        ASSERT_NE(text("Text_remainTime"), "--");
        ASSERT_TRUE(enabled("Button_Job"));
        panel->jobListView()->setVisible(true);

        w.end();
        testkit::stepFrames(2, 0.0f);
        EXPECT_TRUE(panel->printers().empty());
        EXPECT_EQ(panel->printerListView()->getItems().size(), w.rowsAfter);
        EXPECT_EQ(text("Text_ExtrueTmp"), "--");
        EXPECT_EQ(text("Text_PlatTmp"), "--");
        EXPECT_EQ(text("Text_remainTime"), "--");
        EXPECT_EQ(text("Text_JobID"), "");
        for (const char* button : {"Button_Job", "Button_Cancel"}) EXPECT_FALSE(enabled(button)) << button;
        EXPECT_FALSE(panel->jobListView()->isVisible());
    }
    setAccountState({});
}

// The cloud page's button on a machine without a browser opener tells the address.
TEST_F(CloudPanelHostTest, TheCloudPageWithoutABrowserTellsTheAddress) {
    Application::setOpenerPath("/nonexistent/xdg-open");
    BaseScene::setMessageBoxFactory([](const std::string& title, const std::string& text) -> Node* {
        return MessageDlg::create(title, text);
    });
    ASSERT_TRUE(testkit::tapNode(named(root, "Button_Cloud")));
    MessageDlg* box = nullptr;
    for (Node* child : Director::getInstance()->getRunningScene()->getChildren())
        if (auto* b = dynamic_cast<MessageDlg*>(child)) box = b;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getLayoutRoot()->getChildByName<ui::Text*>("TextContent")->getString(),
              lookupWordFilled("OPEN_NOBROWSER", {network::cloudServiceAddress() + "/main.html"}));
    BaseScene::setMessageBoxFactory(nullptr);
    Application::setOpenerPath("");
}

}  // namespace
}  // namespace qv

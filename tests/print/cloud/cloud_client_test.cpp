// The cloud client against the stand-in service on loopback: the reply verdict under the
// service's fault injection, login, automatic login and logout with their events, the
// registration dialog, the job commands and the upload.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/event/event_dispatcher.h"
#include "platform/event/event_listener.h"
#include "platform/network/http_client.h"
#include "platform/network/http_response.h"
#include "platform/network/service_settings.h"
#include "platform/scene/director.h"
#include "platform/scene/scene.h"
#include "platform/secret/secret_store.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "platform/user_default.h"
#include "print/cloud/cloud_dialogs.h"
#include "print/cloud/cloud_request.h"
#include "print/cloud/job_info.h"
#include "print/cloud/job_upload.h"
#include "print/cloud/printer_info.h"
#include "print/cloud/user_login.h"
#include "shell/account_state.h"
#include "shell/word_table.h"
#include "slicing/job_files.h"
#include "testkit/fake_secret_store.h"
#include "testkit/scene_kit.h"
#include "tools/standin_kit.h"

using namespace qv;
using namespace qv::cloud;
using qv::tools::CannedBody;
using qv::tools::CloudService;
using qv::tools::FaultSpec;

namespace {

// Holds what the reply handler saw for one request: the verdict kind, the HTTP status, the
// optional message word, and the raw body for failure output.
struct Seen {
    bool handled = false;
    ReplyKind kind = ReplyKind::Unreadable;
    long status = 0;
    std::optional<std::string> message;
    std::string body;
};

// Each test gets its own settings file that points the client at the local test service over
// loopback with its CA certificate. It also gets a fresh HTTP client with no cookies, a fake
// secret store, automatic login allowed, and a running scene for the dialogs.
class CloudClientTest : public testkit::StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        // Settings of these tests stay in their own file: other test programs read the
        // shared one in parallel.
        savedSettings = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        UserDefault* settings = UserDefault::getInstance();
        // The host setting carries the port the service chose at run time.
        settings->setStringForKey(network::kCloudHostKey, "127.0.0.1:" + std::to_string(service->port()));
        settings->setStringForKey(network::kCaFileKey, testkit::certificates().cert);
        settings->setIntegerForKey("LANGUAGE", 0);
        settings->setBoolForKey(kUserLoginKey, false);
        settings->deleteValueForKey(kUserNameKey);
        settings->deleteValueForKey(kNickNameKey);
        // Clearing cookies and destroying the client drop any session left by an earlier test, so
        // each test starts logged out.
        network::HttpClient::clearCookies();
        network::HttpClient::destroyInstance();
        secrets = std::make_shared<testkit::FakeSecretStore>();
        SecretStore::setInstance(secrets);
        // autoLoginAllowed() returns a reference to a shared flag; it is reset here because a
        // logout clears it.
        autoLoginAllowed() = true;
        scene = Scene::create();
        // retain() keeps the scene alive until the release in TearDown.
        scene->retain();
        testkit::runScene(scene);
    }
    void TearDown() override {
        // Listeners added by record() are removed first, so none fires into references captured by
        // a finished test.
        for (auto* l : listeners) Director::getInstance()->getEventDispatcher()->removeEventListener(l);
        network::HttpClient::destroyInstance();
        network::HttpClient::clearCookies();
        SecretStore::setInstance(nullptr);
        scene->removeAllChildren();
        scene->release();
        // Frees what the dialogs left to the autorelease pool.
        testkit::resetDirector();
        // The saved path is restored last, after everything that might still write settings.
        UserDefault::getInstance()->setFilePath(savedSettings);
        StandInTest::TearDown();
    }

    // Posts and waits for the judged reply.
    Seen send(const char* path, const std::string& body) {
        Seen seen;
        // The path also serves as the tag. The handler records the verdict; pumpUntil runs frames
        // until it has run, and EXPECT_TRUE reports a timeout, in which case handled stays false
        // in the returned value.
        postJson(path, body, path, [&seen](Reply& reply, network::HttpResponse* response) {
            seen.handled = true;
            seen.kind = reply.kind;
            seen.status = reply.status;
            seen.message = reply.message;
            seen.body = response->getResponseDataString();
        });
        EXPECT_TRUE(testkit::pumpUntil([&] { return seen.handled; }));
        return seen;
    }

    void loginAnn() {
        // Logs in with an account the service accepts, which later printer and job requests need.
        const Seen s = send(kLoginPath, loginBody("ann@shop.test", "secret12"));
        ASSERT_EQ(s.kind, ReplyKind::Success) << s.body;
    }

    std::vector<Printer> printers() {
        std::vector<Printer> out;
        bool done = false;
        postJson(kPrinterPath, printerListBody(), "GetPrinterList", [&](Reply& reply, network::HttpResponse*) {
            done = true;
            // A reply that fails or does not parse to a list yields an empty vector, so callers
            // check for emptiness.
            if (reply.ok()) out = parsePrinterList(reply.root()).value_or(std::vector<Printer>{});
        });
        EXPECT_TRUE(testkit::pumpUntil([&] { return done; }));
        return out;
    }

    // Picks a printer by registration code from a fresh list; if it is absent the test fails and a
    // default Printer is returned so the caller can go on.
    Printer printer(const std::string& code) {
        for (const auto& p : printers()) {
            if (p.registrationCode == code) return p;
        }
        ADD_FAILURE() << "no printer " << code;
        return {};
    }

    // Records every dispatch of an event.
    std::vector<LoginEventData>& record(const char* event) {
        // events[event] creates the vector on first use; std::map keeps element addresses stable,
        // so the reference held by the listener and returned to the test stays valid as other
        // events are added.
        auto& seen = events[event];
        listeners.push_back(Director::getInstance()->getEventDispatcher()->addCustomEventListener(
            event, [&seen](EventCustom* e) { seen.push_back(*static_cast<LoginEventData*>(e->getUserData())); }));
        return seen;
    }

    std::shared_ptr<testkit::FakeSecretStore> secrets;
    std::string savedSettings;
    Scene* scene = nullptr;
    std::map<std::string, std::vector<LoginEventData>> events;
    std::vector<EventListener*> listeners;
};

// The verdict of one request under every fault the service can inject, the same for every
// path since every handler judges the same way.
TEST_F(CloudClientTest, EveryFaultGivesItsVerdict) {
    loginAnn();
    // Logs in first, so the list request succeeds without a fault. An HTTP error or dropped
    // connection is Transport, and a blank or non-object body is Unreadable. An object lacking
    // ErrorCode is NoErrorCode, and an ErrorCode of 401 or one given as a string is Refused, with
    // the message passed through as sent.
    const struct {
        const char* label;
        FaultSpec fault;
        ReplyKind kind;
        const char* message;
    } rows[] = {
        {"HTTP 500", {kPrinterPath, 500, "", 0, false, 1}, ReplyKind::Transport, nullptr},
        {"empty body", {kPrinterPath, 0, " ", 0, false, 1}, ReplyKind::Unreadable, nullptr},
        {"array", {kPrinterPath, 0, "[]", 0, false, 1}, ReplyKind::Unreadable, nullptr},
        {"empty object", {kPrinterPath, 0, "{}", 0, false, 1}, ReplyKind::NoErrorCode, nullptr},
        {"code as string", {kPrinterPath, 0, CloudService::cannedBody(CannedBody::ErrorCodeAsString), 0, false, 1},
         ReplyKind::Refused, nullptr},
        {"code missing", {kPrinterPath, 0, CloudService::cannedBody(CannedBody::ErrorCodeMissing), 0, false, 1},
         ReplyKind::NoErrorCode, "server_failed"},
        {"text", {kPrinterPath, 0, CloudService::cannedBody(CannedBody::NotJson), 0, false, 1}, ReplyKind::Unreadable,
         nullptr},
        {"refusal, known word", {kPrinterPath, 0, R"({"ErrorCode":401,"Message":"server_user_err5"})", 0, false, 1},
         ReplyKind::Refused, "server_user_err5"},
        {"refusal, unknown word", {kPrinterPath, 0, R"({"ErrorCode":401,"Message":"Bad thing"})", 0, false, 1},
         ReplyKind::Refused, "Bad thing"},
        {"slow but fine", {kPrinterPath, 0, "", 400, false, 1}, ReplyKind::Success, nullptr},
        {"dropped connection", {kPrinterPath, 0, "", 0, true, 1}, ReplyKind::Transport, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        service->injectFault(row.fault);
        const Seen s = send(kPrinterPath, printerListBody());
        EXPECT_EQ(s.kind, row.kind) << s.body;
        // A missing message compares as empty, so rows with nullptr expect no message at all.
        EXPECT_EQ(s.message.value_or(""), row.message ? row.message : "");
    }
    // The faulty printers of the service leave a readable list.
    for (auto kind : {CannedBody::ShortCurTemps, CannedBody::MeasureNotNumbers}) {
        // The service's canned faulty printer entries must not make the whole list unparsable.
        service->injectFault({kPrinterPath, 0, CloudService::cannedBody(kind), 0, false, 1});
        EXPECT_FALSE(printers().empty());
    }
    // Job names with invalid UTF-8 come back from the service; shortenName turns the bad bytes
    // into U+FFFD, whose UTF-8 form is EF BF BD.
    service->injectFault({kJobCommandPath, 0, CloudService::cannedBody(CannedBody::BadUtf8Names), 0, false, 1});
    const Seen badNames = send(kJobCommandPath, jobListBody("QV0002"));
    // judgeReply(200, body) judges the raw body again outside the callback, as if delivered with
    // status 200, to reach its root.
    auto jobs = parseJobList(judgeReply(200, badNames.body).root());
    ASSERT_TRUE(jobs && jobs->size() == 1);
    EXPECT_EQ(shortenName((*jobs)[0].modelName), "bad\xEF\xBF\xBD(");
}

// loginOutcome gives a LoginEventData for an acceptance, a refusal or a transport failure. Its
// text is the nickname, a looked-up word or the service's own message, or empty when ErrorCode is
// missing. A body that is not JSON gives no event.
TEST_F(CloudClientTest, LoginRepliesBecomeEvents) {
    const struct {
        const char* label;
        std::optional<FaultSpec> fault;
        std::string user;
        bool raised;
        bool success;
        std::string text;
    } rows[] = {
        {"accepted", std::nullopt, "ann@shop.test", true, true, "Ann"},
        {"wrong password", std::nullopt, "nobody@shop.test", true, false, lookupWord("server_user_err1")},
        {"HTTP 503", FaultSpec{kLoginPath, 503, "", 0, false, 1}, "ann@shop.test", true, false,
         lookupWord("server_user_err6")},
        {"dropped", FaultSpec{kLoginPath, 0, "", 0, true, 1}, "ann@shop.test", true, false,
         lookupWord("server_user_err6")},
        {"other message as sent", FaultSpec{kLoginPath, 0, R"({"ErrorCode":401,"Message":"Bad thing"})", 0, false, 1},
         "ann@shop.test", true, false, "Bad thing"},
        {"no ErrorCode", FaultSpec{kLoginPath, 0, R"({"NickName":"x"})", 0, false, 1}, "ann@shop.test", true, false,
         ""},
        {"not JSON", FaultSpec{kLoginPath, 0, "<html>", 0, false, 1}, "ann@shop.test", false, false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.fault) service->injectFault(*row.fault);
        std::optional<LoginEventData> outcome;
        bool handled = false;
        postJson(kLoginPath, loginBody(row.user, "secret12"), kLoginPath, [&](Reply& reply, network::HttpResponse*) {
            handled = true;
            outcome = loginOutcome(reply);
        });
        ASSERT_TRUE(testkit::pumpUntil([&] { return handled; }));
        ASSERT_EQ(outcome.has_value(), row.raised);
        if (outcome) {
            EXPECT_EQ(outcome->success, row.success);
            EXPECT_EQ(outcome->text, row.text);
        }
    }
    // The password never reaches the service's record.
    for (const auto& r : service->requests()) EXPECT_EQ(r.body.find("secret12"), std::string::npos);
}

// Logs out once with a working service and once with a 500 on the logout path. Either way the
// local session ends, autoLoginAllowed is cleared and no cookie is left; only the event's success
// flag and text differ.
TEST_F(CloudClientTest, LogoutEndsTheSessionHereEvenWhenTheServiceFails) {
    auto& loggedOut = record(kUserLogoutEvent);
    for (bool serviceFails : {false, true}) {
        SCOPED_TRACE(serviceFails ? "failing service" : "working service");
        loginAnn();
        ASSERT_FALSE(printers().empty());
        autoLoginAllowed() = true;
        if (serviceFails) service->injectFault({kLogoutPath, 500, "", 0, false, 1});
        loggedOut.clear();
        UserLogin().requestLogout();
        ASSERT_TRUE(testkit::pumpUntil([&] { return !loggedOut.empty(); }));
        EXPECT_EQ(loggedOut[0].success, !serviceFails);
        // The failure text is a newline, "error:" and the HTTP status, here 500.
        EXPECT_EQ(loggedOut[0].text, serviceFails ? "\nerror:500" : "");
        EXPECT_FALSE(autoLoginAllowed());
        EXPECT_FALSE(accountState().loggedIn) << "the one account state says so";
        // No cookie is left: the service refuses the list.
        const Seen s = send(kPrinterPath, printerListBody());
        EXPECT_EQ(s.kind, ReplyKind::Refused);
        // server_user_err5 is the refusal the service gives a request that carries no session.
        EXPECT_EQ(s.message.value_or(""), "server_user_err5");
    }
    // A logout of a session the service no longer knows (a second logout, or one after the
    // service restarted): it answers, so no session is left anywhere, and that is a logout,
    // not a failure to reach it.
    loggedOut.clear();
    // This third logout runs after the session has already ended above.
    UserLogin().requestLogout();
    ASSERT_TRUE(testkit::pumpUntil([&] { return !loggedOut.empty(); }));
    EXPECT_TRUE(loggedOut[0].success);
    EXPECT_EQ(loggedOut[0].text, "");
    EXPECT_FALSE(accountState().loggedIn);
}

// Each row sets the saved name, the secret-store password, the stored logged-in flag and
// autoLoginAllowed, then calls autoLogin(). Only the last row sends a request and raises a
// successful login event: an address-shaped name, an eight-character password, not yet logged in,
// and allowed.
TEST_F(CloudClientTest, AutomaticLoginOnlyWithAnAddressAndASavedPassword) {
    auto& loggedIn = record(kUserLoginEvent);
    const struct {
        const char* user;
        const char* password;  // null: nothing saved
        bool loggedInAlready, allowed;
        bool sends;
    } rows[] = {
        {"13800000000", "secret34", false, true, false},  // digits only: the dialog accepts it, this does not
        {"@shop.test", "secret12", false, true, false},   // "@" as the first character
        {"ann@shop.test", nullptr, false, true, false},
        {"ann@shop.test", "12345", false, true, false},
        {"ann@shop.test", "secret12", true, true, false},
        {"ann@shop.test", "secret12", false, false, false},
        {"ann@shop.test", "secret12", false, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.user);
        service->clearRequests();
        loggedIn.clear();
        UserDefault::getInstance()->setStringForKey(kUserNameKey, row.user);
        // Removing and then storing conditionally leaves the secret store holding exactly the
        // row's password or none.
        secrets->remove(kPasswordSecret);
        if (row.password) secrets->store(kPasswordSecret, row.password);
        UserDefault::getInstance()->setBoolForKey(kUserLoginKey, row.loggedInAlready);
        autoLoginAllowed() = row.allowed;
        UserLogin().autoLogin();
        if (row.sends) {
            ASSERT_TRUE(testkit::pumpUntil([&] { return !loggedIn.empty(); }));
            EXPECT_TRUE(loggedIn[0].success);
            EXPECT_EQ(loggedIn[0].text, "Ann");
        } else {
            EXPECT_TRUE(service->requests().empty());
        }
    }
    // A refused automatic login says nothing.
    loggedIn.clear();
    secrets->store(kPasswordSecret, "wrongpass");
    UserDefault::getInstance()->setBoolForKey(kUserLoginKey, false);
    autoLoginAllowed() = true;
    service->clearRequests();
    UserLogin().autoLogin();
    ASSERT_TRUE(testkit::pumpUntil([&] { return !service->requests().empty(); }));
    // A predicate that never holds makes pumpUntil simply run frames for its 0.3 timeout, giving a
    // late event time to arrive.
    testkit::pumpUntil([] { return false; }, 0.3);
    EXPECT_TRUE(loggedIn.empty());
    // After a logout in this run, the design screen's automatic login at its next start
    // (name and password handed in) sends nothing either.
    secrets->store(kPasswordSecret, "secret12");
    autoLoginAllowed() = false;
    service->clearRequests();
    // sendAutoLogin takes the name and password directly, yet still honours autoLoginAllowed, set
    // false here as a logout leaves it.
    UserLogin().sendAutoLogin("ann@shop.test", "secret12");
    testkit::pumpUntil([] { return false; }, 0.3);
    EXPECT_TRUE(service->requests().empty());
    EXPECT_TRUE(loggedIn.empty());
}

// The dialog checks name and password locally before sending, and each refused row puts its word
// in the tip and sends nothing. A wrong password then shows the service's refusal and keeps the
// dialog open. The right one closes it, calls onClosed with the nickname, and saves name and
// nickname in settings and the password only in the secret store.
TEST_F(CloudClientTest, LoginDialogChecksLogsInAndKeepsThePasswordSecret) {
    auto* dialog = UserLoginDlg::create();
    ASSERT_NE(dialog, nullptr);
    // retain() keeps the dialog valid after it removes itself from the scene on success, until the
    // release at the end.
    dialog->retain();
    scene->addChild(dialog);
    EXPECT_TRUE(dialog->passwordField()->isPasswordEnabled());
    std::string ownerNick;
    bool ownerCalled = false;
    dialog->onClosed = [&](bool loggedIn, const std::string& nickname) {
        ownerCalled = loggedIn;
        ownerNick = nickname;
    };
    const struct {
        const char *user, *password, *tip;
    } refused[] = {
        {"ann", "secret12", "msg_email_err"},
        {"12ab", "secret12", "msg_email_err"},
        {"ann@shop.test", "12345", "msg_psw_err1"},
    };
    for (const auto& row : refused) {
        dialog->nameField()->setString(row.user);
        dialog->passwordField()->setString(row.password);
        dialog->onLoginClicked(nullptr);
        EXPECT_EQ(dialog->tipText()->getString(), lookupWord(row.tip)) << row.user;
    }
    EXPECT_TRUE(service->requests().empty());
    // A refusal by the service lands in the tip; the dialog stays.
    dialog->nameField()->setString("ann@shop.test");
    dialog->passwordField()->setString("wrong-one");
    dialog->onLoginClicked(nullptr);
    ASSERT_TRUE(testkit::pumpUntil([&] { return dialog->tipText()->getString() == lookupWord("server_user_err2"); }));
    EXPECT_NE(dialog->getParent(), nullptr);

    dialog->passwordField()->setString("secret12");
    dialog->onLoginClicked(nullptr);
    ASSERT_TRUE(testkit::pumpUntil([&] { return dialog->getParent() == nullptr; }));
    EXPECT_TRUE(ownerCalled);
    EXPECT_EQ(ownerNick, "Ann");
    UserDefault* settings = UserDefault::getInstance();
    EXPECT_EQ(settings->getStringForKey(kUserNameKey, ""), "ann@shop.test");
    EXPECT_EQ(settings->getStringForKey(kNickNameKey, ""), "Ann");
    EXPECT_EQ(secrets->lookup(kPasswordSecret).value_or(""), "secret12");
    // flush() writes the file before it is searched for the password.
    settings->flush();
    // The settings file never holds the password.
    std::ifstream file(settings->getFilePath());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str().find("secret12"), std::string::npos);
    dialog->release();
}

// The dialog's login and a separate printer list are both delayed by the service. Closing the
// dialog while both are pending must drop only the login's handling: the list still completes, and
// once the login has reached the service no login event is raised.
TEST_F(CloudClientTest, AClosingDialogDropsOnlyItsOwnRequest) {
    loginAnn();
    auto* dialog = UserLoginDlg::create();
    ASSERT_NE(dialog, nullptr);
    scene->addChild(dialog);
    auto& loggedIn = record(kUserLoginEvent);
    // The dialog's login and a screen's printer poll are both in flight when it closes.
    service->injectFault({kLoginPath, 0, "", 300, false, 1});
    service->injectFault({kPrinterPath, 0, "", 300, false, 1});
    dialog->nameField()->setString("ann@shop.test");
    dialog->passwordField()->setString("secret12");
    dialog->onLoginClicked(nullptr);
    bool listed = false;
    postJson(kPrinterPath, printerListBody(), "GetPrinterList", [&](Reply& reply, network::HttpResponse*) {
        listed = reply.ok();
    });
    // Closes the dialog while both requests are still pending.
    dialog->onDialogButton(nullptr);
    EXPECT_TRUE(testkit::pumpUntil([&] { return listed; }));
    // Waits for three recorded requests: the earlier login, the dialog's login and the list.
    testkit::pumpUntil([&] { return service->requests().size() >= 3; });
    testkit::pumpUntil([] { return false; }, 0.5);
    EXPECT_TRUE(loggedIn.empty());
}

TEST_F(CloudClientTest, RegistrationDialogChecksCodeThenNameAndAddsThePrinter) {
    // The code is checked first and counts bytes: "QV10\u00e9" is five characters in six bytes, "QV100\u00e9" six in seven.
    const struct {
        const char *name, *code, *word, *sentName, *sentCode;
    } rows[] = {
        {"Shop", "qv1001", nullptr, "Shop", "QV1001"},
        {"  Shop  ", " qv1001 ", nullptr, "Shop", "QV1001"},
        {"   ", "QV1001", "printer_add_err2", "", "QV1001"},
        {"   ", "QV100", "printer_add_err1", "", "QV100"},
        {"Shop", "QV10\xC3\xA9", nullptr, "Shop", "QV10\xC3\xA9"},
        {"Shop", "qv100\xC3\xA9", "printer_add_err1", "Shop", "QV100\xC3\xA9"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        // checkPrinterAddInput trims both fields, upper-cases the code, checks the code's byte
        // length before the name, and reports the word of the first problem. Six bytes pass
        // ("QV1001", "QV10" plus the two-byte é), while five ("QV100") and seven ("QV100" plus é)
        // fail.
        const PrinterAddInput in = checkPrinterAddInput(row.name, row.code);
        EXPECT_EQ(in.name, row.sentName);
        EXPECT_EQ(in.code, row.sentCode);
        EXPECT_STREQ(in.errorWord ? in.errorWord : "", row.word ? row.word : "");
    }

    // Logged in, each row submits through a new dialog, and every submit sends exactly one
    // request. Only the accepted code closes the dialog, passing the name as typed. Other replies
    // put their word in the tip, and a refusal with an unknown word leaves the tip empty.
    loginAnn();
    const struct {
        const char* label;
        std::optional<FaultSpec> fault;
        const char* code;
        bool closes;
        std::string tip;
    } replies[] = {
        {"unknown code", std::nullopt, "ZZ9999", false, lookupWord("printer_add_err3")},
        {"another account's printer", std::nullopt, "QV0005", false, lookupWord("printer_add_err4")},
        {"HTTP 500", FaultSpec{kPrinterPath, 500, "", 0, false, 1}, "QV1001", false, lookupWord("ADDPRINTER_ERR")},
        {"refusal with an unknown word", FaultSpec{kPrinterPath, 0, R"({"ErrorCode":9,"Message":"nope"})", 0, false, 1},
         "QV1001", false, ""},
        {"accepted", std::nullopt, "qv1001", true, ""},
    };
    for (const auto& row : replies) {
        SCOPED_TRACE(row.label);
        auto* dialog = PrinterAddDlg::create();
        ASSERT_NE(dialog, nullptr);
        dialog->retain();
        scene->addChild(dialog);
        std::string added;
        bool accepted = false;
        dialog->onClosed = [&](bool wasAdded, const std::string& name) {
            accepted = wasAdded;
            added = name;
        };
        if (row.fault) service->injectFault(*row.fault);
        dialog->nameField()->setString(" Shop ");
        dialog->codeField()->setString(row.code);
        // The tip is primed with a sentinel so the wait below can tell when the reply has changed
        // it, even to an empty string.
        dialog->tipText()->setString("before");
        const std::size_t before = service->requests().size();
        dialog->submitAddPrinter(nullptr);
        if (row.closes) {
            ASSERT_TRUE(testkit::pumpUntil([&] { return dialog->getParent() == nullptr; }));
            // onClosed receives the name as typed, with its blanks, while the service keeps the
            // trimmed name checked at the end.
            EXPECT_EQ(added, " Shop ");
            EXPECT_TRUE(accepted);
        } else {
            ASSERT_TRUE(testkit::pumpUntil([&] { return dialog->tipText()->getString() != "before"; }));
            EXPECT_EQ(dialog->tipText()->getString(), row.tip);
            EXPECT_TRUE(added.empty());
            EXPECT_NE(dialog->getParent(), nullptr);
        }
        EXPECT_EQ(service->requests().size(), before + 1);
        dialog->removeFromParent();
        dialog->release();
    }
    const Printer p = printer("QV1001");
    EXPECT_EQ(p.name, "Shop");
}

// Walks the job commands on printer QV0002: pause and resume switch the start/pause title, and a
// pause naming a job that is not current is refused. Pin-to-top and delete act on the named job,
// cancel leaves the printer ready, an offline printer refuses, and the service records no
// malformed request.
TEST_F(CloudClientTest, JobCommandsActOnTheNamedJob) {
    loginAnn();
    auto command = [&](const std::string& body) { return send(kJobCommandPath, body); };
    // Pause and resume the busy printer's job; the buttons follow.
    EXPECT_EQ(startPauseState(printer("QV0002")).title, StartPauseTitle::Pause);
    EXPECT_EQ(command(jobCommandBody(JobCommand::Pause, "QV0002", "J1")).kind, ReplyKind::Success);
    EXPECT_EQ(startPauseState(printer("QV0002")).title, StartPauseTitle::Start);
    EXPECT_EQ(command(jobCommandBody(JobCommand::Resume, "QV0002", "J1")).kind, ReplyKind::Success);
    EXPECT_EQ(printer("QV0002").jobStatus, "printing");
    // Pausing a job that is not the current one is refused with a word the tables have.
    const Seen wrong = command(jobCommandBody(JobCommand::Pause, "QV0002", "J2"));
    EXPECT_EQ(wrong.kind, ReplyKind::Refused);
    EXPECT_FALSE(lookupWord(wrong.message.value_or("").c_str()).empty());

    // Pin to top and delete name their job in "JobList".
    Seen list = command(setSequenceBody("QV0002", "J2"));
    ASSERT_EQ(list.kind, ReplyKind::Success);
    // The reply's JobList is reached by judging the raw body again as status 200.
    auto jobs = parseJobList(judgeReply(200, list.body).root());
    ASSERT_TRUE(jobs && !jobs->empty());
    EXPECT_EQ(command(deleteJobBody("QV0002", "J2")).kind, ReplyKind::Success);
    list = command(jobListBody("QV0002"));
    jobs = parseJobList(judgeReply(200, list.body).root());
    ASSERT_TRUE(jobs);
    for (const auto& j : *jobs) EXPECT_NE(j.jobId, "J2");

    // Cancel the running print: the printer becomes ready.
    EXPECT_EQ(command(jobCommandBody(JobCommand::Cancel, "QV0002", "J1")).kind, ReplyKind::Success);
    EXPECT_EQ(printer("QV0002").status, "ready");
    // The offline printer refuses.
    EXPECT_EQ(command(jobCommandBody(JobCommand::Resume, "TV0003", "")).message.value_or(""), "job_err_offline");
    // Nothing in the service's record was a malformed request.
    for (const auto& r : service->requests()) EXPECT_EQ(r.problem, "") << r.command;
}

// Adds helpers that build an upload from files laid out as a finished slice leaves them and send
// it with progress tracking.
class UploadTest : public CloudClientTest {
protected:
    // A sliced task's files as the slicing job leaves them.
    UploadJob task(bool withThumb, std::size_t gcodeBytes = 4000) {
        UploadJob job;
        job.registrationCode = "QV0001";
        PrintTask sliced;
        sliced.name = "task01";
        sliced.suffix = "01";
        sliced.gcodeFileName = "abc.g";
        // taskFiles derives the zip, package and thumbnail paths from the directory and the task's
        // G-code name; the zip then gets one entry named abc.gx.
        job.files = taskFiles(dir.path(), sliced);
        EXPECT_TRUE(testkit::writeZip(job.files.zipPath, {{"abc.gx", testkit::packageBytes(gcodeBytes)}}));
        if (withThumb) {
            std::ofstream(job.files.thumbnailPath, std::ios::binary) << "BM" + std::string(256 * 256 * 3 + 52, '\0');
        } else {
            std::filesystem::remove(job.files.thumbnailPath);
        }
        job.estimateTime = 12.5f;
        job.filamentTotal = 3.25f;
        return job;
    }

    // Collects one upload's outcome: the verdict, every percentage reported, and whether any
    // progress callback ran off the thread that started the upload.
    struct Sent {
        bool handled = false;
        UploadVerdict verdict;
        std::vector<float> percents;
        bool progressOffUiThread = false;
    };

    void upload(const UploadJob& job, Sent& sent) {
        std::string error;
        network::HttpRequest* request = buildUploadRequest(job, &error);
        ASSERT_NE(request, nullptr) << error;
        const auto ui = std::this_thread::get_id();
        request->setEnableProgress(true);
        // The last two arguments are total and done; uploadPercent gives nothing when the total is
        // 0, as the later check of (0, 0) shows.
        request->setProgressCallback([&sent, ui](int64_t, int64_t, int64_t total, int64_t done) {
            if (std::this_thread::get_id() != ui) sent.progressOffUiThread = true;
            if (auto p = uploadPercent(total, done)) sent.percents.push_back(*p);
        });
        sendPrepared(request, [&sent](Reply& reply, network::HttpResponse* response) {
            sent.handled = true;
            sent.verdict = judgeUpload(reply, response->getErrorBuffer());
        });
        // The upload is given a longer wait, 30, than the other requests.
        ASSERT_TRUE(testkit::pumpUntil([&] { return sent.handled; }, 30));
    }
};

// Uploads a package with a thumbnail and checks the multipart request the service recorded. Its
// parts are Cmd, ModelData as octet-stream of the zip's exact size, and Thumb as Image/bmp, and
// the command's FileSize matches the zip. The new job then heads the idle printer's queue, and a
// resume with its id starts it once the service clock advances.
TEST_F(UploadTest, PackageIsSentCheckedAndStartedOnAnIdlePrinter) {
    loginAnn();
    const UploadJob job = task(true, 300000);
    EXPECT_EQ(job.files.zipPath, dir.path() + "abc.gzip");
    EXPECT_EQ(job.files.packageName, "abc.gx");
    Sent sent;
    upload(job, sent);
    ASSERT_TRUE(sent.verdict.sent) << sent.verdict.text;
    EXPECT_FALSE(sent.verdict.jobId.empty());
    EXPECT_FALSE(sent.progressOffUiThread);
    ASSERT_FALSE(sent.percents.empty());
    EXPECT_FLOAT_EQ(sent.percents.back(), 100.0f);

    const tools::RecordedRequest rec = service->requests().back();
    EXPECT_EQ(rec.problem, "");
    ASSERT_EQ(rec.parts.size(), 3u);
    EXPECT_EQ(rec.parts[0].name, "Cmd");
    EXPECT_EQ(rec.parts[1].name, "ModelData");
    EXPECT_EQ(rec.parts[1].contentType, "application/octet-stream");
    EXPECT_EQ(rec.parts[1].size, std::filesystem::file_size(job.files.zipPath));
    EXPECT_EQ(rec.parts[2].name, "Thumb");
    EXPECT_EQ(rec.parts[2].contentType, "Image/bmp");
    EXPECT_NE(rec.body.find("\"FileSize\":" + std::to_string(std::filesystem::file_size(job.files.zipPath))),
              std::string::npos);

    // The idle printer shows the job pending first in its queue; "resume" with the new
    // job's id starts it.
    Printer p = printer("QV0001");
    EXPECT_EQ(p.status, "ready");
    EXPECT_EQ(p.firstJobId, sent.verdict.jobId);
    EXPECT_EQ(startPauseState(p), (StartPauseState{StartPauseTitle::Start, true, false}));
    EXPECT_EQ(send(kJobCommandPath, jobCommandBody(JobCommand::Resume, "QV0001", sent.verdict.jobId)).kind,
              ReplyKind::Success);
    // Advances the service's clock so the printer takes up the resumed job.
    service->advanceClock(61);
    p = printer("QV0001");
    EXPECT_EQ(p.status, "busy");
    EXPECT_EQ(p.jobId, sent.verdict.jobId);
    EXPECT_EQ(startPauseState(p).title, StartPauseTitle::Pause);

    // The ready printer's empty job id starts the head of its queue as well.
    Sent second;
    upload(task(false), second);
    ASSERT_TRUE(second.verdict.sent);
    // Without a thumbnail the request has only the Cmd and ModelData parts.
    EXPECT_EQ(service->requests().back().parts.size(), 2u);
    EXPECT_EQ(send(kJobCommandPath, jobCommandBody(JobCommand::Cancel, "QV0001", p.jobId)).kind, ReplyKind::Success);
    // A resume with an empty job id starts the head of the queue, here the second upload after the
    // first was cancelled.
    EXPECT_EQ(send(kJobCommandPath, jobCommandBody(JobCommand::Resume, "QV0001", "")).kind, ReplyKind::Success);
    service->advanceClock(61);
    EXPECT_EQ(printer("QV0001").jobId, second.verdict.jobId);
}

// No injected failure yields a sent verdict. Buttons stay enabled for a retry after an HTTP error,
// a dropped connection or an unreadable reply, and are disabled after a refusal. The text starts
// with the table word, followed on HTTP failures by the status, -1 for a dropped connection.
TEST_F(UploadTest, FailuresAreReportedAndLetTheUserRetry) {
    loginAnn();
    const struct {
        const char* label;
        FaultSpec fault;
        bool enable;
        std::string textStart;
    } rows[] = {
        {"HTTP 500", {kUploadPath, 500, "", 0, false, 1}, true, lookupWord("server_failed") + "\nerror:500\n"},
        {"dropped", {kUploadPath, 0, "", 0, true, 1}, true, lookupWord("server_failed") + "\nerror:-1\n"},
        {"unreadable", {kUploadPath, 0, "garbage", 0, false, 1}, true, lookupWord("server_failed")},
        {"no ErrorCode", {kUploadPath, 0, "{}", 0, false, 1}, true, lookupWord("server_failed")},
        // The service's own reason, not a guess that no printer was chosen.
        {"refused", {kUploadPath, 0, R"({"ErrorCode":403,"Message":"job_err_printer"})", 0, false, 1}, false,
         lookupWord("job_err_printer")},
        {"refused without a known word", {kUploadPath, 0, R"({"ErrorCode":403,"Message":"x_unknown"})", 0, false, 1},
         false, lookupWord("JOB_SEND_REFUSED")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        service->injectFault(row.fault);
        Sent sent;
        upload(task(true), sent);
        EXPECT_FALSE(sent.verdict.sent);
        EXPECT_EQ(sent.verdict.enableButtons, row.enable);
        EXPECT_EQ(sent.verdict.text.substr(0, row.textStart.size()), row.textStart);
    }
    // The service could not store the job (its disk is full): the person reads its reason,
    // not that it could not be reached, and may send again; no job was made.
    const int jobs = service->jobCount();
    // Makes the service fail to store the upload, so the reply carries server_save_failed and the
    // job count stays the same.
    service->injectSaveFault(qv::tools::SaveFault::Write);
    Sent full;
    upload(task(true), full);
    EXPECT_FALSE(full.verdict.sent);
    EXPECT_TRUE(full.verdict.enableButtons);
    // Its sentence alone: no status code and no untranslated transfer text after it.
    EXPECT_EQ(full.verdict.text, lookupWord("server_save_failed"));
    EXPECT_EQ(service->jobCount(), jobs);
    // With a total of 0 there is no percentage to report.
    EXPECT_EQ(uploadPercent(0, 0), std::nullopt);
    // A package that is not there is never sent.
    UploadJob missing = task(false);
    std::filesystem::remove(missing.files.zipPath);
    std::string error;
    // A missing zip makes buildUploadRequest return nullptr and name the file in the error.
    EXPECT_EQ(buildUploadRequest(missing, &error), nullptr);
    EXPECT_NE(error.find("abc.gzip"), std::string::npos);
    // An empty package file sends the size 0 (and the service refuses the package).
    UploadJob empty = task(false);
    // Truncates the zip to zero bytes; the request is still built, and its FileSize reads 0.
    std::ofstream(empty.files.zipPath, std::ios::trunc).close();
    Sent sent;
    upload(empty, sent);
    EXPECT_NE(service->requests().back().body.find("\"FileSize\":0"), std::string::npos);
}

}  // namespace

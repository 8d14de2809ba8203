// What the stand-in cloud service keeps beside its state, whatever clients send: the record
// of requests stays within its bytes and holds no body of a client that never logged in;
// sessions end after a month without a request, and an account holds sixteen at most, a
// login beyond them ending the one used longest ago. Once the front is quiet after changes,
// the kept state is laid afresh as a start lays it, the state before let go of first.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "standin_kit.h"
#include "tools/state_store.h"

using namespace qv;

namespace {

class KeptMemoryTest : public testkit::StandInTest {
protected:
    // A login answered without a connection; its session id (empty when refused).
    std::string loginOffline(const std::string& user = "ann@shop.test", const std::string& password = "secret12") {
        const auto [status, text] =
            service->answerOffline("/user/login", "", R"({"UserID":")" + user + R"(","Password":")" + password + "\"}");
        const auto at = text.find("\nQVSID=");
        EXPECT_EQ(status, 200);
        return at == std::string::npos ? std::string() : text.substr(at + 7, text.find(';', at) - at - 7);
    }
    // Whether the session is still one: its printer list is answered.
    bool holds(const std::string& sid) {
        const auto [status, text] =
            service->answerOffline("/user/printer", "QVSID=" + sid, R"({"Cmd":"GetPrinterList","Parameters":{}})");
        EXPECT_EQ(status, 200);
        if (text.find("server_user_err5") != std::string::npos) return false;
        EXPECT_NE(text.find("\"ErrorCode\":200"), std::string::npos) << text;
        return true;
    }
};

TEST_F(KeptMemoryTest, TheRecordKeepsNoBodyOfAClientNeverLoggedInAndStaysWithinItsBytes) {
    const std::string filler(60000, 'x');
    const std::string envelope = R"({"Cmd":"GetPrinterList","Parameters":{"Note":")" + filler + "\"}}";
    // Never logged in: a command, and a login of an unknown account.
    const struct {
        const char* path;
        std::string body;
        const char* message;
    } strangers[] = {
        {"/user/printer", envelope, "server_user_err5"},
        {"/user/login", R"({"UserID":")" + filler + R"(","Password":"secret12"})", "server_user_err1"},
    };
    for (const auto& s : strangers) {
        SCOPED_TRACE(s.path);
        service->clearRequests();
        const auto [status, body] = post(s.path, s.body);
        EXPECT_NE(body.find(s.message), std::string::npos) << body;
        ASSERT_EQ(service->requests().size(), 1u);
        EXPECT_FALSE(service->requests()[0].hadSession);
        EXPECT_TRUE(service->requests()[0].body.empty()) << service->requests()[0].body.size() << " bytes kept";
    }

    // Logged in, the bodies are kept; forty of 60 KB leave the latest in at most 256 KiB.
    login();
    const int sent = 40;
    for (int i = 0; i < sent; ++i) {
        const std::string numbered = envelope.substr(0, envelope.size() - 3) + std::to_string(i) + "\"}}";
        const auto [status, body] = post("/user/printer", numbered);
        ASSERT_EQ(status, 400) << body;
    }
    const std::vector<tools::RecordedRequest> kept = service->requests();
    std::size_t bytes = 0;
    for (const auto& r : kept) {
        bytes += r.method.size() + r.path.size() + r.command.size() + r.body.size() + r.message.size() + r.problem.size();
    }
    EXPECT_LE(bytes, std::size_t{256} << 10);
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(kept.back().hadSession);
    const std::string last = "x" + std::to_string(sent - 1) + "\"}}";
    ASSERT_GE(kept.back().body.size(), last.size());
    EXPECT_EQ(kept.back().body.substr(kept.back().body.size() - last.size()), last);
}

TEST_F(KeptMemoryTest, AnAccountHoldsSixteenSessionsAndLoginsBeyondEndTheOnesUsedLongestAgo) {
    const std::string other = loginOffline("13800000000", "secret34");
    const std::string kept = loginOffline();
    std::vector<std::string> later;
    for (int i = 0; i < 20; ++i) {
        later.push_back(loginOffline());
        ASSERT_TRUE(holds(kept)) << "login " << i;  // in use all along
    }
    // Sixteen: the one in use and the fifteen latest; the five used longest ago ended.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(holds(later[i]), i >= 5) << "login " << i;
    EXPECT_TRUE(holds(other)) << "another account's session";
    const auto [status, text] = service->answerOffline("/user/logout", "QVSID=" + later[0], "");
    EXPECT_NE(text.find("server_user_err5"), std::string::npos) << text;
}

TEST_F(KeptMemoryTest, ASessionEndsAfterAMonthWithoutARequest) {
    const std::string used = loginOffline(), idle = loginOffline(), outgoing = loginOffline();
    const double day = 24 * 3600;
    service->advanceClock(20 * day);
    ASSERT_TRUE(holds(used));
    service->advanceClock(20 * day);
    EXPECT_TRUE(holds(used)) << "20 days since its last request";
    EXPECT_FALSE(holds(idle)) << "40 days since its login";
    const auto [status, text] = service->answerOffline("/user/logout", "QVSID=" + outgoing, "");
    EXPECT_NE(text.find("server_user_err5"), std::string::npos) << text;
    // Over HTTPS, as the program asks.
    session = idle;
    EXPECT_EQ(message(command("/user/printer", "GetPrinterList", "{}")), "server_user_err5");
    login();
    EXPECT_EQ(errorCode(command("/user/printer", "GetPrinterList", "{}")), 200);
}

// A kept state of every kind of job a printer holds: one printing and one paused, the
// printer's own job (no id), pending and finished jobs of each end, an offline printer with
// a job error, and accounts with their secrets.
tools::KeptState stateOfEveryKind(int pendingJobs) {
    tools::KeptState state;
    state.clock = 123456.789;
    state.nextJob = 4242;
    state.accounts = std::make_shared<const tools::Accounts>(tools::Accounts{
        {"ann@shop.test", {"ann@shop.test", "Ann", "0a", "1b"}}, {"13800000000", {"13800000000", "Wu", "2c", "3d"}}});
    auto job = [](const std::string& id, const char* status, double started, double pausedAt) {
        return tools::Job{id, "job-" + id + "-with-a-longer-name.gx", status, "2026-12-17 19:58:16", 30.5, 2.25, 0.5,
                          started, pausedAt, 7.5};
    };
    tools::Printer printing = tools::makePrinter("QV0001", "Front", "QUORVEL1", "ann@shop.test");
    printing.current = job("J1", "printing", 100.25, -1);
    for (int i = 0; i < pendingJobs; ++i) {
        printing.pending.push_back(job("J" + std::to_string(10 + i), "pending", 0, -1));
    }
    for (const char* end : {"completed", "canceled", "error"}) {
        printing.finished.push_back(job(std::string("F") + end, end, 5, -1));
    }
    tools::Printer paused = tools::makePrinter("TV0002", "", "TOVAN", "ann@shop.test");
    paused.current = job("J2", "paused", 50, 3600.125);
    tools::Printer own = tools::makePrinter("QV0004", "Bench", "QUORVEL1", "13800000000");
    own.current = tools::Job{"", "", "printing", "", 90, 0, 0, -2700, -1, 0};
    tools::Printer offline = tools::makePrinter("QV0005", "Old one", "QUORVEL1", "");
    offline.offline = true;
    offline.jobErrorCode = 7;
    for (auto* p : {&printing, &paused, &own, &offline}) {
        state.printers.push_back(std::make_shared<const tools::Printer>(*p));
    }
    return state;
}

// Laid afresh, the state before is let go of before any of the new one is made (a copy made
// beside it would fill the gaps between its blocks and keep the pages they lie on), and the
// state made anew is the very state it was.
TEST(LayAfresh, TheStateBeforeGoesFirstAndTheStateStaysAsItWas) {
    for (const int pendingJobs : {0, 1, 3000}) {
        SCOPED_TRACE("pending jobs: " + std::to_string(pendingJobs));
        tools::KeptState state = stateOfEveryKind(pendingJobs);
        const std::string before = tools::serialiseState(state, state.clock, true);
        std::weak_ptr<const tools::Accounts> accountsBefore = state.accounts;
        std::vector<std::weak_ptr<const tools::Printer>> printersBefore(state.printers.begin(), state.printers.end());
        bool ran = false;
        ASSERT_TRUE(tools::layAfresh(state, [&] {
            ran = true;
            EXPECT_TRUE(accountsBefore.expired());
            for (const auto& p : printersBefore) EXPECT_TRUE(p.expired());
        }));
        EXPECT_TRUE(ran);
        EXPECT_EQ(tools::serialiseState(state, state.clock, true), before);
        EXPECT_EQ(state.clock, 123456.789);
        EXPECT_EQ(state.nextJob, 4242);
    }
}

// The service lays its state afresh once its front is quiet after changes, and serves and
// keeps the same state after it as before.
TEST_F(KeptMemoryTest, TheStateIsLaidAfreshOnceQuietAndStaysAsItWas) {
    const std::string sid = loginOffline();
    const auto ask = [&](const std::string& path, const std::string& cmd, const std::string& params) {
        return service->answerOffline(path, "QVSID=" + sid, "{\"Cmd\":\"" + cmd + "\",\"Parameters\":" + params + "}");
    };
    const std::string list = R"({"RegistrationCode":"QV0001"})";
    const std::string rename = R"({"PrinterName":"Renamed","RegistrationCode":"QV0001"})";
    ASSERT_EQ(ask("/user/printer", "AddPrinter", rename).first, 200);
    ASSERT_EQ(ask("/job/command", "DelJob", R"({"RegistrationCode":"QV0002","JobList":["J2"]})").first, 200);
    const auto listed = ask("/job/command", "GetJobList", list);
    const std::string kept = service->stateJson();
    const auto laid = [&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (service->timesLaidAfresh() == 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return service->timesLaidAfresh();
    };
    ASSERT_EQ(laid(), 1u);
    EXPECT_EQ(service->stateJson(), kept);
    EXPECT_EQ(ask("/job/command", "GetJobList", list), listed);
    // Changes go on from it, and a start finds them.
    ASSERT_EQ(ask("/user/printer", "AddPrinter", R"({"PrinterName":"Again","RegistrationCode":"QV0001"})").first, 200);
    const std::string changed = service->stateJson();
    EXPECT_NE(changed.find("\"Again\""), std::string::npos);
    service->stop();
    tools::CloudServiceConfig config;
    config.stateFile = stateFile();
    config.clockFactor = 0;
    tools::CloudService again(config);
    again.loadState();
    EXPECT_EQ(again.stateJson(), changed);
}

}  // namespace

// What the stand-in cloud service keeps beside its state, whatever clients send: the record
// of requests stays within its bytes and holds no body of a client that never logged in;
// sessions end after a month without a request, and an account holds sixteen at most, a
// login beyond them ending the one used longest ago.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin_kit.h"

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

}  // namespace

// The HTTP client and the downloader against a hostile peer: a reply that never ends, one
// that trickles, one far larger than the limit. Each transfer ends by its own limit (the
// reply size or the deadline, both taken from the settings) with a reported failure,
// without keeping what the peer pushed: the peer sees the connection dropped, and the
// program's peak memory stays where it was.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "platform/network/downloader.h"
#include "platform/network/http_client.h"
#include "platform/network/service_settings.h"
#include "platform/user_default.h"
#include "tools/hostile_server.h"
#include "tools/standin_kit.h"

using namespace qv;
using namespace qv::network;

namespace {

long peakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Outcome {
    bool done = false;
    bool succeed = true;
    long code = 0;
    std::size_t bodyBytes = 0;
    std::string error;
    double seconds = 0;
};

class HostilePeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        UserDefault::getInstance()->setStringForKey(kCaFileKey, testkit::certificates().cert);
        ASSERT_TRUE(peer.start());
        HttpClient::destroyInstance();
    }
    void TearDown() override {
        HttpClient::destroyInstance();
        peer.stop();
        UserDefault::getInstance()->setFilePath(saved);
    }

    // The limits as a person would set them; the client and the downloader read them when
    // they are made.
    static void limits(double replyBytes, int deadlineSeconds) {
        UserDefault::getInstance()->setDoubleForKey(kReplyLimitKey, replyBytes);
        UserDefault::getInstance()->setIntegerForKey(kDeadlineKey, deadlineSeconds);
    }

    Outcome post() {
        Outcome out;
        const auto start = std::chrono::steady_clock::now();
        auto* request = new HttpRequest();
        request->setUrl(peer.address() + "/user/printer");
        request->setRequestType(HttpRequest::Type::POST);
        request->setRequestData("{}", 2);
        request->setResponseCallback([&](HttpClient*, HttpResponse* response) {
            out.done = true;
            out.succeed = response->isSucceed();
            out.code = response->getResponseCode();
            out.bodyBytes = response->getResponseData()->size();
            out.error = response->getErrorBuffer();
            out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        HttpClient::getInstance()->send(request);
        request->release();
        EXPECT_TRUE(testkit::pumpUntil([&] { return out.done; }, 60));
        return out;
    }

    Outcome download() {
        Outcome out;
        const auto start = std::chrono::steady_clock::now();
        Downloader downloader;
        downloader.setOnDataTaskSuccess([&](const DownloadTask&, std::vector<unsigned char>& bytes) {
            out.done = true;
            out.bodyBytes = bytes.size();
        });
        downloader.setOnTaskError([&](const DownloadTask&, int code, int, const std::string& text) {
            out.done = true;
            out.succeed = false;
            out.code = code;
            out.error = text;
            out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        downloader.createDownloadDataTask(peer.address() + "/appInfo.txt", "appInfo");
        EXPECT_TRUE(testkit::pumpUntil([&] { return out.done; }, 60));
        return out;
    }

    // Once the client has given up, the peer's writes fail and its reply ends.
    void expectPeerLetGo() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (peer.open() > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(peer.open(), 0) << "the client still holds the connection";
    }

    testkit::TempDir dir;
    std::string saved;
    testkit::HostileServer peer;
};

constexpr double kMiB = 1024.0 * 1024.0;

TEST_F(HostilePeerTest, EveryTransferEndsAtItsLimitWithAReportedFailure) {
    const struct Case {
        const char* name;
        testkit::HostileServer::Mode mode;
        std::size_t bodyBytes;  // Body mode only
        double limit;
        int deadline;
        const char* error;  // in the client's error text
        double atLeast, atMost;  // seconds the transfer takes
        std::size_t handedOn;    // most body bytes the reply handler may see
    } cases[] = {
        // Ends by the size limit long before its deadline; nothing of it is handed on.
        {"endless", testkit::HostileServer::Mode::Endless, 0, 1 * kMiB, 40, "reply larger than 1048576 bytes", 0, 20,
         0},
        // Keeps moving, so only the deadline ends it (with the few bytes it brought).
        {"trickle", testkit::HostileServer::Mode::Trickle, 0, 16 * kMiB, 2, "timed out", 1.9, 20, 64},
        // Announces its size, which is over the limit: refused at once.
        {"too large", testkit::HostileServer::Mode::Body, 3 << 20, 1 * kMiB, 40, "reply larger than 1048576 bytes", 0,
         20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.setMode(c.mode, std::string(c.bodyBytes, ' '));
        limits(c.limit, c.deadline);
        HttpClient::destroyInstance();
        const long peakBefore = peakKilobytes();
        const long long sentBefore = peer.bytesSent();
        for (const Outcome& out : {post(), download()}) {
            EXPECT_FALSE(out.succeed);
            EXPECT_NE(out.error.find(c.error), std::string::npos) << out.error;
            EXPECT_LE(out.bodyBytes, c.handedOn);
            EXPECT_GE(out.seconds, c.atLeast);
            EXPECT_LE(out.seconds, c.atMost);
        }
        expectPeerLetGo();
        // The peer pushed at most the limit and what the sockets buffer; the program kept
        // less than that.
        EXPECT_LT(peer.bytesSent() - sentBefore, static_cast<long long>(2 * (c.limit + 32 * kMiB)));
        EXPECT_LT(peakKilobytes() - peakBefore, 96 * 1024) << "peak memory grew by the reply";
    }
}

TEST(NetworkSettings, LimitsFallBackToTheirDefaults) {
    testkit::TempDir dir;
    const std::string saved = UserDefault::getInstance()->getFilePath();
    UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
    UserDefault* s = UserDefault::getInstance();
    EXPECT_EQ(replyLimitSetting(), kDefaultReplyLimit);
    EXPECT_EQ(deadlineSetting(), kDefaultDeadline);
    EXPECT_EQ(uploadDeadlineSetting(), kDefaultUploadDeadline);
    s->setDoubleForKey(kReplyLimitKey, 4096);
    s->setIntegerForKey(kDeadlineKey, 5);
    s->setIntegerForKey(kUploadDeadlineKey, 600);
    EXPECT_EQ(replyLimitSetting(), 4096u);
    EXPECT_EQ(deadlineSetting(), 5);
    EXPECT_EQ(uploadDeadlineSetting(), 600);
    for (double bad : {0.0, -1.0, 1e12}) {
        s->setDoubleForKey(kReplyLimitKey, bad);
        EXPECT_EQ(replyLimitSetting(), kDefaultReplyLimit) << bad;
    }
    s->setIntegerForKey(kDeadlineKey, 0);
    EXPECT_EQ(deadlineSetting(), kDefaultDeadline);
    s->setStringForKey(kDeadlineKey, "soon");
    EXPECT_EQ(deadlineSetting(), kDefaultDeadline);
    UserDefault::getInstance()->setFilePath(saved);
}

}  // namespace

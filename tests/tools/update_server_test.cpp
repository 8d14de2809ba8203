// The stand-in update server: the version description in each of its variants, read the
// way the update check reads it (tokens between CR, LF, blank and comma; text after the
// last separator is no token), and the introduction texts; its front against slow,
// oversized and malformed heads; the bounded record of paths asked for; and a standard
// error nobody reads.

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.h"
#include "tools/update_server.h"

using namespace qv::tools;

namespace {

std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == ',') {
            if (!current.empty()) out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return out;  // an unterminated last token is dropped
}

TEST(UpdateServer, VariantsOfTheDescription) {
    UpdateServer server;
    ASSERT_TRUE(server.start());
    httplib::Client client("127.0.0.1", server.port());
    const struct {
        UpdateVariant variant;
        std::size_t tokenCount;
        const char* version;
        const char* installerStart;
        bool introFound;
    } cases[] = {
        {UpdateVariant::Newer, 5, "Version=1.4.0.1", "Setup=http:", true},
        {UpdateVariant::Equal, 5, "Version=1.4.0.0", "Setup=http:", true},
        {UpdateVariant::Older, 5, "Version=1.3.9.9", "Setup=http:", true},
        {UpdateVariant::TwoPartVersion, 5, "Version=1.5", "Setup=http:", true},
        {UpdateVariant::NoFinalLineBreak, 4, "Version=1.4.0.1", "Setup=http:", true},
        {UpdateVariant::OneCommaLine, 5, "Version=1.4.0.1", "Setup=http:", true},
        {UpdateVariant::MissingIntro, 5, "Version=1.4.0.1", "Setup=http:", false},
        {UpdateVariant::HttpsInstaller, 5, "Version=1.4.0.1", "Setup=https:", true},
        {UpdateVariant::LongToken, 5, "Version=1.4.0.1", "Setup=http:", true},
    };
    for (const auto& c : cases) {
        server.setVariant(c.variant);
        auto r = client.Get(UpdateServer::kAppInfoPath);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        const auto t = tokens(r->body);
        ASSERT_EQ(t.size(), c.tokenCount) << r->body;
        EXPECT_EQ(t[0], "[general]");
        EXPECT_EQ(t[1], c.version);
        EXPECT_EQ(t[2].rfind(c.installerStart, 0), 0u) << t[2];
        EXPECT_EQ(t[2].size() > 511, c.variant == UpdateVariant::LongToken);
        // One line: the only line break is the final one.
        EXPECT_EQ(r->body.find('\n') == r->body.size() - 1, c.variant == UpdateVariant::OneCommaLine);
        EXPECT_EQ(r->body.find(" "), std::string::npos);
        if (c.tokenCount == 5) {
            EXPECT_EQ(t[3].rfind("US.intro=" + server.address(), 0), 0u);
            EXPECT_EQ(t[4].rfind("CN.intro=" + server.address(), 0), 0u);
            // The introduction is fetched from the address in the token.
            const std::string path = t[3].substr(std::string("US.intro=").size() + server.address().size());
            auto intro = client.Get(path.c_str());
            ASSERT_TRUE(intro);
            EXPECT_EQ(intro->status, c.introFound ? 200 : 404);
            if (c.introFound) {
                // Heading CRLF version line CRLF details.
                const auto first = intro->body.find("\r\n");
                const auto second = intro->body.find("\r\n", first + 2);
                ASSERT_NE(second, std::string::npos);
                EXPECT_NE(intro->body.substr(first + 2, second - first - 2).find("1.4.0.1"), std::string::npos);
            }
        }
    }
    auto other = client.Get("/3dapp/public/Quorvel/other.txt");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 404);
}

using qv::testkit::RawClient;
using Clock = std::chrono::steady_clock;

// A free loopback port (bound for a moment and let go).
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    socklen_t len = sizeof a;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    ::close(fd);
    return ok ? ntohs(a.sin_port) : 0;
}

// A client already asking when the server starts (its request waits for the first thread
// that serves) gets the description with the server's own port in every address, never a
// port not yet known. A build with ThreadSanitizer also sees any store of the port that
// the serving threads do not wait for.
TEST(UpdateServer, ARequestAtTheStartNamesTheServersPort) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int port = freePort();
        ASSERT_GT(port, 0);
        UpdateServer server(UpdateVariant::Newer, port);
        std::string answer;
        std::thread asker([&] {
            const std::string get =
                std::string("GET ") + UpdateServer::kAppInfoPath + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
            for (const auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end && answer.empty();) {
                RawClient c(port, false);
                if (c.open() && c.send(get)) answer = c.answer(10000);
            }
        });
        const bool started = server.start();
        asker.join();
        ASSERT_TRUE(started);
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
        const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
        EXPECT_NE(answer.find("Setup=" + base), std::string::npos) << answer;
        EXPECT_NE(answer.find("US.intro=" + base), std::string::npos) << answer;
    }
}

std::string getHead(int extraLines) {
    std::string h = std::string("GET ") + UpdateServer::kAppInfoPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < extraLines; ++i) h += "X-Line-" + std::to_string(i) + ": v\r\n";
    return h + "Connection: close\r\n\r\n";
}

// The update port has the cloud port's front: 431 for too many header lines or bytes, 400
// for a bare-LF head, 408 at the head deadline (not sooner, not at a far later time-out),
// and a head within the limits served.
TEST(UpdateServer, HeadsOverTheLimitsLateOrMalformedAreRefused) {
    UpdateServer server;
    ASSERT_TRUE(server.start());
    const struct {
        const char* what;
        std::string request;
        const char* status;
    } rows[] = {
        {"60 header lines", getHead(58), "HTTP/1.1 200"},
        {"70 header lines", getHead(68), "HTTP/1.1 431"},
        {"a header of 20 KiB", "GET / HTTP/1.1\r\nX-Big: " + std::string(20000, 'v') + "\r\n\r\n", "HTTP/1.1 431"},
        {"bare LF head", std::string("GET ") + UpdateServer::kAppInfoPath + " HTTP/1.1\nHost: 127.0.0.1\n\n",
         "HTTP/1.1 400"},
        {"unfinished head", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", "HTTP/1.1 408"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        RawClient c(server.port(), false);
        ASSERT_TRUE(c.open());
        ASSERT_TRUE(c.send(r.request));
        const std::string answer = c.answer(25000);
        EXPECT_EQ(answer.substr(0, 12), r.status);
        if (std::string(r.status) == "HTTP/1.1 408" && answer.rfind(r.status, 0) == 0) {
            const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(c.firstByte() - c.connected());
            std::printf("update port: 408 after %lld ms (deadline 5000 ms)\n", static_cast<long long>(after.count()));
            EXPECT_GE(after, std::chrono::milliseconds(4900));
            EXPECT_LT(after, std::chrono::seconds(20));
        }
    }
}

// Forty clients sending their heads a byte at a time (more than the port has workers) do
// not keep the description from being served quickly; each gets 408.
TEST(UpdateServer, SlowClientsHoldNoWorker) {
    UpdateServer server;
    ASSERT_TRUE(server.start());
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<RawClient>(server.port(), false));
        ASSERT_TRUE(slow.back()->open()) << i;
        ASSERT_TRUE(slow.back()->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        for (int round = 0; round < 40 && !stop; ++round) {
            for (auto& c : slow) c->send("a");
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
    httplib::Client client("127.0.0.1", server.port());
    Clock::duration slowest{};
    const auto until = Clock::now() + std::chrono::milliseconds(4000);
    for (int i = 0; i < 100 && Clock::now() < until; ++i) {
        const auto start = Clock::now();
        auto r = client.Get(UpdateServer::kAppInfoPath);
        slowest = std::max(slowest, Clock::now() - start);
        EXPECT_TRUE(r && r->status == 200);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop = true;
    trickle.join();
    std::printf("update port: slowest answer beside 40 slow heads: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()));
    EXPECT_LT(slowest, std::chrono::seconds(3));
    int timedOut = 0;
    for (auto& c : slow) timedOut += c->answer(4000).rfind("HTTP/1.1 408", 0) == 0;
    EXPECT_EQ(timedOut, 40);
}

// Long paths asked for again and again leave no more than the record's bytes behind, and
// the record still holds the latest.
TEST(UpdateServer, TheRecordOfPathsAskedForStaysWithinItsBytes) {
    UpdateServer server;
    server.keepRequestedPaths(true);
    ASSERT_TRUE(server.start());
    httplib::Client client("127.0.0.1", server.port());
    const std::size_t pathBytes = 15000;
    const int asks = 3 * static_cast<int>(UpdateServer::kRequestedPathBytes / pathBytes);
    for (int i = 0; i < asks; ++i) {
        const std::string number = std::to_string(i);
        auto r = client.Get("/" + number + std::string(pathBytes - 1 - number.size(), 'p'));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 404);
    }
    ASSERT_TRUE(client.Get(UpdateServer::kAppInfoPath));
    const std::vector<std::string> paths = server.requestedPaths();
    std::size_t bytes = 0;
    for (const auto& p : paths) bytes += p.size();
    EXPECT_LE(bytes, UpdateServer::kRequestedPathBytes);
    ASSERT_GE(paths.size(), 2u);
    EXPECT_EQ(paths.back(), UpdateServer::kAppInfoPath);
    EXPECT_EQ(paths[paths.size() - 2].rfind("/" + std::to_string(asks - 1) + "p", 0), 0u);
}

// The server as qvcloud makes it keeps no record at all: a flood of requests leaves nothing
// of their paths behind, whose buffer would outlast the flood.
TEST(UpdateServer, AServerNotAskedToKeepThePathsKeepsNone) {
    UpdateServer server;
    ASSERT_TRUE(server.start());
    httplib::Client client("127.0.0.1", server.port());
    const std::string paths[] = {UpdateServer::kAppInfoPath, "/x/1", "/" + std::string(2000, 'p')};
    for (const std::string& path : paths) {
        ASSERT_TRUE(client.Get(path));
    }
    EXPECT_TRUE(server.requestedPaths().empty());
}

// With the standard error a pipe nobody reads, already full, refusals still leave the
// server answering everyone: their summary line waits, the loop does not.
// The standard error replaced by a pipe of one page that nobody reads, already full; put
// back and the pipe drained at the end, so that a writer stuck in it goes on.
class FullStandardError {
public:
    FullStandardError() {
        if (::pipe2(_pipe, O_CLOEXEC) != 0) return;
        ::fcntl(_pipe[1], F_SETPIPE_SZ, 4096);
        ::fcntl(_pipe[1], F_SETFL, O_NONBLOCK);
        const std::string filler(4096, 'f');
        while (::write(_pipe[1], filler.data(), filler.size()) > 0) {
        }
        ::fcntl(_pipe[1], F_SETFL, 0);  // blocking, as an inherited standard error is
        _saved = ::dup(2);
        _ok = _saved >= 0 && ::dup2(_pipe[1], 2) == 2;
    }
    ~FullStandardError() {
        if (_saved >= 0) {
            ::dup2(_saved, 2);
            ::close(_saved);
        }
        ::close(_pipe[1]);
        std::thread drain([fd = _pipe[0]] {
            char buffer[4096];
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
        });
        if (_stop) _stop();
        drain.join();
        ::close(_pipe[0]);
    }
    bool ok() const { return _ok; }
    // Run once the pipe is drained (the server's stop, which may write to it).
    void stopWith(std::function<void()> stop) { _stop = std::move(stop); }

private:
    int _pipe[2] = {-1, -1};
    int _saved = -1;
    bool _ok = false;
    std::function<void()> _stop;
};

// With the standard error a pipe nobody reads, already full, refusals still leave the
// server answering everyone: their summary line waits, the loop does not.
TEST(UpdateServer, AFullStandardErrorHoldsNoAnswerUp) {
    UpdateServer server;
    ASSERT_TRUE(server.start());
    std::vector<std::string> answers;
    {
        FullStandardError full;
        full.stopWith([&] { server.stop(); });
        ASSERT_TRUE(full.ok());
        RawClient bad(server.port(), false);  // a refusal to sum up
        ASSERT_TRUE(bad.open() && bad.send("GET / HTTP/1.1\nHost: a\n\n"));
        answers.push_back(bad.answer(10000).substr(0, 12));
        // On past the moment the summary is due (once a second), asking all the while.
        const std::string get =
            std::string("GET ") + UpdateServer::kAppInfoPath + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
        for (const auto start = std::chrono::steady_clock::now();
             std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2500);) {
            RawClient c(server.port(), false);
            answers.push_back(c.open() && c.send(get) ? c.answer(10000).substr(0, 12) : "not sent");
            if (answers.back() != "HTTP/1.1 200") break;
        }
    }
    ASSERT_GE(answers.size(), 2u);
    EXPECT_EQ(answers.front(), "HTTP/1.1 400");
    for (std::size_t i = 1; i < answers.size(); ++i) EXPECT_EQ(answers[i], "HTTP/1.1 200") << "request " << i;
}

}  // namespace

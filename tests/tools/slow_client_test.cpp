// The stand-in service against clients that send their request head or body slowly or
// without end, or a head that could be read two ways: they are answered 408, 431 or 400
// and dropped, hold no worker, and a login by anyone else is answered quickly throughout.
// Memory a flood of headers took is given back.
#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.h"
#include "standin_kit.h"
#include "testkit/sanitizer_build.h"

#ifdef QV_TEST_ASAN
// The sanitizer's own count of the bytes allocated and not yet freed (libasan).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

using testkit::RawClient;

// The memory the process holds: what is resident, or under AddressSanitizer (whose
// quarantine keeps every freed block resident for a while, by design) what is allocated.
long heldKiB();

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

long heldKiB() {
#ifdef QV_TEST_ASAN
    (void)&residentKiB;
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return residentKiB();
#endif
}

class SlowClientTest : public testkit::StandInTest {
protected:
    void SetUp() override {
        // A client that drops its connection must not end the test with SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        StandInTest::SetUp();
    }
    void configure(tools::CloudServiceConfig& config) override { config.headDeadlineMs = 3000; }

    // Logs in until done() (at least once) and returns the slowest login's time. One
    // client for all of them, as the program keeps one.
    Clock::duration loginsUntil(const std::function<bool()>& done) {
        if (!_login) _login = client();
        Clock::duration slowest{};
        do {
            const auto start = Clock::now();
            const auto r = _login->Post("/user/login", R"({"UserID":"ann@shop.test","Password":"secret12"})", "text/plain");
            slowest = std::max(slowest, Clock::now() - start);
            EXPECT_TRUE(r && r->status == 200 && r->body.find("\"ErrorCode\":200") != std::string::npos);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (!done());
        return slowest;
    }
    std::unique_ptr<httplib::SSLClient> _login;
};

// A hundred clients each sending a header a byte at a time: each is answered 408 when the
// head deadline passes; meanwhile logins are answered as if they were not there.
TEST_F(SlowClientTest, AHundredSlowHeadsAreAnswered408AndDelayNoLogin) {
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 100; ++i) {
        slow.push_back(std::make_unique<RawClient>(service->port()));
        ASSERT_TRUE(slow.back()->open()) << i;
        ASSERT_TRUE(slow.back()->send("POST /user/login HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop) {
            for (auto& c : slow) c->send("a");
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
    // Past the head deadline of every slow client, logins all along.
    const auto until = Clock::now() + std::chrono::milliseconds(4500);
    const auto slowest = loginsUntil([&] { return Clock::now() > until; });
    stop = true;
    trickle.join();
    EXPECT_LT(slowest, std::chrono::seconds(1));
    int timedOut = 0;
    for (auto& c : slow) timedOut += c->answer(2000).rfind("HTTP/1.1 408", 0) == 0;
    EXPECT_EQ(timedOut, 100);
}

// A head or a small body that is not whole by the head deadline is answered 408 at that
// deadline, however often its client sends: not sooner, and not at a far later time-out.
TEST_F(SlowClientTest, ALateHeadOrSmallBodyIsAnswered408AtTheHeadDeadline) {
    const struct {
        const char* what;
        std::string start;
    } rows[] = {
        {"head begun", "POST /user/login HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "},
        {"head whole, body begun",
         "POST /user/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 200\r\n\r\n{\"UserID\":"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        RawClient c(service->port());
        ASSERT_TRUE(c.open());
        ASSERT_TRUE(c.send(r.start));
        // A byte every 300 ms, for 2.5 s: past the head deadline the next byte finds the
        // connection closed, which is fine.
        for (int i = 0; i < 8; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            c.send("a");
        }
        const std::string answer = c.answer(25000);
        ASSERT_EQ(answer.rfind("HTTP/1.1 408", 0), 0u) << "nothing or another answer within 25 s: " << answer;
        const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(c.firstByte() - c.connected());
        std::printf("[ %s ] 408 after %lld ms (deadline 3000 ms)\n", r.what, static_cast<long long>(after.count()));
        EXPECT_GE(after, std::chrono::milliseconds(2900));
        EXPECT_LT(after, std::chrono::seconds(20));
    }
}

// A hundred clients each sending a whole head and then its small body a byte a second: the
// front reads bodies before a worker sees the request, so no worker waits for them; logins
// are answered throughout and each slow body gets 408 at the head deadline.
TEST_F(SlowClientTest, AHundredSlowBodiesDelayNoLogin) {
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 100; ++i) {
        slow.push_back(std::make_unique<RawClient>(service->port()));
        ASSERT_TRUE(slow.back()->open()) << i;
        ASSERT_TRUE(slow.back()->send("POST /user/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
                                      "Content-Length: 1000\r\n\r\n{"));
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        for (int round = 0; round < 10 && !stop; ++round) {
            for (auto& c : slow) c->send(" ");
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
    });
    const auto until = Clock::now() + std::chrono::milliseconds(4500);
    const auto slowest = loginsUntil([&] { return Clock::now() > until; });
    stop = true;
    trickle.join();
    std::printf("slowest login beside 100 slow bodies: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()));
    EXPECT_LT(slowest, std::chrono::seconds(3));
    int timedOut = 0;
    for (auto& c : slow) timedOut += c->answer(2000).rfind("HTTP/1.1 408", 0) == 0;
    EXPECT_EQ(timedOut, 100);
}

// Uploads whose rest comes a byte a second after their first 100 KiB, more of them than the
// service has workers, are all answered 408 by the minimum rate within a few seconds (the
// answer before the close), and a login after them is served.
TEST_F(SlowClientTest, SlowUploadsAreEndedByTheMinimumRate) {
    const std::size_t length = std::size_t{8} << 20;
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 24; ++i) {  // the fixture's service has 16 workers
        slow.push_back(std::make_unique<RawClient>(service->port()));
        ASSERT_TRUE(slow.back()->open()) << i;
        ASSERT_TRUE(slow.back()->send("POST /job/create4gcode HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                      "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                                      std::to_string(length) + "\r\n\r\n" + std::string(100 * 1024, 'x')));
    }
    // One thread sends each upload a byte a second and takes its answer as soon as it
    // comes (a client that reads its answer only long after, once it has sent more, may
    // find it gone with the connection's reset).
    const auto start = Clock::now();
    std::size_t ended = 0;
    int answered408 = 0;
    for (auto lastByte = start - std::chrono::seconds(1); ended < slow.size() && Clock::now() - start < std::chrono::seconds(25);) {
        const bool due = Clock::now() - lastByte >= std::chrono::seconds(1);
        if (due) lastByte = Clock::now();
        for (auto& c : slow) {
            if (!c) continue;
            if (c->readable()) {
                answered408 += c->answer(100).rfind("HTTP/1.1 408 ", 0) == 0;
                c.reset();
                ++ended;
            } else if (due) {
                c->send("x");
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto took = Clock::now() - start;
    std::printf("24 slow uploads ended within %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(ended, 24u);
    EXPECT_EQ(answered408, 24);
    EXPECT_LT(took, std::chrono::seconds(20));
    login();
}

// Heads that another reader could take otherwise (one that ends a head only at a CR LF
// blank line and skips lines ended by a bare LF) are refused at once with 400, also when a
// million header lines follow the bare blank line.
TEST_F(SlowClientTest, HeadsWithABareLineFeedAreRefused400) {
    const std::string body = R"({"UserID":"ann@shop.test","Password":"secret12"})";
    const std::string length = "Content-Length: " + std::to_string(body.size());
    const struct {
        const char* what;
        std::string request;
        bool flood;
    } rows[] = {
        {"LF throughout", "POST /user/login HTTP/1.1\nHost: 127.0.0.1\n" + length + "\n\n" + body, false},
        {"bare LF blank line", "POST /user/login HTTP/1.1\r\nHost: 127.0.0.1\r\n" + length + "\r\n\n" + body, false},
        {"bare LF header line", "POST /user/login HTTP/1.1\r\nX-Skipped: 1\n" + length + "\r\n\r\n" + body, false},
        {"a million lines after a bare blank line", "POST /user/login HTTP/1.1\r\nHost: 127.0.0.1\n\n", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        RawClient c(service->port());
        ASSERT_TRUE(c.open());
        ASSERT_TRUE(c.send(r.request));
        std::size_t sent = 0;
        if (r.flood) {
            std::string block;
            for (int i = 0; i < 1000; ++i) block += "X-Flood-" + std::to_string(i) + ": value\r\n";
            for (int i = 0; i < 1000 && c.send(block); ++i) sent += block.size();
        }
        // A flood's connection may be reset by the refusal (its unread bytes dropped)
        // before the answer is read.
        const std::string answer = c.answer(5000);
        EXPECT_TRUE(answer.rfind("HTTP/1.1 400", 0) == 0 || (r.flood && answer.empty())) << answer;
        // Refused at the bare LF: the service stopped reading long before the 20 MB.
        EXPECT_LT(sent, std::size_t{8} << 20);
    }
    EXPECT_EQ(service->requests().size(), 0u);  // none reached an endpoint
    login();
}

// Heads over the count or size limit are answered 431; a head just within them is served.
TEST_F(SlowClientTest, HeadsOverTheirLimitsAreAnswered431) {
    const std::string body = R"({"UserID":"ann@shop.test","Password":"secret12"})";
    auto head = [&](int lines, std::size_t valueBytes) {
        std::string h = "POST /user/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n";
        h += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
        for (int i = 0; i < lines; ++i) h += "X-Line-" + std::to_string(i) + ": " + std::string(valueBytes, 'v') + "\r\n";
        return h + "\r\n" + body;
    };
    const struct {
        const char* what;
        std::string request;
        const char* status;
    } rows[] = {
        {"60 header lines", head(56, 4), "HTTP/1.1 200"},
        {"65 header lines", head(61, 4), "HTTP/1.1 431"},
        {"one header of 20 KiB", head(1, 20000), "HTTP/1.1 431"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        RawClient c(service->port());
        ASSERT_TRUE(c.open());
        ASSERT_TRUE(c.send(r.request));
        EXPECT_EQ(c.answer(5000).substr(0, 12), r.status);
    }
}

// Eight clients each sending a million header lines: the service stops reading each at its
// limit, logins stay under a second, and the memory the service held is back afterwards.
TEST_F(SlowClientTest, AHeaderFloodIsCutAtItsLimitAndItsMemoryGivenBack) {
    auto flood = [this](std::size_t& sent) {
        RawClient c(service->port());
        if (!c.open() || !c.send("POST /user/login HTTP/1.1\r\nHost: 127.0.0.1\r\n")) return;
        std::string block;
        for (int i = 0; i < 1000; ++i) block += "X-Flood-" + std::to_string(i) + ": value\r\n";
        for (int i = 0; i < 1000 && c.send(block); ++i) sent += block.size();
    };
    // Eight at once, with logins all along; the first round grows what stays (threads'
    // allocator caches, TLS state), the second is measured against it.
    std::vector<std::size_t> sent(8, 0);
    std::atomic<int> done{0};
    auto round = [&] {
        std::fill(sent.begin(), sent.end(), 0);
        done = 0;
        std::vector<std::thread> flooders;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            flooders.emplace_back([&, i] {
                flood(sent[i]);
                ++done;
            });
        }
        const auto slowest = loginsUntil([&] { return done == static_cast<int>(sent.size()); });
        for (auto& t : flooders) t.join();
        return slowest;
    };
    round();
    const long before = heldKiB();
    const auto slowest = round();
    EXPECT_LT(slowest, std::chrono::seconds(1));
    // A million lines are about 20 MB: the service stopped reading long before.
    for (std::size_t s : sent) EXPECT_LT(s, std::size_t{8} << 20);
    const long after = heldKiB();
    EXPECT_LE(after, before + before / 10) << "before " << before << " KiB, after " << after << " KiB";
}

}  // namespace
}  // namespace qv

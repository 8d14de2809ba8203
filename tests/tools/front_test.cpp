// The front of the stand-in's servers: no worker ever waits for a client (with a single
// worker, clients that send, stall or read slowly in every way leave it free for the next
// request); each limit across clients (connections, buffered bytes, temporary-file bytes,
// a route's body) with its answer; a body cut off is answered 408 before the close; the
// threads come with the work and go once it is quiet; and one framing of every request on
// both ports of the stand-in.

#include "tools/guarded_server.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.h"
#include "standin_kit.h"
#include "tools/update_server.h"

namespace qv {
namespace {
// The trims of the allocator this program asked for (see malloc_trim below).
std::atomic<int> g_trims{0};
}  // namespace
}  // namespace qv

// The C library's malloc_trim, counted on the way: the front gives memory back with it.
extern "C" int malloc_trim(size_t pad) {
    static const auto next = reinterpret_cast<int (*)(size_t)>(::dlsym(RTLD_NEXT, "malloc_trim"));
    ++qv::g_trims;
    return next ? next(pad) : 0;
}

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;
using testkit::RawClient;
using tools::FrontAnswer;
using tools::FrontRequest;
using tools::GuardedServer;
using tools::GuardLimits;

// The status codes of every answer in what a connection received, in order: each answer's
// head, then as many bytes of body as it says.
std::vector<int> statuses(const std::string& received) {
    std::vector<int> out;
    static const std::regex length("\r\nContent-Length: ([0-9]+)\r\n", std::regex::icase);
    std::size_t at = 0;
    while (received.compare(at, 9, "HTTP/1.1 ") == 0 && at + 12 <= received.size()) {
        out.push_back(std::atoi(received.substr(at + 9, 3).c_str()));
        const std::size_t end = received.find("\r\n\r\n", at);
        if (end == std::string::npos) break;
        std::smatch m;
        const std::string head = received.substr(at, end + 2 - at);
        at = end + 4 + (std::regex_search(head, m, length) ? std::stoul(m[1]) : 0);
    }
    return out;
}

int firstStatus(const std::string& received) {
    const auto s = statuses(received);
    return s.empty() ? 0 : s.front();
}

// A front of its own with small limits and a few routes: POST /echo answers the size of
// the body it was given (or "refused"), GET /big a large answer, GET /hello a short one.
class FrontTest : public ::testing::Test {
protected:
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
    void TearDown() override {
        if (server) server->stopServing();
    }

    void start(GuardLimits limits, bool tls = false) {
        limits.spoolDir = spool.path();
        const auto& certs = testkit::certificates();
        ASSERT_TRUE(certs.ok) << certs.error;
        server = tls ? std::make_unique<GuardedServer>(certs.cert, certs.key, limits) : std::make_unique<GuardedServer>(limits);
        server->route(
            "POST", "/echo",
            [](const FrontRequest& req, FrontAnswer& res) {
                res.setContent(req.bodyRefused ? "refused" : "size=" + std::to_string(req.bodySize()), "text/plain");
            },
            2 << 20);
        server->route("GET", "/big", [](const FrontRequest&, FrontAnswer& res) { res.setContent(std::string(8 << 20, 'b'), "text/plain"); });
        server->route("GET", "/hello", [](const FrontRequest&, FrontAnswer& res) { res.setContent("hello", "text/plain"); });
        // An answer of 100,000 bytes, built only when the front has room for it.
        server->route("GET", "/room", [](const FrontRequest& req, FrontAnswer& res) {
            if (!req.reserveAnswer(100000)) {
                res.status = 503;
                return;
            }
            res.setContent(std::string(100000, 'r'), "text/plain");
        });
        port = server->startServing("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        this->tls = tls;
    }

    std::unique_ptr<RawClient> connect() { return std::make_unique<RawClient>(port, tls); }

    // One short request on a connection of its own: its first status and how long it took.
    std::pair<int, Clock::duration> hello() {
        const auto startAt = Clock::now();
        RawClient c(port, tls);
        if (!c.open() || !c.send("GET /hello HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n")) return {0, {}};
        const std::string answer = c.answer(10000);
        return {firstStatus(answer), Clock::now() - startAt};
    }

    // Waits until the front holds what done() wants, or the seconds are up.
    bool waitFor(const std::function<bool(const GuardedServer::Load&)>& done, double seconds = 10) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            if (done(server->load())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done(server->load());
    }

    testkit::TempDir spool;
    std::unique_ptr<GuardedServer> server;
    int port = 0;
    bool tls = false;
};

std::string postHead(const std::string& path, std::size_t length, const std::string& extra = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: a\r\n" + extra + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// One worker, and beside it clients that hold their connection in every way a client can:
// the head or the body a byte at a time, a chunked body a byte at a time, a TLS record cut
// after its header, an answer of 8 MB never read, a large body to a path without a route.
// Requests of others are answered at once all the while: no worker waits for a client.
TEST_F(FrontTest, NoWorkerWaitsForAClient) {
    GuardLimits limits;
    limits.workers = 1;
    // Deadlines far beyond the bound below: a worker held by any of these clients would
    // be held that long.
    limits.headDeadline = std::chrono::seconds(60);
    start(limits, true);
    std::vector<std::unique_ptr<RawClient>> trickling, stalled;
    auto open = [&](std::vector<std::unique_ptr<RawClient>>& into, const std::string& first) {
        into.push_back(connect());
        ASSERT_TRUE(into.back()->open());
        ASSERT_TRUE(into.back()->send(first));
    };
    for (int i = 0; i < 3; ++i) {
        open(trickling, "POST /echo HTTP/1.1\r\nHost: a\r\nX-Slow: ");
        open(trickling, postHead("/echo", 100000) + "x");
        open(trickling, "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n");
        // A body beyond the first 64 KiB, then the 5-byte header of a TLS record of 16 KiB.
        open(stalled, postHead("/echo", 200000) + std::string(70000, 'x'));
        ASSERT_TRUE(stalled.back()->sendRaw(std::string("\x17\x03\x03\x40\x00", 5)));
        open(stalled, "GET /big HTTP/1.1\r\nHost: a\r\n\r\n");
    }
    std::atomic<bool> stop{false};
    std::atomic<long long> flooded{0};
    std::thread trickle([&] {
        while (!stop) {
            for (auto& c : trickling) c->send("1");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    std::vector<std::thread> flooders;
    for (int i = 0; i < 2; ++i) {
        flooders.emplace_back([&] {
            RawClient c(port, true);
            if (!c.send(postHead("/nothing", std::size_t{300} << 20))) return;
            const std::string block(1 << 20, 'f');
            while (!stop && c.send(block)) flooded += static_cast<long long>(block.size());
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Clock::duration slowest{};
    for (int i = 0; i < 8; ++i) {
        const auto [status, took] = hello();
        EXPECT_EQ(status, 200);
        slowest = std::max(slowest, took);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::printf("slowest request beside 15 holding clients and 2 floods, one worker: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()));
    EXPECT_LT(slowest, std::chrono::seconds(8));
    stop = true;
    trickle.join();
    for (auto& t : flooders) t.join();
    // The floods to a path without a route were cut off, not read.
    EXPECT_LT(flooded.load(), 64ll << 20);
}

// Each limit across all clients, with its answer: connections beyond the limit 503; bodies
// whose memory or temporary file would pass the limits 503 before a byte is read; a large
// answer without room 503, built or (by a handler that asks first) not; what each took is
// given back.
TEST_F(FrontTest, LimitsAcrossClientsAreAnswered503) {
    GuardLimits limits;
    limits.headDeadline = std::chrono::seconds(20);  // bodies held for the whole test
    limits.maxConnections = 6;
    limits.maxBufferedBytes = 280 * 1024;
    limits.memoryBodyBytes = 64 * 1024;
    limits.maxSpoolBytes = 1 << 20;
    start(limits);

    // Memory: bodies of 60,000 bytes are held for (not yet sent). Beside three of them an
    // answer of 100,000 bytes passes the larger answers' share of the memory (three
    // quarters) while a small one is still served.
    std::vector<std::unique_ptr<RawClient>> held;
    auto hold = [&] {
        held.push_back(connect());
        ASSERT_TRUE(held.back()->send(postHead("/echo", 60000)));
    };
    for (int i = 0; i < 3; ++i) hold();
    ASSERT_TRUE(waitFor([](const auto& load) { return load.bufferedBytes >= 180000; }));
    {
        RawClient room(port, false);
        ASSERT_TRUE(room.send("GET /room HTTP/1.1\r\nHost: a\r\n\r\n"));
        EXPECT_EQ(firstStatus(room.answer(5000)), 503) << "room for 100,000 bytes beside 180,000 held bytes";
        EXPECT_EQ(hello().first, 200);
    }
    // With a fourth, a fifth body no longer fits.
    hold();
    ASSERT_TRUE(waitFor([](const auto& load) { return load.bufferedBytes >= 240000; }));
    {
        RawClient fifth(port, false);
        ASSERT_TRUE(fifth.send(postHead("/echo", 60000)));
        EXPECT_EQ(firstStatus(fifth.answer(5000)), 503);
    }
    {
        RawClient big(port, false);
        ASSERT_TRUE(big.send("GET /big HTTP/1.1\r\nHost: a\r\n\r\n"));
        EXPECT_EQ(firstStatus(big.answer(5000)), 503) << "an answer of 8 MB beside 240,000 held bytes";
        RawClient room(port, false);
        ASSERT_TRUE(room.send("GET /room HTTP/1.1\r\nHost: a\r\n\r\n"));
        EXPECT_EQ(firstStatus(room.answer(5000)), 503) << "room for 100,000 bytes beside 240,000 held bytes";
    }
    // Connections: four held and two more are six; the seventh is answered 503 at once.
    {
        auto fifth = connect(), sixth = connect();
        ASSERT_TRUE(waitFor([](const auto& load) { return load.connections == 6; }));
        RawClient seventh(port, false);
        EXPECT_EQ(firstStatus(seventh.answer(5000)), 503);
    }
    // A body that comes is answered, and the room it held is given back.
    ASSERT_TRUE(held[0]->send(std::string(60000, 'x')));
    EXPECT_NE(held[0]->answer(1000).find("size=60000"), std::string::npos);
    held.clear();
    ASSERT_TRUE(waitFor([](const auto& load) { return load.bufferedBytes == 0 && load.connections == 0; }));
    // The room a handler took comes back with its answer: one after another, each finds it.
    for (int i = 0; i < 4; ++i) {
        RawClient room(port, false);
        ASSERT_TRUE(room.send("GET /room HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
        EXPECT_EQ(firstStatus(room.answer(5000)), 200) << i;
    }

    // Temporary files: one body of 700 KiB in them; a second does not fit beside it.
    RawClient first(port, false);
    ASSERT_TRUE(first.send(postHead("/echo", 700 * 1024) + std::string(300 * 1024, 'a')));
    ASSERT_TRUE(waitFor([](const auto& load) { return load.spooledBytes == 700 * 1024; }));
    {
        RawClient second(port, false);
        ASSERT_TRUE(second.send(postHead("/echo", 700 * 1024)));
        EXPECT_EQ(firstStatus(second.answer(5000)), 503);
        // A chunked body finds its size as it comes: refused once it no longer fits.
        RawClient chunked(port, false);
        ASSERT_TRUE(chunked.send("POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"));
        std::thread feed([&] {
            const std::string chunk = "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
            for (int i = 0; i < 16 && chunked.send(chunk); ++i) {
            }
        });
        EXPECT_EQ(firstStatus(chunked.answer(10000)), 503);
        feed.join();
    }
    // The files have no name: nothing is ever to be seen in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(spool.path()));
    ASSERT_TRUE(first.send(std::string(400 * 1024, 'a')));
    EXPECT_NE(first.answer(2000).find("size=716800"), std::string::npos);
    EXPECT_TRUE(waitFor([](const auto& load) { return load.spooledBytes == 0; }));
}

// A body over its route's limit is not read: by its length at once, chunked once the limit
// is passed; the handler answers, and a client that keeps sending is cut off.
TEST_F(FrontTest, ABodyOverItsRouteLimitIsNotRead) {
    start(GuardLimits{});
    RawClient byLength(port, false);
    std::atomic<long long> sent{0};
    std::thread flood([&] {
        if (!byLength.send(postHead("/echo", std::size_t{300} << 20))) return;
        const std::string block(1 << 20, 'x');
        while (byLength.send(block)) sent += static_cast<long long>(block.size());
    });
    const std::string answer = byLength.answer(10000);
    flood.join();
    EXPECT_EQ(firstStatus(answer), 200);
    EXPECT_NE(answer.find("refused"), std::string::npos);
    EXPECT_LT(sent.load(), 64ll << 20);
    EXPECT_EQ(server->load().spooledBytes, 0u);

    RawClient chunked(port, false);
    ASSERT_TRUE(chunked.send("POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"));
    std::thread feed([&] {
        const std::string chunk = "100000\r\n" + std::string(0x100000, 'c') + "\r\n";
        for (int i = 0; i < 8 && chunked.send(chunk); ++i) {
        }
    });
    EXPECT_NE(chunked.answer(10000).find("refused"), std::string::npos);
    feed.join();
}

// A body that stops, or comes below the minimum rate, is answered 408 while the client is
// still there to read it, and one whose client ends its sending early 400; then the
// connection ends. A body at the rate is taken.
TEST_F(FrontTest, ACutOffBodyIsAnswered408BeforeTheClose) {
    GuardLimits limits;
    // Long enough that a busy machine sends (and ends) its first 100 KiB well within them.
    limits.headDeadline = std::chrono::seconds(3);
    limits.rateGrace = std::chrono::seconds(1);
    limits.minBytesPerSecond = 256 * 1024;
    start(limits);
    const struct {
        const char* what;
        std::size_t bytesPerSecond;
        bool endSending;
        int status;
    } rows[] = {
        {"stalled after 100 KiB", 0, false, 408},
        {"at an eighth of the rate", 32 * 1024, false, 408},
        {"sending ended after 100 KiB", 0, true, 400},
        {"at twice the rate", 512 * 1024, false, 200},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        RawClient c(port, false);
        const std::size_t length = 1 << 20;
        ASSERT_TRUE(c.send(postHead("/echo", length) + std::string(100 * 1024, 'x')));
        if (r.endSending) c.endSending();
        std::atomic<bool> stop{false};
        // What is due by the time since the head, so that a late wake-up on a busy machine
        // does not lower the average rate.
        std::thread feed([&] {
            const auto begun = Clock::now();
            std::size_t sent = 100 * 1024;
            while (!stop && r.bytesPerSecond > 0 && sent < length) {
                const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
                const auto due = std::min(length, 100 * 1024 + static_cast<std::size_t>(seconds * static_cast<double>(r.bytesPerSecond)));
                if (due > sent && !c.send(std::string(due - sent, 'x'))) break;
                sent = std::max(sent, due);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        const std::string answer = c.answer(20000);
        stop = true;
        feed.join();
        EXPECT_EQ(firstStatus(answer), r.status) << answer.substr(0, 80);
    }
}

// A client that asks for a large answer and never reads it: the answer must be taken at
// the minimum rate after the grace, as a body must come, and what the socket buffers took
// counts only once it reached the client. The connection ends within the grace and the
// time the client's own (small) receive queue is worth at that rate, and the answer's
// memory is given back.
TEST_F(FrontTest, AClientThatNeverReadsItsAnswerIsTimedOut) {
    for (const bool useTls : {false, true}) {
        SCOPED_TRACE(useTls ? "TLS" : "plain");
        GuardLimits limits;
        limits.rateGrace = std::chrono::seconds(1);
        limits.minBytesPerSecond = 16 * 1024;
        start(limits, useTls);
        RawClient c(port, useTls, 8192);
        ASSERT_TRUE(c.open());
        const auto sent = Clock::now();
        ASSERT_TRUE(c.send("GET /big HTTP/1.1\r\nHost: a\r\n\r\n"));
        // The 8 MB answer is built and held.
        ASSERT_TRUE(waitFor([](const GuardedServer::Load& l) { return l.bufferedBytes >= (8u << 20); }));
        ASSERT_TRUE(waitFor([](const GuardedServer::Load& l) { return l.connections == 0; }, 40));
        const double took = std::chrono::duration<double>(Clock::now() - sent).count();
        const double allowed = 1.0 + static_cast<double>(c.receiveBuffer()) / limits.minBytesPerSecond;
        std::printf("%s: an 8 MB answer never read (receive queue %d bytes) ended after %.1f s, allowed %.1f s\n",
                    useTls ? "TLS" : "plain", c.receiveBuffer(), took, allowed);
        EXPECT_LT(took, allowed + 3.0);  // the sweep's tenth of a second, and a busy machine
        EXPECT_EQ(server->load().bufferedBytes, 0u);
        server->stopServing();
    }
}

// A kept-alive connection waits for its next request only so long: one that sends nothing
// after its answer is closed once the idle time is up (without an answer, long before the
// head deadline); one that has begun a head and not finished it is answered 408 at the
// head deadline, counted after the idle time.
TEST_F(FrontTest, AKeptAliveConnectionWaitsForItsNextRequestOnlySoLong) {
    GuardLimits limits;
    limits.keepAliveIdle = std::chrono::milliseconds(500);
    limits.headDeadline = std::chrono::seconds(6);
    start(limits);
    for (const bool begins : {false, true}) {
        SCOPED_TRACE(begins ? "a head begun" : "nothing sent");
        RawClient c(port, false);
        const auto sent = Clock::now();
        ASSERT_TRUE(c.send(std::string("GET /hello HTTP/1.1\r\nHost: a\r\n\r\n") + (begins ? "GET /hello HTTP/1.1\r\n" : "")));
        const std::string received = c.answer(20000);  // up to the close
        const auto took = Clock::now() - sent;
        if (begins) {
            EXPECT_EQ(statuses(received), (std::vector<int>{200, 408}));
            EXPECT_GE(took, limits.keepAliveIdle + limits.headDeadline);
        } else {
            EXPECT_EQ(statuses(received), (std::vector<int>{200}));
            EXPECT_GE(took, limits.keepAliveIdle);
            EXPECT_LT(took, limits.headDeadline - std::chrono::seconds(1));
        }
        EXPECT_LT(took, std::chrono::seconds(19)) << "the connection was never closed";
    }
}

// Many small bodies on connections kept alive, none of them closed and no thread ended:
// the memory they took and gave back makes a trim due, as one large body's does, and the
// front gives it back to the system once it is quiet.
TEST_F(FrontTest, SmallBodiesOnKeptAliveConnectionsMakeATrimDue) {
    GuardLimits limits;
    limits.workerIdle = std::chrono::seconds(120);  // a thread's end makes a trim due of its own
    limits.keepAliveIdle = std::chrono::seconds(120);  // and so do closed connections
    start(limits);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(connect());
        ASSERT_TRUE(clients.back()->open());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int before = g_trims.load();
    // 2 MiB in bodies of 4 KiB, each answered on its connection before the next is sent
    // (64 a connection, fewer than a kept-alive connection serves).
    const std::string body(4096, 'x'), request = postHead("/echo", body.size()) + body;
    const std::string expected = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nsize=4096";
    for (int round = 0; round < 64; ++round) {
        for (auto& c : clients) {
            ASSERT_TRUE(c->send(request)) << "round " << round;
            ASSERT_EQ(c->answer(10000, expected.size()), expected) << "round " << round;
        }
    }
    const int afterFlood = g_trims.load();
    int trims = afterFlood;
    for (const auto end = Clock::now() + std::chrono::seconds(5); Clock::now() < end && trims == afterFlood;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        trims = g_trims.load();
    }
    std::printf("trims: %d during 512 small bodies, %d once quiet\n", afterFlood - before, trims - afterFlood);
    EXPECT_GT(trims, afterFlood) << "no trim once the flood of small bodies was over";
    EXPECT_EQ(server->load().connections, 8u) << "the connections stayed open";
}

// Threads come and go with the work: workers start as requests wait for one, never more
// than the limit, and those left with nothing to do end after a while (two fresh ones are
// kept); a loop that served connections goes on in a new thread once it has none for that
// while, and one that served nothing keeps its thread. A flood leaves no thread behind,
// nor what a thread held for itself. Seen in the process's own list of threads, by name.
TEST(FrontWorkerTest, ThreadsComeWithTheWorkAndGoOnceIdle) {
    std::signal(SIGPIPE, SIG_IGN);
    // The ids of the process's threads of that name.
    auto threads = [](const std::string& name) {
        std::vector<std::string> ids;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string line;
            if (std::getline(comm, line) && line == name) ids.push_back(task.path().filename().string());
        }
        return ids;
    };
    auto waitUntil = [](const std::function<bool()>& done) {
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (!done() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return done();
    };
    GuardLimits limits;
    limits.workers = 6;
    limits.loops = 1;
    limits.workerIdle = std::chrono::milliseconds(200);
    GuardedServer server(limits);
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    int running = 0, most = 0;
    server.route("GET", "/hold", [&](const FrontRequest&, FrontAnswer& res) {
        std::unique_lock<std::mutex> lock(mutex);
        most = std::max(most, ++running);
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        --running;
        res.setContent("held", "text/plain");
    });
    const int port = server.startServing("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    EXPECT_EQ(threads("front worker").size(), 2u);
    auto loop = threads("front loop");
    ASSERT_EQ(loop.size(), 1u);
    // Several times the idle time without a connection: the same loop thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(threads("front loop"), loop);

    // Ten requests held at once, then three: as many workers as requests, up to the limit.
    for (const int clients : {10, 3}) {
        SCOPED_TRACE(clients);
        const std::size_t busy = static_cast<std::size_t>(std::min(clients, 6));
        std::vector<std::unique_ptr<RawClient>> held;
        for (int i = 0; i < clients; ++i) {
            held.push_back(std::make_unique<RawClient>(port, false));
            ASSERT_TRUE(held.back()->send("GET /hold HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
        }
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return running == static_cast<int>(busy); }));
        }
        const auto working = threads("front worker");
        EXPECT_EQ(working.size(), busy);
        {
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        changed.notify_all();
        for (auto& c : held) EXPECT_EQ(firstStatus(c->answer(30000)), 200);
        EXPECT_EQ(most, static_cast<int>(busy));
        held.clear();
        // Idle, the workers beyond the two kept end, the two kept are fresh ones (each of
        // those that served ends), and the loop goes on in a new thread.
        EXPECT_TRUE(waitUntil([&] {
            const auto now = threads("front loop");
            const auto kept = threads("front worker");
            return kept.size() == 2 && std::none_of(kept.begin(), kept.end(), [&](const std::string& id) {
                       return std::find(working.begin(), working.end(), id) != working.end();
                   }) && now.size() == 1 && now != loop;
        }));
        loop = threads("front loop");
        std::lock_guard<std::mutex> lock(mutex);
        release = false;
        most = 0;
    }
    server.stopServing();
    EXPECT_TRUE(threads("front worker").empty());
    EXPECT_TRUE(threads("front loop").empty());
}

// A front in a child process of its own whose descriptors ran out all the same (another
// thread of the process takes every one there is, as soon as it is free): no loop spins
// over the listening socket (its accepts that fail stay few, whether or not its spare was
// lost to the other thread), and once descriptors are free again the spare is there and
// requests are answered.
TEST(FrontDescriptorTest, OutOfDescriptorsNoLoopSpinsAndTheSpareComesBack) {
    std::signal(SIGPIPE, SIG_IGN);
    int toChild[2], fromChild[2];
    ASSERT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(fromChild, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child: its summary lines and its word go to the parent through one pipe.
        ::close(toChild[1]);
        ::close(fromChild[0]);
        ::dup2(fromChild[1], 2);
        const rlimit files{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(1);
        GuardLimits limits;
        limits.workers = 1;
        limits.loops = 1;
        GuardedServer server(limits);
        server.route("GET", "/hello", [](const FrontRequest&, FrontAnswer& res) { res.setContent("hello", "text/plain"); });
        const int port = server.startServing("127.0.0.1", 0);
        // Another thread takes every descriptor there is, and each one freed the moment it
        // is free: the front's spare can be lost to it between its close and its reopening.
        std::atomic<bool> release{false};
        std::vector<int> taken;
        std::thread taker([&] {
            while (!release) {
                const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (fd >= 0) taken.push_back(fd);
            }
            for (int fd : taken) ::close(fd);
        });
        const std::string said = "port " + std::to_string(port) + "\n";
        (void)!::write(2, said.data(), said.size());
        char word = 0;
        (void)!::read(toChild[0], &word, 1);  // the parent has measured
        release = true;
        taker.join();
        (void)!::read(toChild[0], &word, 1);  // the parent is done
        server.stopServing();
        ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    std::string out;
    auto readChild = [&](int millis) {
        pollfd p{fromChild[0], POLLIN, 0};
        char buffer[4096];
        for (const auto end = Clock::now() + std::chrono::milliseconds(millis); Clock::now() < end;) {
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::read(fromChild[0], buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    };
    auto spares = [&] {
        int n = 0;
        std::error_code ec;
        for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
             it.increment(ec)) {
            if (std::filesystem::read_symlink(it->path(), ec) == "/dev/null") ++n;
        }
        return n;
    };
    auto cpuSeconds = [&] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i >= 14) ticks += std::stoll(field);
        }
        return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    };
    for (const auto end = Clock::now() + std::chrono::seconds(30); out.find('\n') == std::string::npos && Clock::now() < end;) {
        readChild(100);
    }
    const int port = out.rfind("port ", 0) == 0 ? std::atoi(out.c_str() + 5) : 0;
    ASSERT_GT(port, 0) << out;
    out.clear();
    const int sparesBefore = spares();

    // Clients ask, twenty at a time, while the child has no descriptor to take them with,
    // until its spare was lost to the other thread (or enough rounds have gone); then a
    // few more wait in the backlog, which keeps the listening socket readable.
    std::vector<std::unique_ptr<RawClient>> waiting;
    auto ask = [&](int n) {
        for (int i = 0; i < n; ++i) {
            waiting.push_back(std::make_unique<RawClient>(port, false));
            waiting.back()->send("GET /hello HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
        }
    };
    int rounds = 0;
    for (; rounds < 20 && spares() >= sparesBefore; ++rounds) {
        ask(20);
        readChild(200);
    }
    const int sparesDuring = spares();
    ask(5);
    out.clear();
    const double cpuStart = cpuSeconds();
    const auto measured = Clock::now();
    readChild(2500);  // a couple of its summary lines
    const double cores = (cpuSeconds() - cpuStart) / std::chrono::duration<double>(Clock::now() - measured).count();
    long failed = 0;
    static const std::regex accepts("([0-9]+) accepts failed");
    for (std::sregex_iterator it(out.begin(), out.end(), accepts), end; it != end; ++it) failed += std::stol((*it)[1]);
    const double seconds = std::chrono::duration<double>(Clock::now() - measured).count();

    (void)!::write(toChild[1], "g", 1);  // descriptors free again
    int answered = 0;
    for (auto& c : waiting) answered += firstStatus(c->answer(10000)) == 200 ? 1 : 0;
    int sparesAfter = spares();
    for (const auto end = Clock::now() + std::chrono::seconds(10); sparesAfter < sparesBefore && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sparesAfter = spares();
    }
    RawClient later(port, false);
    const int laterStatus = later.send("GET /hello HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n")
                                ? firstStatus(later.answer(10000))
                                : 0;
    (void)!::write(toChild[1], "e", 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    std::printf("out of descriptors: the spare %s after %d rounds of 20 clients; then CPU %.2f cores (the other thread's "
                "included), %ld accepts failed in %.1f s; spares %d, during %d, after %d; waiting clients answered 200: "
                "%d of %zu, a later one: %d\n",
                sparesDuring < sparesBefore ? "was lost" : "was kept", rounds, cores, failed, seconds, sparesBefore,
                sparesDuring, sparesAfter, answered, waiting.size(), laterStatus);
    // One summary line a second at most, with nothing the clients sent.
    EXPECT_LE(static_cast<double>(std::count(out.begin(), out.end(), '\n')), seconds + 2) << out;
    EXPECT_EQ(out.find("hello"), std::string::npos) << out;
    // Paused, a loop tries about ten times a second; spinning, thousands of times.
    EXPECT_LT(static_cast<double>(failed), 20 * seconds + 20) << out;
    EXPECT_EQ(sparesAfter, sparesBefore) << "the spare is there again";
    EXPECT_EQ(laterStatus, 200);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// One framing of every request, on both ports of the stand-in (the cloud service over TLS,
// the update server in plain HTTP): whatever the front and a handler could read
// differently is refused, and nothing hidden in a body is ever answered as a request.
class FramingTest : public testkit::StandInTest {};

TEST_F(FramingTest, EveryRequestHasOneFramingOnBothPorts) {
    std::signal(SIGPIPE, SIG_IGN);
    tools::UpdateServer update;
    ASSERT_TRUE(update.start());
    struct Port {
        const char* name;
        int port;
        bool tls;
        std::string path;   // a path that takes a POST body (cloud) or has no POST route (update)
        std::string body;   // a body for it
        std::string inner;  // a whole valid request, its connection closed after the answer
        int ok;             // the status of inner, and of a POST of body to path
        std::string secret;  // what only inner's answer holds
    };
    const std::string login = R"({"UserID":"ann@shop.test","Password":"secret12"})";
    const Port ports[] = {
        {"cloud", service->port(), true, "/user/login", login,
         postHead("/user/login", login.size(), "Connection: close\r\n") + login, 200, "Set-Cookie"},
        {"update", update.port(), false, "/x", "abc",
         std::string("GET ") + tools::UpdateServer::kAppInfoPath + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 200,
         "[general]"},
    };
    struct Row {
        const char* what;
        std::function<std::string(const Port&)> request;
        std::vector<int> cloud, update;  // the answers on each port, in order
    };
    auto post = [](const Port& p, const std::string& fields) {
        return "POST " + p.path + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n" + fields;
    };
    auto chunk = [](const std::string& body) {
        char size[16];
        std::snprintf(size, sizeof size, "%zx", body.size());
        return std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
    };
    const int routed = 200, unrouted = 404;
    const Row rows[] = {
        {"GET with a body holding a request",
         [](const Port& p) { return "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(p.inner.size()) + "\r\n\r\n" + p.inner; },
         {400}, {400}},
        {"HEAD with a body holding a request",
         [](const Port& p) { return "HEAD / HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(p.inner.size()) + "\r\n\r\n" + p.inner; },
         {400}, {400}},
        {"two different Content-Length (5 and the body's)",
         [&](const Port& p) { return post(p, "Content-Length: 5\r\nContent-Length: " + std::to_string(p.body.size()) + "\r\n\r\n" + p.body); },
         {400}, {400}},
        {"Content-Length beside chunked",
         [&](const Port& p) { return post(p, "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk(p.body)); },
         {400}, {400}},
        {"one empty line before the request line", [](const Port& p) { return "\r\n" + p.inner; }, {200}, {200}},
        {"two empty lines before the request line", [](const Port& p) { return "\r\n\r\n" + p.inner; }, {400}, {400}},
        {"a bare LF ending a line",
         [](const Port& p) {
             const std::size_t end = p.inner.find("\r\n");
             return p.inner.substr(0, end) + '\n' + p.inner.substr(end + 2);
         },
         {400}, {400}},
        {"a folded field line",
         [](const Port& p) { std::string r = p.inner; r.insert(r.find("\r\n") + 2, "X-A: 1\r\n folded\r\n"); return r; },
         {400}, {400}},
        {"a blank before a field's colon",
         [](const Port& p) { std::string r = p.inner; r.insert(r.find("\r\n") + 2, "X-A : 1\r\n"); return r; }, {400}, {400}},
        {"a chunked body", [&](const Port& p) { return post(p, "Transfer-Encoding: chunked\r\n\r\n" + chunk(p.body)); },
         {routed}, {unrouted}},
        {"a coding under the chunks",
         [&](const Port& p) { return post(p, "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunk(p.body)); }, {501}, {501}},
        {"chunked in HTTP/1.0",
         [&](const Port& p) { return "POST " + p.path + " HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk(p.body); },
         {400}, {400}},
        {"a compressed body",
         [&](const Port& p) { return post(p, "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(p.body.size()) + "\r\n\r\n" + p.body); },
         {415}, {415}},
        {"Expect: 100-continue",
         [&](const Port& p) { return post(p, "Expect: 100-continue\r\nContent-Length: " + std::to_string(p.body.size()) + "\r\n\r\n" + p.body); },
         {100, routed}, {100, unrouted}},
        {"another expectation",
         [&](const Port& p) { return post(p, "Expect: 200-ok\r\nContent-Length: " + std::to_string(p.body.size()) + "\r\n\r\n" + p.body); },
         {417}, {417}},
        {"an unknown method", [](const Port&) { return std::string("BREW / HTTP/1.1\r\nHost: a\r\n\r\n"); }, {501}, {501}},
        {"HTTP/2.0", [](const Port&) { return std::string("GET / HTTP/2.0\r\nHost: a\r\n\r\n"); }, {505}, {505}},
        {"two requests in one write",
         [](const Port& p) {
             std::string first = p.inner;
             first.erase(first.find("Connection: close\r\n"), 19);
             return first + p.inner;
         },
         {200, 200}, {200, 200}},
    };
    for (const auto& row : rows) {
        for (const Port& p : ports) {
            SCOPED_TRACE(std::string(row.what) + ", " + p.name + " port");
            RawClient c(p.port, p.tls);
            ASSERT_TRUE(c.open());
            ASSERT_TRUE(c.send(row.request(p)));
            const std::string answer = c.answer(5000);
            const std::vector<int> expected = std::string(p.name) == "cloud" ? row.cloud : row.update;
            EXPECT_EQ(statuses(answer), expected) << answer.substr(0, 200);
            // A request hidden in a refused one's body is never answered.
            if (expected.back() >= 400) {
                EXPECT_EQ(answer.find(p.secret), std::string::npos);
            }
            std::printf("| %s | %s | %s |\n", row.what, p.name, [&] {
                std::string s;
                for (int code : statuses(answer)) s += (s.empty() ? "" : ", ") + std::to_string(code);
                return s;
            }().c_str());
        }
    }
    // No request hidden in a body reached a handler: the logins answered are the rows'
    // own (one empty line, chunked, Expect, two requests).
    int logins = 0;
    for (const auto& rec : service->requests()) logins += rec.path == "/user/login" && rec.httpStatus == 200;
    EXPECT_EQ(logins, 5);
}

}  // namespace
}  // namespace qv

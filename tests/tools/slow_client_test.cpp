// The stand-in service against clients that send their request head slowly or without
// end: they are answered 408 or 431 and dropped, hold no worker, and a login by anyone
// else is answered within a second throughout. Memory a flood of headers took is given back.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "standin_kit.h"

#if defined(__SANITIZE_ADDRESS__)
#define QV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_TEST_ASAN 1
#endif
#endif
#ifdef QV_TEST_ASAN
// The sanitizer's own count of the bytes allocated and not yet freed (libasan).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// A TLS connection of our own, written to byte by byte as a hostile client would.
class RawClient {
public:
    explicit RawClient(int port) {
        static SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (::connect(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        _ssl = SSL_new(ctx);
        SSL_set_fd(_ssl, _fd);
        _open = SSL_connect(_ssl) == 1;
    }
    ~RawClient() {
        if (_ssl) SSL_free(_ssl);
        if (_fd >= 0) ::close(_fd);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool open() const { return _open; }
    bool send(const std::string& bytes) {
        if (!_open) return false;
        _open = SSL_write(_ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
        return _open;
    }
    // What the service answers within the time, up to its closing the connection.
    std::string answer(int millis) {
        std::string text;
        const auto end = Clock::now() + std::chrono::milliseconds(millis);
        while (Clock::now() < end) {
            pollfd p{_fd, POLLIN, 0};
            if (SSL_pending(_ssl) == 0 && ::poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            const int n = SSL_read(_ssl, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    int _fd = -1;
    SSL* _ssl = nullptr;
    bool _open = false;
};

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

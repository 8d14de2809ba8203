#pragma once
// An HTTPS server with cpp-httplib's routing whose workers no client can hold by sending
// slowly or without end. One reception thread takes every connection: it does the TLS
// handshake and reads the request's head (request line and headers) for all of them at
// once, without blocking, and only hands a connection with a whole head to a worker, which
// reads the body and answers through the library's request processing. So:
//   - a head that is not whole by its deadline is answered 408 and the connection closed;
//     a handshake not done by it (or a kept-alive connection that sends nothing) is closed;
//   - a head over the byte limit or with more header lines than the count limit is
//     answered 431 at once, with what it sent dropped;
//   - a worker's request (body included) ends by its own deadline.
// Slow clients then cost a few kilobytes each in the reception thread, never a worker:
// every other client is served as if they were not there.

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qv::tools {

struct GuardLimits {
    // From the connection (or the end of its last answer) to the whole head of a request.
    std::chrono::milliseconds headDeadline{5000};
    // A kept-alive connection waits this long for the first byte of its next request.
    std::chrono::milliseconds keepAliveIdle{2000};
    // From a whole head to the end of the request's body.
    std::chrono::milliseconds bodyDeadline{120000};
    // One read or write of a worker waits at most this long.
    std::chrono::milliseconds ioTimeout{30000};
    std::size_t maxHeadBytes = 16 * 1024;
    std::size_t maxHeaderCount = 64;
    // Connections still in their handshake or head; beyond this the oldest is closed.
    std::size_t maxWaitingConnections = 4096;
    std::size_t keepAliveRequests = 100;
    int workers = 16;
};

class GuardedServer : public httplib::Server {
public:
    // Loads the certificate chain and key (PEM files); valid() says whether that worked.
    GuardedServer(const std::string& certFile, const std::string& keyFile, GuardLimits limits);
    ~GuardedServer() override;
    GuardedServer(const GuardedServer&) = delete;
    GuardedServer& operator=(const GuardedServer&) = delete;

    bool valid() const { return _ctx != nullptr; }
    // Binds host:port (0: any free port) and starts serving; the port, or -1.
    int startServing(const std::string& host, int port);
    // Stops accepting, closes every connection and joins every thread.
    void stopServing();

    // How many requests were refused for a late head (408) or an oversized one (431).
    std::size_t lateHeads() const { return _late.load(); }
    std::size_t oversizedHeads() const { return _oversized.load(); }

private:
    struct Connection {
        int fd = -1;
        SSL* ssl = nullptr;
        bool handshakeDone = false;
        bool wantWrite = false;
        std::string buffer;  // bytes read and not yet handed to the request processing
        std::chrono::steady_clock::time_point deadline;
        std::chrono::steady_clock::time_point idleUntil;  // kept alive: until the first byte
        std::size_t served = 0;  // requests answered on it
    };

    void receive();
    static bool hasBytesInHand(const Connection& c);
    // Advances one waiting connection; false when it is finished with (closed or handed on).
    bool advance(Connection& c);
    void refuse(Connection& c, int status, const char* reason);
    void close(Connection& c);
    void work();
    void serve(Connection c);
    void welcomeBack(Connection c);
    void wake();

    GuardLimits _limits;
    SSL_CTX* _ctx = nullptr;
    int _listen = -1;
    int _wakeRead = -1, _wakeWrite = -1;
    std::atomic<bool> _stopping{false};
    std::thread _reception;
    std::vector<std::thread> _workers;

    std::mutex _mutex;  // guards everything below
    std::condition_variable _ready;
    std::deque<Connection> _ready_queue;   // whole heads for the workers
    std::deque<Connection> _returned;      // kept-alive connections back to the reception
    std::set<int> _busy;                   // sockets the workers are serving

    std::atomic<std::size_t> _late{0}, _oversized{0};
    std::chrono::steady_clock::time_point _lastTrim;
};

}  // namespace qv::tools

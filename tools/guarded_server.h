#pragma once
// An HTTPS (or plain HTTP) server with cpp-httplib's routing whose workers no client can
// hold by sending slowly or without end. One reception thread takes every connection: it
// does the TLS handshake and reads the request's head (request line and headers) and a
// small body for all of them at once, without blocking, and only hands a connection with
// a whole head (and its whole small body, or the start of a large one) to a worker, which
// answers through the library's request processing. So:
//   - a head (with its small body) that is not whole by its deadline is answered 408 and
//     the connection closed; a handshake not done by it (or a kept-alive connection that
//     sends nothing) is closed;
//   - a head over the byte limit or with more header lines than the count limit is
//     answered 431 at once, with what it sent dropped;
//   - a head with a line ended by a bare LF is answered 400 at once: the library ends a
//     head only at a CR LF blank line and skips bare-LF lines, so it would read such a head
//     differently from the limits above;
//   - the rest of a large body (and the answer) must move at a minimum average rate, else
//     the worker ends the request.
// Slow clients then cost a few kilobytes each in the reception thread and hold a worker a
// few seconds at most: every other client is served as if they were not there. Memory a
// flood of large heads or bodies took goes back to the system once the flood ends.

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
    // A body up to this size (all of it; of a larger one, this much) is read with the head,
    // by the head's deadline, before a worker sees the request.
    std::size_t smallBodyBytes = 64 * 1024;
    // A worker waits for its peer (the rest of a large body, the answer taken) at most the
    // grace plus the time the bytes moved so far take at this rate; else the request ends.
    std::size_t minBytesPerSecond = 16 * 1024;
    std::chrono::milliseconds rateGrace{2000};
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
    // HTTPS: loads the certificate chain and key (PEM files); valid() says whether that worked.
    GuardedServer(const std::string& certFile, const std::string& keyFile, GuardLimits limits);
    // Plain HTTP.
    explicit GuardedServer(GuardLimits limits);
    ~GuardedServer() override;
    GuardedServer(const GuardedServer&) = delete;
    GuardedServer& operator=(const GuardedServer&) = delete;

    bool valid() const { return _plain || _ctx != nullptr; }
    // Binds host:port (0: any free port) and starts serving; the port, or -1.
    int startServing(const std::string& host, int port);
    // Stops accepting, closes every connection and joins every thread.
    void stopServing();

    // How many requests were refused for a late head (408), an oversized one (431) or one
    // with a bare-LF line (400).
    std::size_t lateHeads() const { return _late.load(); }
    std::size_t oversizedHeads() const { return _oversized.load(); }
    std::size_t malformedHeads() const { return _malformed.load(); }

private:
    struct Connection {
        int fd = -1;
        SSL* ssl = nullptr;
        bool handshakeDone = false;
        bool wantWrite = false;
        std::string buffer;  // bytes read and not yet handed to the request processing
        std::size_t scanned = 0;    // bytes of the buffer looked through for the head's end
        std::size_t headBytes = 0;  // the whole head's size; 0 until it is whole
        std::size_t wanted = 0;     // the head and the part of the body read with it
        std::chrono::steady_clock::time_point deadline;
        std::chrono::steady_clock::time_point idleUntil;  // kept alive: until the first byte
        std::size_t served = 0;  // requests answered on it
    };

    void receive();
    static bool hasBytesInHand(const Connection& c);
    // Reads into the buffer what the connection has; false when it is closed or failed.
    bool readAvailable(Connection& c, std::size_t upTo);
    // Advances one waiting connection; false when it is finished with (closed or handed on).
    bool advance(Connection& c);
    void refuse(Connection& c, int status, const char* reason);
    void close(Connection& c);
    void work();
    void serve(Connection c);
    void welcomeBack(Connection c);
    void wake();
    // Gives memory back to the system once a flood of large heads or bodies is over.
    void trimWhenQuiet(bool polledNothing);
    void released();

    GuardLimits _limits;
    bool _plain = false;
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

    std::atomic<std::size_t> _late{0}, _oversized{0}, _malformed{0};
    // Set when a large buffer or body was let go; the reception thread trims when it is quiet.
    std::atomic<bool> _trimDue{false};
    std::atomic<std::chrono::steady_clock::rep> _lastRelease{0};
    std::chrono::steady_clock::time_point _lastTrim;  // the reception thread's own
};

}  // namespace qv::tools

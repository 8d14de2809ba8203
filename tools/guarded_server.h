#pragma once
// An HTTPS (or plain HTTP) server whose workers never wait for a client. Event loops (a
// thread each, the connections shared out among them) run over non-blocking sockets (and
// non-blocking TLS): a loop does the handshake, reads each request whole (the head, then
// the body up to its route's limit, into memory or an unnamed temporary file) and only
// then hands it to a worker, which runs the route's handler and nothing else; the loop
// writes the answer from a buffer. A client that sends or reads slowly costs a descriptor
// and its buffers, never a worker. So:
//   - a head not whole within the head deadline is answered 408 (a handshake not done by
//     then, or a kept-alive connection that sends nothing, is closed); a head over the
//     byte limit or with more fields than the count limit 431; a malformed head, or one
//     whose framing two readers could take differently (a bare LF, a folded line, two
//     Content-Length fields, Content-Length beside chunked, a body on GET or HEAD), 400;
//     one empty line before a request line is skipped;
//   - a body over its route's limit (or, on a path without a route, the default limit)
//     is not read: its handler is told (FrontRequest::bodyRefused) and the connection
//     ends after the answer;
//   - a body must come at a minimum average rate after a grace (and by the head deadline
//     at least), an answer be taken at that rate; a late body is answered 408;
//   - connections beyond a limit are answered 503 and closed; a request whose buffers
//     or temporary file would take more than the limits across all clients is answered
//     503; a large answer that would (of its share of the memory), is replaced by a 503,
//     or not built when its handler asks for the room first (FrontRequest::reserveAnswer).
// An answer written after a body that was not read to its end is followed by a short
// linger, so that the client can read it before the connection closes.
// Descriptors: the connections and temporary files of every front in the process stay
// below a ceiling taken from the process's limit (room is left for the handlers' files);
// a connection beyond it is closed unanswered, and the last eighth below it is answered
// 503. Should the process run out all the same, a loop stops taking connections for a
// moment rather than spin. Every refusal is counted and summed up on the standard error.

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tools/http_framing.h"

namespace qv::tools {

struct GuardLimits {
    // From the connection (or the end of its last answer) to the whole head of a request.
    std::chrono::milliseconds headDeadline{5000};
    // A kept-alive connection waits this long for the first byte of its next request.
    std::chrono::milliseconds keepAliveIdle{2000};
    // A body, and an answer, must move at this average rate after the grace.
    std::size_t minBytesPerSecond = 16 * 1024;
    std::chrono::milliseconds rateGrace{2000};
    std::size_t maxHeadBytes = 16 * 1024;
    std::size_t maxHeaderCount = 64;
    // The body limit of a path without a limit of its own, and of a path without a route.
    std::size_t defaultBodyBytes = 64 * 1024;
    // Bodies up to this size are kept in memory, larger ones in a temporary file.
    std::size_t memoryBodyBytes = 64 * 1024;
    // Open connections; beyond this a new one is answered 503 and closed.
    std::size_t maxConnections = 4096;
    // Bytes of heads, bodies and answers held in memory, over all connections. Answers
    // over 64 KiB take three quarters of it at most: the rest stays for small requests.
    std::size_t maxBufferedBytes = std::size_t{256} << 20;
    // Bytes of temporary files (large bodies), over all connections.
    std::size_t maxSpoolBytes = std::size_t{2} << 30;
    std::string spoolDir;  // where the temporary files go; empty: the system's temp folder
    // After an answer to a body not read to its end: what is still read (and dropped) at most.
    std::chrono::milliseconds lingerTime{1000};
    std::size_t lingerBytes = std::size_t{1} << 20;
    std::size_t keepAliveRequests = 100;
    // Workers at most. They are started as requests wait for one, and one that has had no
    // request for workerIdle ends (two are kept, fresh ones in place of any that served):
    // what a thread holds for itself (the allocator's cache of small blocks, the touched
    // part of its stack) goes back with it. Event loops that served go on in a fresh
    // thread after as long without a connection.
    int workers = 16;
    std::chrono::milliseconds workerIdle{10000};
    // Event loops: the TLS handshakes of many new connections at once spread over them.
    int loops = 1;
};

class GuardedServer;

// A request as a handler sees it: read whole.
class FrontRequest {
public:
    FrontRequest() = default;
    FrontRequest(FrontRequest&&) noexcept;
    FrontRequest& operator=(FrontRequest&&) noexcept;
    FrontRequest(const FrontRequest&) = delete;
    FrontRequest& operator=(const FrontRequest&) = delete;
    ~FrontRequest();

    std::string method, path, target;
    std::vector<std::pair<std::string, std::string>> fields;
    // The body was over the route's limit and not read (bodySize() is then 0).
    bool bodyRefused = false;
    std::size_t bodyLimit = 0;
    // Why the body could not be held (its temporary file could not be made or written: a
    // full disk); empty when it was. The body was then read to its end and dropped, so that
    // the client, still sending, can take the handler's answer.
    std::string bodyLost;
    int bodyLostError = 0;  // its errno: EMFILE or ENFILE when descriptors, not disk, ran out

    // The first field of that name (any case); empty when there is none.
    std::string header(std::string_view name) const;
    std::uint64_t bodySize() const { return _size; }
    // Hands the body to sink piece by piece; false when sink stopped or the file failed.
    bool readBody(const ByteSink& sink) const;
    // The whole body as text (for the small bodies of JSON routes).
    std::string body() const;
    // Takes room for an answer of up to `bytes` in the front's memory before the handler
    // builds it; false when there is none (the handler then answers without it, 503).
    bool reserveAnswer(std::size_t bytes) const;

private:
    friend class GuardedServer;
    std::string _memory;
    int _file = -1;  // an unnamed temporary file, gone once closed
    std::uint64_t _size = 0;
    GuardedServer* _front = nullptr;
    mutable std::size_t _reserved = 0;
};

// An answer as a handler gives it.
struct FrontAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType;
    std::string body;
    // A body shared with other answers (a reply kept for many clients), in body's place:
    // copied once, into the bytes the front writes, and nowhere else.
    std::shared_ptr<const std::string> sharedBody;
    bool close = false;  // end the connection after this answer
    bool drop = false;   // break the connection in the middle of the answer
    void setContent(std::string text, std::string type) {
        body = std::move(text);
        sharedBody.reset();
        contentType = std::move(type);
    }
};

using FrontHandler = std::function<void(const FrontRequest&, FrontAnswer&)>;

class GuardedServer {
public:
    // HTTPS: loads the certificate chain and key (PEM files); valid() says whether that worked.
    GuardedServer(const std::string& certFile, const std::string& keyFile, GuardLimits limits);
    // Plain HTTP.
    explicit GuardedServer(GuardLimits limits);
    ~GuardedServer();
    GuardedServer(const GuardedServer&) = delete;
    GuardedServer& operator=(const GuardedServer&) = delete;

    bool valid() const { return _plain || _ctx != nullptr; }
    // A handler for method and path ("*": any path), whose bodies may be up to bodyLimit
    // bytes (0: the default limit). HEAD is answered by the GET route, without the body.
    // Routes are set before startServing.
    void route(const std::string& method, const std::string& path, FrontHandler handler, std::size_t bodyLimit = 0);
    // The handler of requests without a route (by default a plain 404).
    void fallback(FrontHandler handler) { _fallback = std::move(handler); }
    // Called by the first loop whenever it found nothing to do: the owner may lay what it
    // keeps afresh (true: it did, and what it let go of is to go back to the system).
    // Set before serving.
    void whenQuiet(std::function<bool()> relay) { _whenQuiet = std::move(relay); }
    // Binds host:port (0: any free port) and starts serving; the port, or -1.
    int startServing(const std::string& host, int port);
    // The two steps of startServing, for a caller whose handlers need the port: binds and
    // listens (the port, or -1), then starts the threads (false when the system gives none,
    // and then nothing is left running or bound). Connections made in between wait.
    int bindPort(const std::string& host, int port);
    bool serve();
    // Why the last start of a front in this process that failed did, as a sentence (the
    // bind's error, or no thread to be had); empty when none failed.
    static std::string startFailure();
    // Stops accepting, closes every connection and joins every thread.
    void stopServing();

    // What the front holds now, over all connections.
    struct Load {
        std::size_t connections = 0, bufferedBytes = 0, spooledBytes = 0;
    };
    Load load() const { return {_open.load(), _buffered.load(), _spooled.load()}; }
    // How many more descriptors the fronts of this process would take for connections and
    // temporary files before new connections are answered 503, as the process's descriptor
    // limit and what it holds stand now.
    static std::size_t descriptorRoom();

private:
    friend class FrontRequest;
    struct Route {
        std::string method, path;
        FrontHandler handler;
        std::size_t bodyLimit = 0;
    };
    struct Job;
    struct Connection;
    struct Loop;

    void run(Loop& loop);
    void accept(Loop& loop);
    void onEvent(Connection& c, std::uint32_t events);
    void readRequest(Connection& c);
    bool takeHead(Connection& c);
    bool takeBody(Connection& c);
    bool keepBody(Connection& c, const char* data, std::size_t n);
    // The body's temporary file failed (error: errno): the rest is read and dropped.
    void loseBody(Connection& c, int error);
    void dispatch(Connection& c);
    void answer(Connection& c, std::string bytes, bool closeAfter, bool lingerAfter);
    // The front's own answer (no body); the connection ends after it, with a linger when
    // the request's body was not read to its end.
    void refuse(Connection& c, int status, bool lingerAfter);
    void flush(Connection& c);
    void linger(Connection& c);
    void nextRequest(Connection& c);
    void sweep(Loop& loop);
    void finish(Loop& loop, std::unique_ptr<Job> job);
    void close(Connection& c);
    void watch(Connection& c);
    const Route* findRoute(const std::string& method, const std::string& path) const;
    void work();
    // Under _mutex: one more worker, when requests wait for one and the limit allows.
    void addWorkerIfWanted();
    // Under _mutex: one more worker (std::system_error when no thread can be had).
    void startWorker();
    std::size_t maxWorkers() const;
    // Joins the workers that ended for want of work; true when there were any (what they
    // held is let go of).
    bool reapWorkers();
    static void wake(Loop& loop);
    void trimWhenQuiet(bool polledNothing);

    // Memory and temporary-file bytes, over all loops: taken before use, given back when
    // done.
    bool takeBuffered(std::size_t n);
    void giveBuffered(std::size_t n);
    void released(std::size_t n);  // memory let go of: a trim is due once enough has been
    void holdInput(Connection& c);  // the input buffer as it is now
    bool takeSpooled(std::size_t n);
    void giveSpooled(std::size_t n);
    // From a worker: room for an answer it is about to build.
    bool reserveAnswer(std::size_t n);

    GuardLimits _limits;
    bool _plain = false;
    SSL_CTX* _ctx = nullptr;
    std::vector<Route> _routes;
    FrontHandler _fallback;
    std::function<bool()> _whenQuiet;
    int _listen = -1;
    std::atomic<bool> _stopping{false};
    std::vector<std::unique_ptr<Loop>> _loops;
    std::mutex _loopThreads;  // guards each loop's thread handle while a loop hands it over
    std::vector<std::thread> _workers;  // running (under _mutex)
    std::vector<std::thread> _retired;  // ended for want of work, to be joined (under _mutex)
    std::size_t _idleWorkers = 0;       // workers waiting for a request (under _mutex)
    std::atomic<bool> _reapDue{false};  // a worker ended: the first loop joins it
    std::size_t _maxConnections = 0;

    // What the front turned away, counted as it happens and written to the standard error
    // as one summary line a second at most (by the first loop): a storm of refusals is
    // read at a glance, and no line holds anything a client sent.
    enum Refusal : int {
        kRefused400, kRefused408, kRefused415, kRefused417, kRefused431, kRefused501, kRefused503, kRefused505,
        kRefusedOther, kOverConnections, kOverDescriptors, kAcceptFailed, kHandshakeLate, kSilentLate, kAnswerNotTaken,
        kEpollFailed, kRefusalKinds
    };
    void note(Refusal what);
    void noteStatus(int status);
    void reportRefusals(bool now);
    void pauseListening(Loop& loop);
    // From a loop's own thread, with no connection left: the loop goes on in a new thread
    // and this one ends (true), unless the server stops or no thread can be had.
    bool handOver(Loop& loop);
    std::atomic<std::uint64_t> _refusals[kRefusalKinds] = {};
    std::atomic<int> _lastEpollError{0};
    std::chrono::steady_clock::time_point _lastReport, _lastCheck;
    std::string _name;  // host:port, for the summary lines

    std::mutex _mutex;  // guards the workers' queue
    std::condition_variable _ready;
    std::deque<std::unique_ptr<Job>> _jobs;  // whole requests for the workers

    std::atomic<std::uint64_t> _nextId{2};
    std::atomic<std::size_t> _open{0}, _buffered{0}, _spooled{0};
    std::atomic<std::size_t> _reserved{0};  // memory workers took for answers not yet handed back
    // Memory let go of, to be given back to the system once it is quiet (the first loop's task).
    std::atomic<bool> _trimDue{false};
    std::atomic<std::size_t> _releasedSinceTrim{0};  // small releases since the last trim was due
    std::atomic<std::size_t> _closedBytes{0};        // what closed connections held, about
    std::atomic<std::chrono::steady_clock::rep> _lastRelease{0};
    std::chrono::steady_clock::time_point _lastTrim;
};

}  // namespace qv::tools

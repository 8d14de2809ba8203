#include "tools/guarded_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <linux/sockios.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <unordered_map>

namespace qv::tools {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kListenId = 0, kWakeId = 1;
constexpr std::size_t kReadChunk = 16384;         // one TLS record's worth
constexpr std::size_t kReadBudget = 256 * 1024;   // read from one connection per turn of the loop
constexpr std::size_t kSmallAnswer = 64 * 1024;   // answers up to this size are never replaced by a 503
constexpr std::size_t kLargeRelease = 1 << 20;    // letting go of this much makes a trim worth it
// About what a connection's records take (a TLS one: its handshake state and record
// buffers): many of them closed make a trim worth it too.
constexpr std::size_t kTlsConnectionBytes = 48 * 1024, kPlainConnectionBytes = 4 * 1024;
constexpr std::size_t kFewConnections = 16;
// Workers kept however long they wait: the first requests after a quiet spell start no thread.
constexpr std::size_t kKeptWorkers = 2;
constexpr int kSocketBuffer = 256 * 1024;
constexpr auto kSweepInterval = std::chrono::milliseconds(100);
// How long a loop out of descriptors leaves the listening socket alone.
constexpr auto kListenPause = std::chrono::milliseconds(100);
constexpr auto kReportInterval = std::chrono::seconds(1);

// A thread named as it starts (seen in the system's list of the process's threads).
template <typename F>
std::thread namedThread(const char* name, F&& f) {
    std::thread t(std::forward<F>(f));
    ::pthread_setname_np(t.native_handle(), name);
    return t;
}

// What larger answers may take of the memory limit: clients that never read them leave
// the rest to the small requests of everyone else.
std::size_t largeAnswerShare(std::size_t limit) { return limit / 4 * 3; }

const char* reasonPhrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 408: return "Request Timeout";
        case 413: return "Content Too Large";
        case 415: return "Unsupported Media Type";
        case 417: return "Expectation Failed";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 505: return "HTTP Version Not Supported";
        default: return "Status";
    }
}

// The front's own refusals: no body, and the connection ends with them.
std::string plainAnswer(int status) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::string serialise(const FrontAnswer& a, bool headOnly, bool close, bool http10) {
    const std::string& body = a.sharedBody ? *a.sharedBody : a.body;
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + reasonPhrase(a.status) + "\r\n";
    if (!a.contentType.empty()) out += "Content-Type: " + a.contentType + "\r\n";
    for (const auto& [name, value] : a.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (close) {
        out += "Connection: close\r\n";
    } else if (http10) {
        out += "Connection: keep-alive\r\n";
    }
    out += "\r\n";
    if (!headOnly) {
        out.reserve(out.size() + body.size());  // no larger block than the answer, even for a moment
        out += body;
    }
    return out;
}

// Descriptors are the process's, not one server's: the connections and temporary files of
// every front in the process count against one ceiling below the process's limit, so that
// the handlers' own files (state saves, uploads) always find one, and a connection beyond
// it is closed before the system has to refuse one.
struct Descriptors {
    std::atomic<std::size_t> used{0};
    std::atomic<std::size_t> ceiling{SIZE_MAX};
    // Kept for the moment the process has none left all the same: closing it makes room to
    // take one waiting connection and close it. Taken and put back under the mutex; when
    // another thread took the freed slot meanwhile, it is opened again at the next sweep.
    std::mutex spareMutex;
    int spare = -1;
};

Descriptors& descriptors() {
    static Descriptors* d = new Descriptors();  // never destroyed: loops may outlive statics
    return *d;
}

bool takeDescriptor() {
    Descriptors& d = descriptors();
    std::size_t used = d.used.load();
    do {
        if (used + 1 > d.ceiling.load()) return false;
    } while (!d.used.compare_exchange_weak(used, used + 1));
    return true;
}

void giveDescriptor() { --descriptors().used; }

void keepSpare() {
    Descriptors& d = descriptors();
    std::lock_guard<std::mutex> lock(d.spareMutex);
    if (d.spare < 0) d.spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Descriptors open in the process now.
std::size_t openDescriptors() {
    std::error_code ec;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return ec || n == 0 ? 0 : n - 1;  // less the listing's own
}

// The ceiling for the front's descriptors, from the process's limit and what is open now
// besides them: room is left for the handlers' files, the other server and the system's
// libraries (a sixteenth of the limit, 24 at least). Taken when a server starts and once a
// second while it serves.
void setDescriptorCeiling() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return;
    const auto limit = static_cast<std::size_t>(files.rlim_cur);
    const std::size_t reserve = std::max<std::size_t>(24, limit / 16);
    Descriptors& d = descriptors();
    const std::size_t open = openDescriptors();
    if (open == 0 && d.ceiling.load() != SIZE_MAX) return;  // not listed (none left, say): as it was
    const std::size_t ours = d.used.load();
    const std::size_t others = open > ours ? open - ours : limit / 2;  // without /proc: a guess
    d.ceiling = limit > others + reserve ? limit - others - reserve : 0;
}

// Why the last start of a front that failed did (see GuardedServer::startFailure).
std::mutex& startFailureMutex() {
    static std::mutex* m = new std::mutex();
    return *m;
}

std::string& startFailureText() {
    static std::string* text = new std::string();
    return *text;
}

void noteStartFailure(const std::string& why) {
    std::lock_guard<std::mutex> lock(startFailureMutex());
    startFailureText() = why;
}

void closeSpoolFile(int& fd) {
    if (fd < 0) return;
    ::close(fd);
    fd = -1;
    giveDescriptor();
}

// An unnamed file in dir: nothing is left behind however the request ends.
int openSpool(const std::string& dir) {
    if (!takeDescriptor()) {
        errno = EMFILE;  // the front's own ceiling: told as the system would tell it
        return -1;
    }
    std::error_code ec;
    const std::string folder = dir.empty() ? std::filesystem::temp_directory_path(ec).string() : dir;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = folder + "/qvbody-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
        ::unlink(name.c_str());
    } else {
        giveDescriptor();
    }
    return fd;
}

bool writeAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

Clock::duration atRate(std::uint64_t bytes, std::size_t perSecond) {
    return std::chrono::milliseconds(bytes * 1000 / std::max<std::size_t>(1, perSecond));
}

}  // namespace

// ----- the request as handlers see it -----

FrontRequest::FrontRequest(FrontRequest&& o) noexcept { *this = std::move(o); }

FrontRequest& FrontRequest::operator=(FrontRequest&& o) noexcept {
    if (this == &o) return *this;
    closeSpoolFile(_file);
    method = std::move(o.method);
    path = std::move(o.path);
    target = std::move(o.target);
    fields = std::move(o.fields);
    bodyRefused = o.bodyRefused;
    bodyLimit = o.bodyLimit;
    bodyLost = std::move(o.bodyLost);
    bodyLostError = o.bodyLostError;
    _memory = std::move(o._memory);
    _file = std::exchange(o._file, -1);
    _size = std::exchange(o._size, 0);
    _front = o._front;
    _reserved = std::exchange(o._reserved, 0);
    return *this;
}

FrontRequest::~FrontRequest() { closeSpoolFile(_file); }

std::string FrontRequest::header(std::string_view name) const {
    for (const auto& [n, v] : fields) {
        if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0) return v;
    }
    return {};
}

bool FrontRequest::readBody(const ByteSink& sink) const {
    if (_file < 0) return _memory.empty() || sink(_memory.data(), _memory.size());
    std::vector<char> buffer(64 * 1024);
    for (std::uint64_t at = 0; at < _size;) {
        const ssize_t n = ::pread(_file, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), _size - at)),
                                  static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (!sink(buffer.data(), static_cast<std::size_t>(n))) return false;
        at += static_cast<std::uint64_t>(n);
    }
    return true;
}

std::string FrontRequest::body() const {
    std::string text;
    readBody([&](const char* data, std::size_t n) {
        text.append(data, n);
        return true;
    });
    return text;
}

bool FrontRequest::reserveAnswer(std::size_t bytes) const {
    if (_front && !_front->reserveAnswer(bytes)) return false;
    _reserved += bytes;
    return true;
}

// ----- the loop's records -----

struct GuardedServer::Job {
    Loop* loop = nullptr;  // the loop of its connection
    std::uint64_t connection = 0;
    FrontRequest request;
    const Route* route = nullptr;  // null: the fallback
    bool headOnly = false, close = false, http10 = false;
    std::string out;  // the answer's bytes
    // What the body took of the limits, and the handler for its answer, given back when
    // the answer comes.
    std::size_t buffered = 0, spooled = 0, reserved = 0;
};

struct GuardedServer::Connection {
    enum class Phase { Handshake, Head, Body, Working, Writing, Lingering };
    Loop* loop = nullptr;
    std::uint64_t id = 0;
    int fd = -1;
    SSL* ssl = nullptr;
    Phase phase = Phase::Handshake;
    int sslWants = 0;  // what the last TLS call waits for (SSL_ERROR_WANT_READ/WRITE), 0: nothing
    std::uint32_t watched = EPOLLIN;
    bool overflow = false;  // beyond the connection limit: answered 503 as soon as it can be
    // The request being read.
    std::string in;  // bytes read and not yet taken
    std::size_t inCharged = 0;
    std::size_t scanned = 0;
    bool begun = false;  // a byte of this request was looked at (one empty line before it is skipped)
    Clock::time_point headDeadline, idleUntil;
    RequestHead::Body framing = RequestHead::Body::None;
    bool keepAlive = true, http10 = false;
    std::unique_ptr<Job> job;
    ChunkedDecoder chunks;
    std::uint64_t bodyLeft = 0;  // of a body with a Content-Length
    std::uint64_t bodyBytesIn = 0;
    Clock::time_point bodyStart;
    bool bodyUnread = false;  // the body was not read to its end: the connection ends after the answer
    // The answer being written.
    std::string out;
    std::size_t outAt = 0;
    Clock::time_point writeStart;
    bool closeAfter = false, lingerAfter = false;
    Clock::time_point lingerUntil;
    std::size_t lingered = 0;
    std::size_t served = 0;
};

// One event loop: its thread, its connections, and the answers the workers give it.
struct GuardedServer::Loop {
    int epoll = -1, wake = -1;
    std::thread thread;
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections;
    std::vector<std::uint64_t> again;  // connections with bytes in hand that no event will report
    Clock::time_point lastSweep;
    // Out of descriptors, a loop takes the listening socket out of its set for a moment.
    bool listening = true;
    Clock::time_point resumeListening;
    std::mutex mutex;  // guards done
    std::deque<std::unique_ptr<Job>> done;
    // Whether it took a connection since its thread started, and when it last held one.
    bool served = false;
    Clock::time_point lastBusy;
    std::thread previous;  // the thread it took over from, joined by its successor
};

// ----- set-up -----

GuardedServer::GuardedServer(const std::string& certFile, const std::string& keyFile, GuardLimits limits)
    : _limits(std::move(limits)) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) return;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION | SSL_OP_NO_RENEGOTIATION);
    // A client that closes its side of the connection without a close_notify is taken as one
    // that has sent all it will, as over plain HTTP: the connection stays able to carry the
    // answer (a 400 to a body cut short). Every request is framed by its own length, so a
    // truncation is found by the framing, not by the TLS layer.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Writes from a buffer that the loop resumes where the socket took no more; idle
    // connections keep no record buffers.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
    // No sessions kept or handed out for resumption: each new connection costs one
    // handshake and nothing more (a flood of them is costly enough).
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(ctx, 0);
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
        SSL_CTX_free(ctx);
        return;
    }
    _ctx = ctx;
}

GuardedServer::GuardedServer(GuardLimits limits) : _limits(std::move(limits)), _plain(true) {}

GuardedServer::~GuardedServer() {
    stopServing();
    if (_ctx) SSL_CTX_free(_ctx);
}

void GuardedServer::route(const std::string& method, const std::string& path, FrontHandler handler, std::size_t bodyLimit) {
    _routes.push_back({method, path, std::move(handler), bodyLimit});
}

const GuardedServer::Route* GuardedServer::findRoute(const std::string& method, const std::string& path) const {
    for (const Route& r : _routes) {
        if (r.method == method && (r.path == "*" || r.path == path)) return &r;
    }
    return nullptr;
}

int GuardedServer::startServing(const std::string& host, int port) {
    const int bound = bindPort(host, port);
    return bound > 0 && serve() ? bound : -1;
}

int GuardedServer::bindPort(const std::string& host, int port) {
    if (!valid() || _listen >= 0) return -1;
    // A client that closes its connection while it is answered must not end the process.
    ::signal(SIGPIPE, SIG_IGN);
    const std::string where = host + ":" + std::to_string(port);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        noteStartFailure("cannot open a socket for " + where + ": " + std::strerror(errno));
        return -1;
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Fixed socket buffers for every connection (they are inherited): a client that floods
    // a body the front no longer reads, or never reads its answer, finds a window of this
    // size instead of one the system grows to megabytes.
    const int buffer = kSocketBuffer;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, 1024) != 0) {
        noteStartFailure("cannot listen on " + where + ": " + std::strerror(errno));
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // Every loop waits for new connections; the system wakes one of them for each.
    for (int i = 0; i < std::max(1, _limits.loops); ++i) {
        auto loop = std::make_unique<Loop>();
        loop->lastBusy = Clock::now();
        loop->epoll = ::epoll_create1(EPOLL_CLOEXEC);
        loop->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event listen{}, wake{};
        listen.events = EPOLLIN | EPOLLEXCLUSIVE;
        listen.data.u64 = kListenId;
        wake.events = EPOLLIN;
        wake.data.u64 = kWakeId;
        const bool ok = loop->epoll >= 0 && loop->wake >= 0 && ::epoll_ctl(loop->epoll, EPOLL_CTL_ADD, fd, &listen) == 0 &&
                        ::epoll_ctl(loop->epoll, EPOLL_CTL_ADD, loop->wake, &wake) == 0;
        _loops.push_back(std::move(loop));
        if (!ok) {
            noteStartFailure("cannot set up the event loops of " + where + ": " + std::strerror(errno));
            for (auto& l : _loops) {
                if (l->epoll >= 0) ::close(l->epoll);
                if (l->wake >= 0) ::close(l->wake);
            }
            _loops.clear();
            ::close(fd);
            return -1;
        }
    }
    keepSpare();
    // Taken anew with every server that starts: it sees what the ones before it opened.
    setDescriptorCeiling();
    _maxConnections = _limits.maxConnections;
    _name = host + ":" + std::to_string(ntohs(a.sin_port));
    _lastReport = _lastCheck = Clock::now();
    for (auto& n : _refusals) n = 0;
    _listen = fd;
    _stopping = false;
    _lastTrim = Clock::now();
    if (!_fallback) {
        _fallback = [](const FrontRequest&, FrontAnswer& a) { a.status = 404; };
    }
    return ntohs(a.sin_port);
}

bool GuardedServer::serve() {
    if (_listen < 0 || _loops.empty() || _loops.front()->thread.joinable()) return false;
    try {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _idleWorkers = 0;
            for (std::size_t i = 0; i < std::min(kKeptWorkers, maxWorkers()); ++i) {
                startWorker();
            }
        }
        for (auto& loop : _loops) {
            loop->lastSweep = Clock::now();
            loop->thread = namedThread("front loop", [this, l = loop.get()] { run(*l); });
        }
    } catch (const std::system_error& e) {
        // No thread to be had (a limit on the processes of the user, ulimit -u): the front
        // cannot serve. What started ends, and the port is let go.
        std::string why = "no thread to be had: " + e.code().message();
        rlimit processes{};
        if (::getrlimit(RLIMIT_NPROC, &processes) == 0 && processes.rlim_cur != RLIM_INFINITY) {
            why += "; the limit of " + std::to_string(processes.rlim_cur) +
                   " processes and threads (ulimit -u) may be too low: raise it and start again";
        }
        noteStartFailure(why);
        stopServing();
        return false;
    }
    return true;
}

std::string GuardedServer::startFailure() {
    std::lock_guard<std::mutex> lock(startFailureMutex());
    return startFailureText();
}

std::size_t GuardedServer::descriptorRoom() {
    setDescriptorCeiling();
    const Descriptors& d = descriptors();
    const std::size_t ceiling = d.ceiling.load(), used = d.used.load();
    const std::size_t held = used + std::max<std::size_t>(2, ceiling / 8);  // as accept counts them
    return ceiling > held ? ceiling - held : 0;
}

void GuardedServer::stopServing() {
    if (_listen < 0) return;
    _stopping = true;
    for (auto& loop : _loops) wake(*loop);
    for (auto& loop : _loops) {
        // Taken under the lock a loop hands its thread over by: the one running now.
        std::thread running;
        {
            std::lock_guard<std::mutex> lock(_loopThreads);
            running = std::move(loop->thread);
        }
        if (running.joinable()) running.join();
    }
    // Under the lock, so that no worker between its look at the queue and its wait misses it.
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        workers.swap(_workers);
        for (auto& t : _retired) workers.push_back(std::move(t));
        _retired.clear();
    }
    _ready.notify_all();
    for (auto& t : workers) t.join();
    _reapDue = false;
    _jobs.clear();
    for (auto& loop : _loops) {
        ::close(loop->epoll);
        ::close(loop->wake);
    }
    _loops.clear();
    reportRefusals(true);
    ::close(_listen);
    _listen = -1;
    _open = _buffered = _spooled = _reserved = 0;
}

void GuardedServer::wake(Loop& loop) {
    const std::uint64_t one = 1;
    (void)!::write(loop.wake, &one, sizeof one);
}

// ----- the loop -----

void GuardedServer::run(Loop& loop) {
    const bool first = &loop == _loops.front().get();
    std::vector<epoll_event> events(256);
    while (!_stopping) {
        int timeout = !loop.again.empty() ? 0 : (!loop.connections.empty() || (first && _trimDue)) ? 100 : 1000;
        if (!loop.listening) {
            const auto now = Clock::now();
            if (now >= loop.resumeListening) {
                epoll_event listen{};
                listen.events = EPOLLIN | EPOLLEXCLUSIVE;
                listen.data.u64 = kListenId;
                if (::epoll_ctl(loop.epoll, EPOLL_CTL_ADD, _listen, &listen) == 0 || errno == EEXIST) {
                    loop.listening = true;
                } else {
                    _lastEpollError = errno;
                    note(kEpollFailed);
                    loop.resumeListening = now + kListenPause;
                }
            }
            if (!loop.listening) {
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(loop.resumeListening - now);
                timeout = std::min(timeout, 1 + static_cast<int>(wait.count()));
            }
        }
        const int n = ::epoll_wait(loop.epoll, events.data(), static_cast<int>(events.size()), timeout);
        if (_stopping) break;
        if (first) {
            if (reapWorkers()) released(kLargeRelease);
            trimWhenQuiet(n == 0);
            reportRefusals(false);
        }
        std::vector<std::uint64_t> again;
        again.swap(loop.again);
        for (int i = 0; i < n; ++i) {
            const std::uint64_t id = events[i].data.u64;
            if (id == kListenId) {
                accept(loop);
            } else if (id == kWakeId) {
                std::uint64_t count;
                (void)!::read(loop.wake, &count, sizeof count);
            } else if (auto it = loop.connections.find(id); it != loop.connections.end()) {
                onEvent(*it->second, events[i].events);
            }
        }
        for (std::uint64_t id : again) {
            auto it = loop.connections.find(id);
            if (it != loop.connections.end()) onEvent(*it->second, EPOLLIN);
        }
        std::deque<std::unique_ptr<Job>> done;
        {
            std::lock_guard<std::mutex> lock(loop.mutex);
            done.swap(loop.done);
        }
        for (auto& job : done) finish(loop, std::move(job));
        if (Clock::now() - loop.lastSweep >= kSweepInterval) sweep(loop);
        // Closed connections leave the table only here, so that no reference to one dangles.
        for (auto it = loop.connections.begin(); it != loop.connections.end();) {
            it = it->second->fd < 0 ? loop.connections.erase(it) : std::next(it);
        }
        if (!loop.connections.empty()) {
            loop.served = true;
            loop.lastBusy = Clock::now();
        } else if (loop.served && Clock::now() - loop.lastBusy >= _limits.workerIdle && handOver(loop)) {
            return;
        }
    }
    for (auto& [id, c] : loop.connections) close(*c);
    loop.connections.clear();
}

bool GuardedServer::handOver(Loop& loop) {
    // A loop that served a flood keeps, in its thread, the allocator's cache of small blocks
    // (a TLS handshake frees blocks of many sizes), the deep pages of its stack and the TLS
    // library's state for the thread; none of it is reached by a trim, all of it goes when
    // the thread ends. Quiet again, the loop goes on in a new thread, which joins this one.
    std::lock_guard<std::mutex> lock(_loopThreads);
    if (_stopping) return false;
    loop.previous = std::move(loop.thread);
    try {
        loop.thread = namedThread("front loop", [this, &loop] {
            loop.previous.join();
            released(kLargeRelease);  // what the ended thread held: a trim is due
            run(loop);
        });
    } catch (const std::system_error&) {
        loop.thread = std::move(loop.previous);  // no thread to be had: this one goes on
        return false;
    }
    loop.served = false;
    // Its tables, grown with the flood, start small again too.
    decltype(loop.connections)().swap(loop.connections);
    std::vector<std::uint64_t>().swap(loop.again);
    return true;
}

void GuardedServer::pauseListening(Loop& loop) {
    if (!loop.listening) return;
    if (::epoll_ctl(loop.epoll, EPOLL_CTL_DEL, _listen, nullptr) != 0) {
        _lastEpollError = errno;
        note(kEpollFailed);
        return;
    }
    loop.listening = false;
    loop.resumeListening = Clock::now() + kListenPause;
}

void GuardedServer::accept(Loop& loop) {
    // Connections beyond the limit are answered 503; beyond this room as well, closed at once.
    const std::size_t room = _maxConnections + _maxConnections / 8 + 16;
    Descriptors& d = descriptors();
    // A few at a time: the other loops take the rest.
    for (int i = 0; i < 64; ++i) {
        int fd = ::accept4(_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            note(kAcceptFailed);
            if (errno == EMFILE || errno == ENFILE) {
                // The spare makes room to take waiting connections and close them, which
                // tells their clients at once; then the listening socket, which stays
                // readable, is left alone for a moment instead of polled in a spin.
                std::lock_guard<std::mutex> lock(d.spareMutex);
                for (int shed = 0; shed < 64 && d.spare >= 0; ++shed) {
                    ::close(d.spare);
                    const int waiting = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
                    if (waiting >= 0) ::close(waiting);
                    d.spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                    if (waiting < 0) break;
                    note(kOverDescriptors);
                }
            }
            pauseListening(loop);
            return;
        }
        if (!takeDescriptor()) {
            ::close(fd);
            note(kOverDescriptors);
            continue;
        }
        if (_open.load() >= room) {
            ::close(fd);
            giveDescriptor();
            note(kOverConnections);
            continue;
        }
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto owned = std::make_unique<Connection>();
        Connection& c = *owned;
        c.loop = &loop;
        c.id = _nextId++;
        c.fd = fd;
        // The last eighth below the descriptor ceiling is answered 503, as the connections
        // beyond this server's own limit are.
        const std::size_t ceiling = d.ceiling.load();
        c.overflow = _open++ >= _maxConnections || d.used.load() + std::max<std::size_t>(2, ceiling / 8) > ceiling;
        c.headDeadline = Clock::now() + _limits.headDeadline;
        if (!_plain) {
            c.ssl = SSL_new(_ctx);
            if (!c.ssl || SSL_set_fd(c.ssl, fd) != 1) {
                if (c.ssl) SSL_free(c.ssl);
                ::close(fd);
                giveDescriptor();
                --_open;
                note(kAcceptFailed);
                continue;
            }
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = c.id;
        if (::epoll_ctl(loop.epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
            // Not watched, it would never be served nor closed: it ends here.
            _lastEpollError = errno;
            note(kEpollFailed);
            if (c.ssl) SSL_free(c.ssl);
            ::close(fd);
            giveDescriptor();
            --_open;
            continue;
        }
        loop.connections.emplace(c.id, std::move(owned));
        if (_plain) {
            c.phase = Connection::Phase::Head;
            if (c.overflow) refuse(c, 503, true);
        }
    }
}

namespace {

enum class Io { Done, Wait, Closed };

// What a TLS read or write that returned r came to; count holds the bytes it moved.
Io tlsOutcome(SSL* ssl, int r, int& sslWants, std::size_t& count) {
    if (r > 0) {
        sslWants = 0;
        count = static_cast<std::size_t>(r);
        return Io::Done;
    }
    const int e = SSL_get_error(ssl, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        sslWants = e;
        return Io::Wait;
    }
    return Io::Closed;
}

Io receive(int fd, SSL* ssl, int& sslWants, char* buffer, std::size_t n, std::size_t& got) {
    got = 0;
    if (!ssl) {
        for (;;) {
            const ssize_t r = ::recv(fd, buffer, n, 0);
            if (r > 0) {
                got = static_cast<std::size_t>(r);
                return Io::Done;
            }
            if (r < 0 && errno == EINTR) continue;
            return r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Io::Wait : Io::Closed;
        }
    }
    ERR_clear_error();
    return tlsOutcome(ssl, SSL_read(ssl, buffer, static_cast<int>(n)), sslWants, got);
}

Io transmit(int fd, SSL* ssl, int& sslWants, const char* data, std::size_t n, std::size_t& put) {
    put = 0;
    n = std::min<std::size_t>(n, std::size_t{1} << 20);
    if (!ssl) {
        for (;;) {
            const ssize_t r = ::send(fd, data, n, MSG_NOSIGNAL);
            if (r >= 0) {
                put = static_cast<std::size_t>(r);
                return Io::Done;
            }
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? Io::Wait : Io::Closed;
        }
    }
    ERR_clear_error();
    return tlsOutcome(ssl, SSL_write(ssl, data, static_cast<int>(n)), sslWants, put);
}

}  // namespace

void GuardedServer::watch(Connection& c) {
    if (c.fd < 0) return;
    using Phase = Connection::Phase;
    std::uint32_t want = 0;
    switch (c.phase) {
        case Phase::Handshake:
        case Phase::Head:
        case Phase::Body: want = c.sslWants == SSL_ERROR_WANT_WRITE ? EPOLLOUT : EPOLLIN; break;
        case Phase::Writing: want = c.sslWants == SSL_ERROR_WANT_READ ? EPOLLIN : EPOLLOUT; break;
        // Past what it reads of a body it refused, the front waits only for the client's close.
        case Phase::Lingering: want = c.lingered < _limits.lingerBytes ? EPOLLIN : EPOLLRDHUP; break;
        case Phase::Working: want = 0; break;  // nothing is read or written while a worker has the request
    }
    if (want == c.watched) return;
    epoll_event ev{};
    ev.events = want;
    ev.data.u64 = c.id;
    if (::epoll_ctl(c.loop->epoll, EPOLL_CTL_MOD, c.fd, &ev) != 0) {
        // Watched for the wrong events it could hang or spin: it ends cleanly instead.
        _lastEpollError = errno;
        note(kEpollFailed);
        close(c);
        return;
    }
    c.watched = want;
}

void GuardedServer::onEvent(Connection& c, std::uint32_t events) {
    using Phase = Connection::Phase;
    if (c.fd < 0) return;
    if (events & EPOLLERR) {
        close(c);
        return;
    }
    switch (c.phase) {
        case Phase::Handshake: {
            ERR_clear_error();
            const int r = SSL_accept(c.ssl);
            if (r != 1) {
                const int e = SSL_get_error(c.ssl, r);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                    close(c);
                    return;
                }
                c.sslWants = e;
                watch(c);
                return;
            }
            c.sslWants = 0;
            c.phase = Phase::Head;
            if (c.overflow) {
                refuse(c, 503, true);
                return;
            }
            readRequest(c);
            return;
        }
        case Phase::Head:
        case Phase::Body: readRequest(c); return;
        case Phase::Writing: flush(c); return;
        case Phase::Lingering:
            if (c.lingered >= _limits.lingerBytes) {
                close(c);  // the client has closed its side
            } else {
                linger(c);
            }
            return;
        case Phase::Working:
            if (events & EPOLLHUP) close(c);  // the client is gone; its answer will be dropped
            return;
    }
}

// ----- reading a request -----

bool GuardedServer::takeBuffered(std::size_t n) {
    std::size_t held = _buffered.load();
    do {
        if (held + _reserved.load() + n > _limits.maxBufferedBytes) return false;
    } while (!_buffered.compare_exchange_weak(held, held + n));
    return true;
}

bool GuardedServer::reserveAnswer(std::size_t n) {
    std::size_t taken = _reserved.load();
    do {
        if (_buffered.load() + taken + n > largeAnswerShare(_limits.maxBufferedBytes)) return false;
    } while (!_reserved.compare_exchange_weak(taken, taken + n));
    return true;
}

void GuardedServer::giveBuffered(std::size_t n) {
    _buffered -= n;
    // Small ones too: a flood of bodies of a few KiB each on kept-alive connections, which
    // close no connection, leaves as much behind as one large body.
    if (n > 0) released(n);
}

void GuardedServer::released(std::size_t n) {
    // Small pieces add up: a flood of connections that each held little, once closed.
    if (n < kLargeRelease && _releasedSinceTrim.fetch_add(n) + n < kLargeRelease) return;
    _releasedSinceTrim = 0;
    _lastRelease = Clock::now().time_since_epoch().count();
    _trimDue = true;
}

void GuardedServer::holdInput(Connection& c) {
    const std::size_t now = c.in.size();
    if (now >= c.inCharged) {
        _buffered += now - c.inCharged;
    } else {
        giveBuffered(c.inCharged - now);
    }
    c.inCharged = now;
}

bool GuardedServer::takeSpooled(std::size_t n) {
    std::size_t held = _spooled.load();
    do {
        if (held + n > _limits.maxSpoolBytes) return false;
    } while (!_spooled.compare_exchange_weak(held, held + n));
    return true;
}

void GuardedServer::giveSpooled(std::size_t n) { _spooled -= n; }

void GuardedServer::readRequest(Connection& c) {
    using Phase = Connection::Phase;
    // Bytes already in hand first (a request sent right behind the last one).
    auto takeInput = [&] {
        for (;;) {
            if (c.fd < 0) return false;
            if (c.phase == Phase::Head) {
                if (!takeHead(c)) return c.fd >= 0 && c.phase == Phase::Head;
            } else if (c.phase == Phase::Body) {
                if (!takeBody(c)) return c.fd >= 0 && c.phase == Phase::Body;
            } else {
                return false;  // a worker has the request, or its answer is being written
            }
        }
    };
    if (!takeInput()) return;
    char buffer[kReadChunk];
    for (std::size_t budget = kReadBudget;;) {
        if (c.phase == Phase::Head && _buffered.load() + _reserved.load() + sizeof buffer > _limits.maxBufferedBytes) {
            refuse(c, 503, false);
            return;
        }
        std::size_t got = 0;
        const Io io = receive(c.fd, c.ssl, c.sslWants, buffer, sizeof buffer, got);
        if (io == Io::Wait) {
            watch(c);
            return;
        }
        if (io == Io::Closed) {
            // The client sent all it will: a request it began is answered, if the socket
            // still takes it.
            if (c.phase == Phase::Body) {
                refuse(c, 400, false);
            } else {
                close(c);
            }
            return;
        }
        c.idleUntil = {};
        c.in.append(buffer, got);
        holdInput(c);
        if (!takeInput()) return;
        if (got >= budget) {
            c.loop->again.push_back(c.id);  // the rest on the loop's next turn, after the others
            return;
        }
        budget -= got;
    }
}

bool GuardedServer::takeHead(Connection& c) {
    using Phase = Connection::Phase;
    if (!c.begun) {
        // One empty line before a request line is skipped.
        if (c.in.empty() || c.in == "\r") return false;
        if (c.in.compare(0, 2, "\r\n") == 0) c.in.erase(0, 2);
        c.begun = true;
    }
    const HeadEnd end = findHeadEnd(c.in, c.scanned);
    if (end.kind == HeadEnd::BareLf) {
        refuse(c, 400, false);
        return false;
    }
    if ((end.kind == HeadEnd::More && c.in.size() > _limits.maxHeadBytes) || end.end > _limits.maxHeadBytes) {
        refuse(c, 431, false);
        return false;
    }
    if (end.kind == HeadEnd::More) return false;
    RequestHead head;
    const int status = parseHead(std::string_view(c.in).substr(0, end.end), _limits.maxHeaderCount, head);
    c.in.erase(0, end.end);
    c.scanned = 0;
    holdInput(c);
    if (status != 0) {
        refuse(c, status, false);
        return false;
    }

    auto job = std::make_unique<Job>();
    job->connection = c.id;
    job->headOnly = head.method == "HEAD";
    job->route = findRoute(job->headOnly ? std::string("GET") : head.method, head.path);
    FrontRequest& r = job->request;
    r._front = this;
    r.method = std::move(head.method);
    r.path = std::move(head.path);
    r.target = std::move(head.target);
    r.fields = std::move(head.fields);
    r.bodyLimit = job->route && job->route->bodyLimit ? job->route->bodyLimit : _limits.defaultBodyBytes;
    c.framing = head.body;
    c.keepAlive = head.keepAlive;
    c.http10 = head.version == "HTTP/1.0";
    c.chunks = {};
    c.bodyLeft = 0;
    c.bodyBytesIn = 0;
    c.bodyStart = Clock::now();
    c.bodyUnread = false;
    c.job = std::move(job);
    if (head.body == RequestHead::Body::None) {
        dispatch(c);
        return true;
    }
    if (head.body == RequestHead::Body::Length) {
        // Over the route's limit: not read at all; the handler says what it makes of that.
        if (head.contentLength > r.bodyLimit) {
            r.bodyRefused = true;
            c.bodyUnread = true;
            dispatch(c);
            return true;
        }
        // Room for the whole body, in memory or in a temporary file, before a byte of it is read.
        const auto length = static_cast<std::size_t>(head.contentLength);
        if (length <= _limits.memoryBodyBytes) {
            if (!takeBuffered(length)) {
                refuse(c, 503, true);
                return false;
            }
            c.job->buffered = length;
            r._memory.reserve(length);
        } else {
            if (!takeSpooled(length)) {
                refuse(c, 503, true);
                return false;
            }
            c.job->spooled = length;
            if ((r._file = openSpool(_limits.spoolDir)) < 0) loseBody(c, errno);
        }
        c.bodyLeft = head.contentLength;
    }
    if (head.expectContinue) {
        static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        std::size_t put = 0;
        if (transmit(c.fd, c.ssl, c.sslWants, kContinue.data(), kContinue.size(), put) != Io::Done ||
            put != kContinue.size()) {
            close(c);
            return false;
        }
    }
    c.phase = Phase::Body;
    return true;
}

bool GuardedServer::takeBody(Connection& c) {
    const auto keep = [&](const char* data, std::size_t n) { return keepBody(c, data, n); };
    std::size_t used = 0;
    if (c.framing == RequestHead::Body::Length) {
        used = static_cast<std::size_t>(std::min<std::uint64_t>(c.in.size(), c.bodyLeft));
        if (used > 0 && !keep(c.in.data(), used)) return false;
        c.bodyLeft -= used;
    } else {
        const ChunkedDecoder::Step step = c.chunks.feed(c.in.data(), c.in.size(), used, keep);
        if (step == ChunkedDecoder::Step::Stopped) return false;  // refused or answered by keepBody
        if (step == ChunkedDecoder::Step::Bad) {
            refuse(c, 400, true);
            return false;
        }
        if (step == ChunkedDecoder::Step::More) c.bodyLeft = 1;
        if (step == ChunkedDecoder::Step::Done) c.bodyLeft = 0;
    }
    c.bodyBytesIn += used;
    c.in.erase(0, used);
    holdInput(c);
    if (c.bodyLeft > 0) return false;
    dispatch(c);
    return true;
}

void GuardedServer::loseBody(Connection& c, int error) {
    Job& job = *c.job;
    FrontRequest& r = job.request;
    r.bodyLost = std::strerror(error);
    r.bodyLostError = error;
    giveBuffered(job.buffered);
    giveSpooled(job.spooled);
    job.buffered = job.spooled = 0;
    std::string().swap(r._memory);
    closeSpoolFile(r._file);  // gives its descriptor back to the front's count
}

bool GuardedServer::keepBody(Connection& c, const char* data, std::size_t n) {
    Job& job = *c.job;
    FrontRequest& r = job.request;
    const bool chunked = c.framing == RequestHead::Body::Chunked;
    if (!r.bodyLost.empty()) {
        // Read on to the end and dropped: the handler answers once the client has sent it all.
        if (chunked && r._size + n > r.bodyLimit) {
            r.bodyRefused = true;
            c.bodyUnread = true;
            dispatch(c);
            return false;
        }
        r._size += n;
        return true;
    }
    if (chunked) {
        // A chunked body finds its size as it comes: its limit and its room are checked
        // piece by piece.
        if (r._size + n > r.bodyLimit) {
            giveBuffered(job.buffered);
            giveSpooled(job.spooled);
            job.buffered = job.spooled = 0;
            std::string().swap(r._memory);
            closeSpoolFile(r._file);
            r._size = 0;
            r.bodyRefused = true;
            c.bodyUnread = true;
            dispatch(c);
            return false;
        }
        if (r._file < 0 && r._memory.size() + n > _limits.memoryBodyBytes) {
            // From here on in a temporary file.
            const std::size_t held = r._memory.size();
            if (!takeSpooled(held)) {
                refuse(c, 503, true);
                return false;
            }
            job.spooled += held;
            if ((r._file = openSpool(_limits.spoolDir)) < 0 || !writeAll(r._file, r._memory.data(), held)) {
                loseBody(c, errno);
                r._size += n;
                return true;
            }
            giveBuffered(job.buffered);
            job.buffered = 0;
            std::string().swap(r._memory);
        }
        if (r._file >= 0) {
            if (!takeSpooled(n)) {
                refuse(c, 503, true);
                return false;
            }
            job.spooled += n;
        } else {
            if (!takeBuffered(n)) {
                refuse(c, 503, true);
                return false;
            }
            job.buffered += n;
        }
    }
    if (r._file >= 0) {
        if (!writeAll(r._file, data, n)) loseBody(c, errno);
    } else {
        r._memory.append(data, n);
    }
    r._size += n;
    return true;
}

void GuardedServer::dispatch(Connection& c) {
    std::unique_ptr<Job> job = std::move(c.job);
    job->loop = c.loop;
    job->close = !c.keepAlive || c.bodyUnread || c.overflow || ++c.served >= _limits.keepAliveRequests;
    job->http10 = c.http10;
    if (c.bodyUnread) {
        std::string().swap(c.in);
        holdInput(c);
    }
    c.phase = Connection::Phase::Working;
    watch(c);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _jobs.push_back(std::move(job));
        addWorkerIfWanted();
    }
    _ready.notify_one();
}

std::size_t GuardedServer::maxWorkers() const { return static_cast<std::size_t>(std::max(1, _limits.workers)); }

void GuardedServer::startWorker() {
    _workers.reserve(_workers.size() + 1);  // room first: a thread is never left without its handle
    _workers.push_back(namedThread("front worker", [this] { work(); }));
}

void GuardedServer::addWorkerIfWanted() {
    if (_jobs.size() <= _idleWorkers || _workers.size() >= maxWorkers()) return;
    try {
        startWorker();
    } catch (const std::system_error&) {
        // No thread to be had (a limit of the system's): the running workers take the
        // request in turn.
    }
}

bool GuardedServer::reapWorkers() {
    if (!_reapDue.exchange(false)) return false;
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        ended.swap(_retired);
    }
    for (auto& t : ended) t.join();
    return !ended.empty();
}

// ----- the workers: they compute, and wait for no client -----

void GuardedServer::work() {
    bool served = false;  // a request since this thread started
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            ++_idleWorkers;
            const bool wanted = _ready.wait_for(lock, _limits.workerIdle, [this] { return _stopping || !_jobs.empty(); });
            --_idleWorkers;
            if (_stopping) return;
            if (!wanted) {
                // Nothing to do for a while: this thread ends, and with it what it holds for
                // itself (the allocator keeps a cache of small blocks per thread, which no
                // trim reaches). The first loop joins it and then trims. A kept worker that
                // served is followed by a fresh one; one that never served stays.
                if (_workers.size() <= kKeptWorkers) {
                    if (!served) continue;
                    try {
                        startWorker();
                    } catch (const std::system_error&) {
                        continue;  // no thread to be had: this one stays
                    }
                }
                const auto self = std::find_if(_workers.begin(), _workers.end(),
                                               [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
                if (self == _workers.end()) continue;
                _retired.push_back(std::move(*self));
                _workers.erase(self);
                _reapDue = true;
                return;
            }
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        served = true;
        FrontAnswer answer;
        try {
            (job->route ? job->route->handler : _fallback)(job->request, answer);
        } catch (...) {
            answer = FrontAnswer{};
            answer.status = 500;
            answer.close = true;
        }
        job->reserved = job->request._reserved;
        job->request = FrontRequest{};  // the body's memory or file goes now
        job->close = job->close || answer.close || answer.drop;
        if (answer.drop) {
            // The answer breaks off after its head: the client sees a broken answer, not a
            // connection closed before one (which it could take for a stale one and retry).
            answer.body.assign(1024, ' ');
            answer.sharedBody.reset();
            job->out = serialise(answer, true, true, false);
        } else {
            job->out = serialise(answer, job->headOnly, job->close, job->http10);
        }
        Loop& loop = *job->loop;
        {
            std::lock_guard<std::mutex> lock(loop.mutex);
            loop.done.push_back(std::move(job));
        }
        wake(loop);
    }
}

// ----- writing the answer -----

void GuardedServer::finish(Loop& loop, std::unique_ptr<Job> job) {
    giveBuffered(job->buffered);
    giveSpooled(job->spooled);
    _reserved -= job->reserved;
    auto it = loop.connections.find(job->connection);
    if (it == loop.connections.end() || it->second->fd < 0) return;  // the client has gone
    Connection& c = *it->second;
    // A large answer that the buffers have no room for is not kept (unless its handler
    // took the room before building it).
    if (job->out.size() > std::max(kSmallAnswer, job->reserved) &&
        _buffered.load() + _reserved.load() + job->out.size() > largeAnswerShare(_limits.maxBufferedBytes)) {
        job->out = plainAnswer(503);
        job->close = true;
        noteStatus(503);
    }
    _buffered += job->out.size();  // small answers always: they are bounded by the connections
    c.out = std::move(job->out);
    c.outAt = 0;
    c.closeAfter = job->close;
    c.lingerAfter = c.bodyUnread;
    c.phase = Connection::Phase::Writing;
    c.writeStart = Clock::now();
    flush(c);
}

void GuardedServer::answer(Connection& c, std::string bytes, bool closeAfter, bool lingerAfter) {
    _buffered += bytes.size();
    c.out = std::move(bytes);
    c.outAt = 0;
    c.closeAfter = closeAfter;
    c.lingerAfter = lingerAfter;
    c.phase = Connection::Phase::Writing;
    c.writeStart = Clock::now();
    flush(c);
}

void GuardedServer::refuse(Connection& c, int status, bool lingerAfter) {
    noteStatus(status);
    if (c.job) {
        giveBuffered(c.job->buffered);
        giveSpooled(c.job->spooled);
        c.job.reset();
    }
    std::string().swap(c.in);
    holdInput(c);
    answer(c, plainAnswer(status), true, lingerAfter);
}

void GuardedServer::flush(Connection& c) {
    while (c.outAt < c.out.size()) {
        std::size_t put = 0;
        const Io io = transmit(c.fd, c.ssl, c.sslWants, c.out.data() + c.outAt, c.out.size() - c.outAt, put);
        if (io == Io::Wait) {
            watch(c);
            return;
        }
        if (io == Io::Closed) {
            close(c);
            return;
        }
        c.outAt += put;
    }
    // The answer's memory is held, and counted, until the whole of it is out.
    giveBuffered(c.out.size());
    std::string().swap(c.out);
    c.outAt = 0;
    if (!c.closeAfter) {
        nextRequest(c);
    } else if (c.lingerAfter) {
        // The client may still be sending the body it was answered for: it gets a moment to
        // read the answer before the close, which would otherwise reset the connection.
        c.phase = Connection::Phase::Lingering;
        c.lingerUntil = Clock::now() + _limits.lingerTime;
        c.lingered = 0;
        if (c.ssl) SSL_shutdown(c.ssl);
        ::shutdown(c.fd, SHUT_WR);
        linger(c);
    } else {
        close(c);
    }
}

void GuardedServer::linger(Connection& c) {
    // The bytes are dropped unread: the socket's, not the TLS layer's.
    char buffer[kReadChunk];
    while (c.lingered < _limits.lingerBytes) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            watch(c);
            return;
        }
        if (n <= 0) {
            close(c);
            return;
        }
        c.lingered += static_cast<std::size_t>(n);
    }
    // Enough read for nothing: the rest waits in the socket until the client closes or the
    // time is up, and a client still sending is held back by its window meanwhile.
    watch(c);
}

void GuardedServer::nextRequest(Connection& c) {
    c.phase = Connection::Phase::Head;
    c.begun = false;
    c.scanned = 0;
    c.bodyUnread = false;
    if (c.in.capacity() > 2 * kReadChunk) c.in.shrink_to_fit();
    const auto now = Clock::now();
    c.headDeadline = now + _limits.keepAliveIdle + _limits.headDeadline;
    c.idleUntil = c.in.empty() ? now + _limits.keepAliveIdle : Clock::time_point{};
    readRequest(c);
}

void GuardedServer::sweep(Loop& loop) {
    using Phase = Connection::Phase;
    const auto now = Clock::now();
    loop.lastSweep = now;
    keepSpare();  // a spare another thread's file took the place of is opened again
    for (auto& [id, owned] : loop.connections) {
        Connection& c = *owned;
        if (c.fd < 0) continue;
        switch (c.phase) {
            case Phase::Handshake:
                if (now >= c.headDeadline) {
                    note(kHandshakeLate);
                    close(c);
                }
                break;
            case Phase::Head:
                if (c.idleUntil != Clock::time_point{} && now >= c.idleUntil) {
                    close(c);  // kept alive, and nothing came
                } else if (now >= c.headDeadline) {
                    // Late: a head begun is answered; a connection that sent nothing is not.
                    if (c.in.empty() && !c.begun) {
                        note(kSilentLate);
                        close(c);
                    } else {
                        refuse(c, 408, false);
                    }
                }
                break;
            case Phase::Body: {
                auto late = [&](std::uint64_t bytes) {
                    return now >= std::max(c.headDeadline,
                                           c.bodyStart + _limits.rateGrace + atRate(bytes, _limits.minBytesPerSecond));
                };
                // Bytes the client sent that a busy loop has not read yet count as come.
                int waiting = 0;
                if (late(c.bodyBytesIn) && (::ioctl(c.fd, FIONREAD, &waiting) != 0 || late(c.bodyBytesIn + waiting))) {
                    refuse(c, 408, true);
                }
                break;
            }
            case Phase::Writing: {
                // What the client took: the bytes handed to the system, less those still in
                // this side's send queue. Counted as handed over, a client that never reads
                // would be given the time for all the socket buffers hold.
                std::size_t taken = c.outAt;
                int queued = 0;
                if (::ioctl(c.fd, SIOCOUTQ, &queued) == 0 && queued > 0) {
                    taken -= std::min(taken, static_cast<std::size_t>(queued));
                }
                if (now >= c.writeStart + _limits.rateGrace + atRate(taken, _limits.minBytesPerSecond)) {
                    note(kAnswerNotTaken);
                    close(c);
                }
                break;
            }
            case Phase::Lingering:
                if (now >= c.lingerUntil) close(c);
                break;
            case Phase::Working: break;
        }
    }
}

void GuardedServer::close(Connection& c) {
    if (c.fd < 0) return;
    if (c.job) {
        giveBuffered(c.job->buffered);
        giveSpooled(c.job->spooled);
        c.job.reset();
    }
    giveBuffered(c.out.size());
    std::string().swap(c.in);
    holdInput(c);
    --_open;
    if (c.ssl) {
        // One try: a peer that does not read gets no second one.
        if (c.phase != Connection::Phase::Handshake && c.phase != Connection::Phase::Lingering) SSL_shutdown(c.ssl);
        SSL_free(c.ssl);
        c.ssl = nullptr;
    }
    ::close(c.fd);  // also leaves the epoll set
    giveDescriptor();
    // Once a flood of connections is over (few are left), what they held makes a trim due;
    // while it lasts a trim would only stall the threads that allocate.
    _closedBytes += _plain ? kPlainConnectionBytes : kTlsConnectionBytes;
    if (_open.load() <= kFewConnections && _closedBytes.load() >= kLargeRelease) {
        _closedBytes = 0;
        released(kLargeRelease);
    }
    c.fd = -1;
    std::string().swap(c.in);
    std::string().swap(c.out);
}

void GuardedServer::trimWhenQuiet(bool polledNothing) {
    // What stays kept after a flood was made by the workers between the requests' short-lived
    // blocks, a few live blocks on each of many pages that no trim can give back: laid afresh
    // together, the pages they held empty and go back.
    if (polledNothing && _whenQuiet && _whenQuiet()) {
        _releasedSinceTrim = 0;
        _trimDue = true;
    }
    // What was let go of in pieces too small to make a trim due goes back once all is quiet.
    if (!_trimDue && polledNothing && _releasedSinceTrim.load() > 0) {
        _releasedSinceTrim = 0;
        _trimDue = true;
    }
    if (!_trimDue) return;
    const auto now = Clock::now();
    const Clock::time_point lastRelease{Clock::duration{_lastRelease.load()}};
    // During a flood at most five times a second; after it, once it has been quiet a moment.
    const bool quiet = polledNothing || now - lastRelease >= std::chrono::milliseconds(200);
    if (!quiet || now - _lastTrim < std::chrono::milliseconds(200)) return;
    _trimDue = false;
    _lastTrim = now;
    ::malloc_trim(0);
}

void GuardedServer::noteStatus(int status) {
    switch (status) {
        case 400: note(kRefused400); break;
        case 408: note(kRefused408); break;
        case 415: note(kRefused415); break;
        case 417: note(kRefused417); break;
        case 431: note(kRefused431); break;
        case 501: note(kRefused501); break;
        case 503: note(kRefused503); break;
        case 505: note(kRefused505); break;
        default: note(kRefusedOther); break;
    }
}

void GuardedServer::note(Refusal what) { _refusals[what].fetch_add(1, std::memory_order_relaxed); }

void GuardedServer::reportRefusals(bool now) {
    const auto at = Clock::now();
    if (!now && at - _lastCheck < kReportInterval) return;
    _lastCheck = at;
    // What the rest of the process holds changes (files come and go): the ceiling follows.
    setDescriptorCeiling();
    // A loop never waits for whoever reads the standard error: while it takes nothing (a
    // pipe nobody reads), the counts wait for a later line.
    pollfd out{2, POLLOUT, 0};
    if (::poll(&out, 1, 0) != 1 || (out.revents & POLLOUT) == 0) return;
    static const char* const kWhat[] = {
        "answered 400", "answered 408", "answered 415", "answered 417", "answered 431", "answered 501",
        "answered 503", "answered 505", "answered another refusal", "closed beyond the connection limit",
        "closed beyond the descriptor limit", "accepts failed", "handshakes not done in time",
        "connections that sent nothing in time", "answers not taken at the minimum rate", "epoll_ctl failures"};
    static_assert(std::size(kWhat) == kRefusalKinds);
    std::string line;
    for (int i = 0; i < kRefusalKinds; ++i) {
        const std::uint64_t n = _refusals[i].exchange(0, std::memory_order_relaxed);
        if (n == 0) continue;
        line += line.empty() ? "" : ", ";
        line += std::to_string(n) + " " + kWhat[i];
        if (i == kEpollFailed) line += std::string(" (last: ") + std::strerror(_lastEpollError.load()) + ")";
    }
    const double seconds = std::chrono::duration<double>(at - _lastReport).count();
    _lastReport = at;
    if (line.empty()) return;
    std::fprintf(stderr, "front %s: in the last %.0f s: %s\n", _name.c_str(), std::max(1.0, seconds), line.c_str());
}

}  // namespace qv::tools

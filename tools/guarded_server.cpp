#include "tools/guarded_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <string_view>

namespace qv::tools {

namespace {

using Clock = std::chrono::steady_clock;

void setBlocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

int millisUntil(Clock::time_point t) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

constexpr std::size_t kBareLf = static_cast<std::size_t>(-2);

// Looks through the buffer from `from` for the end of the head, as the library reads it:
// lines end in CR LF and the head at the first empty line. Returns the index just past that
// empty line, npos while the head goes on (from is then the buffer's size), or kBareLf at
// a line ended by a bare LF, which the library would skip rather than end a head at.
std::size_t scanHead(const std::string& b, std::size_t& from) {
    for (std::size_t i = from; i < b.size(); ++i) {
        if (b[i] != '\n') continue;
        if (i == 0 || b[i - 1] != '\r') return kBareLf;
        // Every earlier LF had its CR: an LF two back is the end of the line before.
        if (i >= 2 && b[i - 2] == '\n') return i + 1;
    }
    from = b.size();
    return std::string::npos;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// How many bytes of the body to read with the head: the Content-Length up to the small-body
// size; none when the length is not plainly given (chunked, or the client waits for a
// "100 Continue" before it sends the body), which the worker then reads at the minimum rate.
std::size_t bodyToReadWithHead(std::string_view head, std::size_t smallBody) {
    std::size_t length = 0;
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < head.size()) {
        const std::size_t start = at + 2;
        const std::size_t end = head.find("\r\n", start);
        if (end == std::string_view::npos) break;
        const std::string_view line = head.substr(start, end - start);
        at = end;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        if (equalsNoCase(name, "transfer-encoding") || equalsNoCase(name, "expect")) return 0;
        if (!equalsNoCase(name, "content-length")) continue;
        if (value.empty() || value.size() > 18) return 0;
        std::size_t n = 0;
        for (char c : value) {
            if (c < '0' || c > '9') return 0;
            n = n * 10 + static_cast<std::size_t>(c - '0');
        }
        length = std::max(length, n);
    }
    return std::min(length, smallBody);
}

// Requests that moved this much let go of enough memory to be worth a trim.
constexpr std::size_t kLargeRequestBytes = std::size_t{1} << 20;

}  // namespace

bool GuardedServer::hasBytesInHand(const Connection& c) {
    if (!c.handshakeDone) return false;
    if (c.ssl && SSL_pending(c.ssl) > 0) return true;
    // Bytes of a next request behind the last one, not yet looked through.
    return c.headBytes == 0 && c.buffer.size() > c.scanned;
}

namespace {

// The request's bytes for the library: the head and whatever followed it already read,
// then the connection itself. Waiting for the peer is bounded by the I/O time-out for one
// wait and, over the request, by the grace plus the time the bytes moved so far take at
// the minimum rate: a peer that sends or takes a byte a second holds the worker for the
// grace only.
class GuardedStream : public httplib::Stream {
public:
    GuardedStream(int fd, SSL* ssl, std::string& buffer, const GuardLimits& limits)
        : _fd(fd), _ssl(ssl), _buffer(buffer), _limits(limits) {}
    ~GuardedStream() override { _buffer.erase(0, _at); }
    GuardedStream(const GuardedStream&) = delete;
    GuardedStream& operator=(const GuardedStream&) = delete;

    std::size_t moved() const { return _moved; }

    bool is_readable() const override { return _at < _buffer.size() || pending() || waitFor(POLLIN); }
    bool is_writable() const override { return waitFor(POLLOUT); }

    ssize_t read(char* ptr, size_t size) override {
        if (_at < _buffer.size()) {
            // The library reads the head a byte at a time: the buffer is cut once, at the end.
            const std::size_t n = std::min(size, _buffer.size() - _at);
            std::memcpy(ptr, _buffer.data() + _at, n);
            _at += n;
            return static_cast<ssize_t>(n);
        }
        const int want = static_cast<int>(std::min<size_t>(size, 1 << 20));
        for (;;) {
            if (!pending() && !waitFor(POLLIN)) return -1;
            if (!_ssl) {
                const ssize_t n = ::recv(_fd, ptr, static_cast<size_t>(want), 0);
                if (n > 0) _moved += static_cast<std::size_t>(n);
                if (n >= 0) return n;
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                return -1;
            }
            const int n = SSL_read(_ssl, ptr, want);
            if (n > 0) {
                _moved += static_cast<std::size_t>(n);
                return n;
            }
            const int e = SSL_get_error(_ssl, n);
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return n == 0 ? 0 : -1;
        }
    }
    ssize_t write(const char* ptr, size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            if (!waitFor(POLLOUT)) return -1;
            const std::size_t chunk = std::min<size_t>(size - done, 1 << 20);
            if (!_ssl) {
                const ssize_t n = ::send(_fd, ptr + done, chunk, MSG_NOSIGNAL);
                if (n > 0) {
                    done += static_cast<std::size_t>(n);
                    _moved += static_cast<std::size_t>(n);
                } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    return -1;
                }
                continue;
            }
            const int n = SSL_write(_ssl, ptr + done, static_cast<int>(chunk));
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                _moved += static_cast<std::size_t>(n);
                continue;
            }
            const int e = SSL_get_error(_ssl, n);
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return -1;
        }
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    socket_t socket() const override { return _fd; }

private:
    bool pending() const { return _ssl && SSL_pending(_ssl) > 0; }

    // Waits for the peer within the I/O time-out and what is left of the request's waiting
    // allowance; the time waited is charged to it.
    bool waitFor(short events) const {
        const auto allowance = _limits.rateGrace + std::chrono::milliseconds(
                                                       _moved * 1000 / std::max<std::size_t>(1, _limits.minBytesPerSecond));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(allowance - _waited).count();
        if (left <= 0) return false;
        const int timeout = static_cast<int>(std::min<long long>({left, _limits.ioTimeout.count(), 60000}));
        pollfd p{_fd, events, 0};
        const auto start = Clock::now();
        const int r = ::poll(&p, 1, timeout);
        _waited += Clock::now() - start;
        return r > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
    void address(bool remote, std::string& ip, int& port) const {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        const int r = remote ? ::getpeername(_fd, reinterpret_cast<sockaddr*>(&a), &len)
                             : ::getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &len);
        if (r != 0 || a.ss_family != AF_INET) return;
        const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        ip = text;
        port = ntohs(in->sin_port);
    }

    int _fd;
    SSL* _ssl;
    std::string& _buffer;
    std::size_t _at = 0;  // bytes of the buffer handed to the library
    const GuardLimits& _limits;
    std::size_t _moved = 0;  // bytes read from or written to the connection
    mutable Clock::duration _waited{};
};

}  // namespace

GuardedServer::GuardedServer(const std::string& certFile, const std::string& keyFile, GuardLimits limits)
    : _limits(limits) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) return;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
        SSL_CTX_free(ctx);
        return;
    }
    _ctx = ctx;
}

GuardedServer::GuardedServer(GuardLimits limits) : _limits(limits), _plain(true) {}

GuardedServer::~GuardedServer() {
    stopServing();
    if (_ctx) SSL_CTX_free(_ctx);
}

int GuardedServer::startServing(const std::string& host, int port) {
    if (!valid() || _listen >= 0) return -1;
    // A client that closes its connection while it is answered must not end the process:
    // TLS writes go through write(2), which would raise SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, 512) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    setBlocking(fd, false);
    _listen = fd;
    _wakeRead = pipeFds[0];
    _wakeWrite = pipeFds[1];
    _stopping = false;
    for (int i = 0; i < std::max(1, _limits.workers); ++i) _workers.emplace_back([this] { work(); });
    _reception = std::thread([this] { receive(); });
    return ntohs(a.sin_port);
}

void GuardedServer::stopServing() {
    if (_listen < 0) return;
    _stopping = true;
    wake();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Workers blocked in a read or write return at once.
        for (int fd : _busy) ::shutdown(fd, SHUT_RDWR);
    }
    _ready.notify_all();
    if (_reception.joinable()) _reception.join();
    for (auto& t : _workers) t.join();
    _workers.clear();
    std::lock_guard<std::mutex> lock(_mutex);
    for (Connection& c : _ready_queue) close(c);
    for (Connection& c : _returned) close(c);
    _ready_queue.clear();
    _returned.clear();
    ::close(_listen);
    ::close(_wakeRead);
    ::close(_wakeWrite);
    _listen = _wakeRead = _wakeWrite = -1;
}

void GuardedServer::wake() {
    const char byte = 1;
    if (_wakeWrite >= 0) (void)!::write(_wakeWrite, &byte, 1);
}

void GuardedServer::close(Connection& c) {
    if (c.buffer.capacity() > _limits.maxHeadBytes) released();
    if (c.ssl) {
        SSL_shutdown(c.ssl);  // one try: a peer that does not read gets no second one
        SSL_free(c.ssl);
    }
    if (c.fd >= 0) ::close(c.fd);
    c.ssl = nullptr;
    c.fd = -1;
    std::string().swap(c.buffer);
}

void GuardedServer::refuse(Connection& c, int status, const char* reason) {
    (status == 408 ? _late : status == 431 ? _oversized : _malformed)++;
    const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // One non-blocking write: the few bytes fit the socket's buffer; a peer that does not
    // read is not waited for.
    if (c.handshakeDone) {
        if (c.ssl)
            SSL_write(c.ssl, answer.data(), static_cast<int>(answer.size()));
        else
            (void)!::send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // A refused head took memory worth giving back once the refusals stop.
    released();
    close(c);
}

void GuardedServer::released() {
    _lastRelease = Clock::now().time_since_epoch().count();
    _trimDue = true;
}

void GuardedServer::trimWhenQuiet(bool polledNothing) {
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

bool GuardedServer::readAvailable(Connection& c, std::size_t upTo) {
    char chunk[16384];
    if (c.buffer.capacity() < upTo) c.buffer.reserve(std::min<std::size_t>(upTo, c.buffer.size() + sizeof chunk));
    while (c.buffer.size() < upTo) {
        const std::size_t want = std::min(sizeof chunk, upTo - c.buffer.size());
        if (!c.ssl) {
            const ssize_t n = ::recv(c.fd, chunk, want, 0);
            if (n > 0) {
                c.buffer.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        }
        ERR_clear_error();
        const int n = SSL_read(c.ssl, chunk, static_cast<int>(want));
        if (n > 0) {
            c.buffer.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        const int e = SSL_get_error(c.ssl, n);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return false;
        c.wantWrite = e == SSL_ERROR_WANT_WRITE;
        return true;
    }
    return true;
}

bool GuardedServer::advance(Connection& c) {
    if (!c.handshakeDone) {
        ERR_clear_error();
        const int r = SSL_accept(c.ssl);
        if (r != 1) {
            const int e = SSL_get_error(c.ssl, r);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
                c.wantWrite = e == SSL_ERROR_WANT_WRITE;
                return true;
            }
            close(c);
            return false;
        }
        c.handshakeDone = true;
    }
    c.wantWrite = false;
    // A peer that closed its sending side after a whole request is still answered.
    bool open = true;
    if (c.headBytes == 0) {
        // One byte past the limit is enough to know the head is too large.
        open = readAvailable(c, std::max(c.buffer.size(), _limits.maxHeadBytes + 1));
        const std::size_t end = scanHead(c.buffer, c.scanned);
        if (end == kBareLf) {
            refuse(c, 400, "Bad Request");
            return false;
        }
        if ((end == std::string::npos && c.buffer.size() > _limits.maxHeadBytes) ||
            (end != std::string::npos && end > _limits.maxHeadBytes)) {
            refuse(c, 431, "Request Header Fields Too Large");
            return false;
        }
        if (end == std::string::npos) {
            if (!open) close(c);
            return open;
        }
        // The request line, the header lines, the empty line.
        const auto lines = static_cast<std::size_t>(std::count(c.buffer.begin(), c.buffer.begin() + end, '\n'));
        if (lines > _limits.maxHeaderCount + 2) {
            refuse(c, 431, "Request Header Fields Too Large");
            return false;
        }
        c.headBytes = end;
        c.wanted = end + bodyToReadWithHead(std::string_view(c.buffer).substr(0, end), _limits.smallBodyBytes);
    }
    // The small body (or the start of a large one), by the same deadline as the head.
    if (open && c.buffer.size() < c.wanted) open = readAvailable(c, c.wanted);
    if (c.buffer.size() < c.wanted) {
        if (!open) close(c);
        return open;
    }
    setBlocking(c.fd, true);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _ready_queue.push_back(std::move(c));
        c.fd = -1;
        c.ssl = nullptr;
    }
    _ready.notify_one();
    return false;
}

void GuardedServer::receive() {
    std::vector<Connection> waiting;
    while (!_stopping) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            for (Connection& c : _returned) waiting.push_back(std::move(c));
            _returned.clear();
        }
        std::vector<pollfd> fds;
        fds.push_back({_listen, POLLIN, 0});
        fds.push_back({_wakeRead, POLLIN, 0});
        // Memory to give back: look again soon, so that the trim follows the flood's end.
        auto next = Clock::now() + (_trimDue ? std::chrono::milliseconds(250) : std::chrono::milliseconds(1000));
        for (const Connection& c : waiting) {
            // Bytes already in hand (a request sent right behind the last one): no waiting.
            if (hasBytesInHand(c)) next = Clock::now();
            fds.push_back({c.fd, static_cast<short>(c.wantWrite ? POLLOUT : POLLIN), 0});
            next = std::min(next, c.idleUntil.time_since_epoch().count() ? std::min(c.idleUntil, c.deadline) : c.deadline);
        }
        const int events = ::poll(fds.data(), fds.size(), next <= Clock::now() ? 0 : millisUntil(next) + 1);
        if (_stopping) break;
        trimWhenQuiet(events == 0);
        if (fds[1].revents) {
            char drain[64];
            while (::read(_wakeRead, drain, sizeof drain) > 0) {
            }
        }
        const auto now = Clock::now();
        std::vector<Connection> still;
        still.reserve(waiting.size());
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            Connection& c = waiting[i];
            const short revents = fds[i + 2].revents;
            // Data on a kept-alive connection also answers for one already in the library's buffer.
            const bool ready = revents != 0 || hasBytesInHand(c);
            if (ready) c.idleUntil = {};
            // Closed or handed on; else still waiting, and its deadline holds however often
            // it sends.
            if (ready && !advance(c)) continue;
            if (c.idleUntil.time_since_epoch().count() && now >= c.idleUntil) {
                close(c);  // kept alive, and nothing came
            } else if (now >= c.deadline) {
                // Late: a head begun is answered; a handshake that never ended is not.
                if (c.handshakeDone && !c.buffer.empty())
                    refuse(c, 408, "Request Timeout");
                else
                    close(c);
            } else {
                still.push_back(std::move(c));
            }
        }
        waiting.swap(still);
        if (fds[0].revents & POLLIN) {
            for (;;) {
                const int fd = ::accept4(_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                const int yes = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                Connection c;
                c.fd = fd;
                if (_plain) {
                    c.handshakeDone = true;
                } else {
                    c.ssl = SSL_new(_ctx);
                    if (!c.ssl || SSL_set_fd(c.ssl, fd) != 1) {
                        close(c);
                        continue;
                    }
                }
                c.deadline = Clock::now() + _limits.headDeadline;
                if (advance(c)) waiting.push_back(std::move(c));
                if (waiting.size() > _limits.maxWaitingConnections) {
                    close(waiting.front());
                    waiting.erase(waiting.begin());
                }
            }
        }
    }
    for (Connection& c : waiting) close(c);
}

void GuardedServer::work() {
    for (;;) {
        Connection c;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _ready.wait(lock, [this] { return _stopping || !_ready_queue.empty(); });
            if (_stopping) return;
            c = std::move(_ready_queue.front());
            _ready_queue.pop_front();
            _busy.insert(c.fd);
        }
        serve(std::move(c));
    }
}

void GuardedServer::serve(Connection c) {
    bool closed = true;
    bool ok = false;
    {
        GuardedStream stream(c.fd, c.ssl, c.buffer, _limits);
        const bool last = ++c.served >= _limits.keepAliveRequests;
        closed = false;
        ok = process_request(stream, last, closed, [](httplib::Request&) {});
        if (stream.moved() >= kLargeRequestBytes) released();
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _busy.erase(c.fd);
    }
    if (!ok || closed || _stopping) {
        close(c);
        return;
    }
    welcomeBack(std::move(c));
}

void GuardedServer::welcomeBack(Connection c) {
    setBlocking(c.fd, false);
    c.wantWrite = false;
    c.scanned = c.headBytes = c.wanted = 0;
    // What the last request's body made the buffer hold is not kept while the connection idles.
    if (c.buffer.capacity() > 4096) {
        std::string(c.buffer).swap(c.buffer);
        released();
    }
    c.deadline = Clock::now() + _limits.keepAliveIdle + _limits.headDeadline;
    c.idleUntil = Clock::now() + _limits.keepAliveIdle;
    if (!c.buffer.empty()) c.idleUntil = {};  // the next request has begun already
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _returned.push_back(std::move(c));
    }
    wake();
}

}  // namespace qv::tools

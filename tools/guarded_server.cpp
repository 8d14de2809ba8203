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
#include <csignal>
#include <cstring>
#include <map>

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

// Where the head ends ("\r\n\r\n", or "\n\n" as the library also takes), npos before.
std::size_t headEnd(const std::string& buffer) {
    const std::size_t crlf = buffer.find("\r\n\r\n");
    const std::size_t lf = buffer.find("\n\n");
    const std::size_t a = crlf == std::string::npos ? crlf : crlf + 4;
    const std::size_t b = lf == std::string::npos ? lf : lf + 2;
    return std::min(a, b);
}

}  // namespace

bool GuardedServer::hasBytesInHand(const Connection& c) {
    return c.handshakeDone && (SSL_pending(c.ssl) > 0 || headEnd(c.buffer) != std::string::npos);
}

namespace {

// The request's bytes for the library: the head and whatever followed it already read,
// then the connection itself, each read bounded by the I/O time-out and the request's
// deadline.
class GuardedStream : public httplib::Stream {
public:
    GuardedStream(int fd, SSL* ssl, std::string& buffer, Clock::time_point deadline, std::chrono::milliseconds io)
        : _fd(fd), _ssl(ssl), _buffer(buffer), _deadline(deadline), _io(io) {}

    bool is_readable() const override { return !_buffer.empty() || SSL_pending(_ssl) > 0 || waitFor(POLLIN); }
    bool is_writable() const override { return waitFor(POLLOUT); }

    ssize_t read(char* ptr, size_t size) override {
        if (!_buffer.empty()) {
            const std::size_t n = std::min(size, _buffer.size());
            std::memcpy(ptr, _buffer.data(), n);
            _buffer.erase(0, n);
            return static_cast<ssize_t>(n);
        }
        for (;;) {
            if (SSL_pending(_ssl) == 0 && !waitFor(POLLIN)) return -1;
            const int n = SSL_read(_ssl, ptr, static_cast<int>(std::min<size_t>(size, 1 << 20)));
            if (n > 0) return n;
            const int e = SSL_get_error(_ssl, n);
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return n == 0 ? 0 : -1;
        }
    }
    ssize_t write(const char* ptr, size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            if (!waitForWrite()) return -1;
            const int n = SSL_write(_ssl, ptr + done, static_cast<int>(std::min<size_t>(size - done, 1 << 20)));
            if (n > 0) {
                done += static_cast<std::size_t>(n);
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
    // Reads wait for the deadline of the request too; writes only for the I/O time-out.
    bool waitFor(short events) const {
        const int io = static_cast<int>(_io.count());
        const int timeout = events == POLLIN ? std::min(io, millisUntil(_deadline)) : io;
        pollfd p{_fd, events, 0};
        return ::poll(&p, 1, timeout) > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
    bool waitForWrite() const { return waitFor(POLLOUT); }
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
    Clock::time_point _deadline;
    std::chrono::milliseconds _io;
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

GuardedServer::~GuardedServer() {
    stopServing();
    if (_ctx) SSL_CTX_free(_ctx);
}

int GuardedServer::startServing(const std::string& host, int port) {
    if (!_ctx || _listen >= 0) return -1;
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
    (status == 408 ? _late : _oversized)++;
    const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // One non-blocking write: the few bytes fit the socket's buffer; a peer that does not
    // read is not waited for.
    if (c.handshakeDone) SSL_write(c.ssl, answer.data(), static_cast<int>(answer.size()));
    close(c);
    // What a flood of headers made the allocator keep goes back to the system.
    if (Clock::now() - _lastTrim > std::chrono::milliseconds(200)) {
        _lastTrim = Clock::now();
        ::malloc_trim(0);
    }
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
    char chunk[4096];
    for (;;) {
        ERR_clear_error();
        const int n = SSL_read(c.ssl, chunk, sizeof chunk);
        if (n <= 0) {
            const int e = SSL_get_error(c.ssl, n);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
                c.wantWrite = e == SSL_ERROR_WANT_WRITE;
                break;
            }
            close(c);
            return false;
        }
        c.buffer.append(chunk, static_cast<std::size_t>(n));
        if (headEnd(c.buffer) != std::string::npos || c.buffer.size() > _limits.maxHeadBytes) break;
    }
    const std::size_t end = headEnd(c.buffer);
    if ((end == std::string::npos && c.buffer.size() > _limits.maxHeadBytes) ||
        (end != std::string::npos && end > _limits.maxHeadBytes)) {
        refuse(c, 431, "Request Header Fields Too Large");
        return false;
    }
    if (end == std::string::npos) return true;
    // The request line, the header lines, the empty line.
    const std::size_t lines = static_cast<std::size_t>(std::count(c.buffer.begin(), c.buffer.begin() + end, '\n'));
    if (lines > _limits.maxHeaderCount + 2) {
        refuse(c, 431, "Request Header Fields Too Large");
        return false;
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
        auto next = Clock::now() + std::chrono::seconds(1);
        for (const Connection& c : waiting) {
            // Bytes already in hand (a request sent right behind the last one): no waiting.
            if (hasBytesInHand(c)) next = Clock::now();
            fds.push_back({c.fd, static_cast<short>(c.wantWrite ? POLLOUT : POLLIN), 0});
            next = std::min(next, c.idleUntil.time_since_epoch().count() ? std::min(c.idleUntil, c.deadline) : c.deadline);
        }
        ::poll(fds.data(), fds.size(), next <= Clock::now() ? 0 : millisUntil(next) + 1);
        if (_stopping) break;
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
                c.ssl = SSL_new(_ctx);
                if (!c.ssl || SSL_set_fd(c.ssl, fd) != 1) {
                    close(c);
                    continue;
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
        GuardedStream stream(c.fd, c.ssl, c.buffer, Clock::now() + _limits.bodyDeadline, _limits.ioTimeout);
        const bool last = ++c.served >= _limits.keepAliveRequests;
        closed = false;
        ok = process_request(stream, last, closed, [](httplib::Request&) {});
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

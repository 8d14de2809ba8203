#pragma once
// A connection of our own to a stand-in on loopback (TLS or plain), written to byte by byte
// as a hostile client would, and read with a bound on the time that holds whatever arrives:
// reads never block past it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace qv::testkit {

class RawClient {
public:
    using Clock = std::chrono::steady_clock;

    // receiveBuffer: the socket's receive buffer in bytes (0: the system's), set before the
    // connection so that its window is no larger.
    explicit RawClient(int port, bool tls = true, int receiveBuffer = 0) {
        static SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        _connected = Clock::now();
        if (::connect(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        if (!tls) {
            _open = true;
            return;
        }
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
    // What the system made of the receive buffer asked for (the most its queue holds).
    int receiveBuffer() const {
        int bytes = 0;
        socklen_t length = sizeof bytes;
        ::getsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &bytes, &length);
        return bytes;
    }
    // When the connection was made.
    Clock::time_point connected() const { return _connected; }
    // When answer() first got a byte.
    Clock::time_point firstByte() const { return _firstByte; }

    bool send(const std::string& bytes) {
        if (!_open) return false;
        if (_ssl) {
            _open = SSL_write(_ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
        } else {
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::send(_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            _open = done == bytes.size();
        }
        return _open;
    }
    // Bytes written to the socket itself, past the TLS layer (a record's header without
    // its record, say); the TLS connection is of no further use for sending.
    bool sendRaw(const std::string& bytes) {
        if (_fd < 0) return false;
        return ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Ends what this side sends (a TLS close_notify, then the socket's own end); what the
    // server answers can still be read.
    void endSending() {
        if (_ssl) SSL_shutdown(_ssl);
        if (_fd >= 0) ::shutdown(_fd, SHUT_WR);
    }
    // Ends the socket's sending without a TLS close_notify first, as a client that breaks
    // off does; what the server answers can still be read.
    void cutSending() {
        if (_fd >= 0) ::shutdown(_fd, SHUT_WR);
    }
    // Ends the connection with a reset (no TLS close_notify, no FIN).
    void reset() {
        const linger now{1, 0};
        ::setsockopt(_fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        if (_ssl) SSL_free(_ssl);
        _ssl = nullptr;
        ::close(_fd);
        _fd = -1;
        _open = false;
    }
    // Whether an answer (or the close) has come and waits to be read.
    bool readable() const {
        if (_ssl && SSL_pending(_ssl) > 0) return true;
        pollfd p{_fd, POLLIN, 0};
        return _fd >= 0 && ::poll(&p, 1, 0) > 0;
    }
    // What the server answers within the time, up to its closing the connection. Each read
    // waits at most 50 ms (a TLS record that is not application data, such as a session
    // ticket, must not leave it blocked until the server's next bytes).
    std::string answer(int millis, std::size_t most = std::string::npos) {
        const timeval wait{0, 50000};
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string text;
        const auto end = Clock::now() + std::chrono::milliseconds(millis);
        while (Clock::now() < end && text.size() < most) {
            char buffer[4096];
            int n = 0;
            if (_ssl) {
                n = SSL_read(_ssl, buffer, sizeof buffer);
                if (n <= 0) {
                    const int e = SSL_get_error(_ssl, n);
                    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) continue;
                    break;
                }
            } else {
                n = static_cast<int>(::recv(_fd, buffer, sizeof buffer, 0));
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
                if (n <= 0) break;
            }
            if (text.empty()) _firstByte = Clock::now();
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    int _fd = -1;
    SSL* _ssl = nullptr;
    bool _open = false;
    Clock::time_point _connected, _firstByte;
};

}  // namespace qv::testkit

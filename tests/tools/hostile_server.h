#pragma once
// A peer of the tests' own that answers every request in one hostile way: a reply that
// never ends, one that trickles a few bytes a second, or a fixed body (a huge list, a
// nesting a million deep). HTTPS on loopback with the stand-in tests' certificate, so the
// cloud client's https:// addresses reach it. It counts the requests it took, the
// replies still being sent and the bytes it got rid of, to show what the client kept.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/standin_kit.h"

namespace qv::testkit {

class HostileServer {
public:
    enum class Mode { Endless, Trickle, Body };

    HostileServer() = default;
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;
    ~HostileServer() { stop(); }

    bool start() {
        const auto& certs = certificates();
        if (!certs.ok) return false;
        _server = std::make_unique<httplib::SSLServer>(certs.cert.c_str(), certs.key.c_str());
        if (!_server->is_valid()) return false;
        _server->set_write_timeout(30);
        auto answer = [this](const httplib::Request&, httplib::Response& res) { this->answer(res); };
        _server->Post(".*", answer);
        _server->Get(".*", answer);
        _port = _server->bind_to_any_port("127.0.0.1");
        if (_port <= 0) return false;
        _thread = std::thread([this] { _server->listen_after_bind(); });
        for (int i = 0; i < 500 && !_server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return _server->is_running();
    }

    void stop() {
        _stopping = true;
        if (_server) _server->stop();
        if (_thread.joinable()) _thread.join();
    }

    void setMode(Mode mode, std::string body = {}) {
        std::lock_guard<std::mutex> lock(_mutex);
        _mode = mode;
        _body = std::move(body);
    }

    int port() const { return _port; }
    std::string hostWithPort() const { return "127.0.0.1:" + std::to_string(_port); }
    std::string address() const { return "https://" + hostWithPort(); }
    int requests() const { return _requests.load(); }
    // Replies whose sending has not ended yet (the client still holds the connection).
    int open() const { return _open.load(); }
    long long bytesSent() const { return _bytes.load(); }

private:
    void answer(httplib::Response& res) {
        ++_requests;
        Mode mode;
        std::string body;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            mode = _mode;
            body = _body;
        }
        if (mode == Mode::Body) {
            _bytes += static_cast<long long>(body.size());
            res.set_content(body, "application/json");
            return;
        }
        ++_open;
        // The provider runs until a write fails (the client gave up) or the server stops.
        res.set_chunked_content_provider(
            "application/json",
            [this, mode](size_t, httplib::DataSink& sink) {
                if (_stopping) return false;
                if (mode == Mode::Endless) {
                    static const std::string chunk(64 * 1024, ' ');
                    if (!sink.write(chunk.data(), chunk.size())) return false;
                    _bytes += static_cast<long long>(chunk.size());
                    return true;
                }
                // Three bytes a second: a stream that never stands still long enough for
                // a low-speed limit, and never ends.
                for (int i = 0; i < 20 && !_stopping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (_stopping || !sink.write("   ", 3)) return false;
                _bytes += 3;
                return true;
            },
            [this](bool) { --_open; });
    }

    std::unique_ptr<httplib::SSLServer> _server;
    std::thread _thread;
    int _port = 0;
    std::atomic<bool> _stopping{false};
    std::mutex _mutex;
    Mode _mode = Mode::Body;
    std::string _body = "{}";
    std::atomic<int> _requests{0};
    std::atomic<int> _open{0};
    std::atomic<long long> _bytes{0};
};

}  // namespace qv::testkit

/*
 * Serves the update check's texts over loopback. Each GET passes through the guarded front into
 * one route, which records the path and then lets body() pick the text by the variant read under
 * Impl's mutex. The variant and the kept paths are shared with the workers and guarded by that
 * mutex. The bound port is set before serve() starts any thread, so address() reads it without the
 * lock. Recorded paths sit in one buffer as length-prefixed entries, trimmed from the front to a
 * byte budget and read back by requestedPaths().
 */
#include "tools/update_server.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "tools/guarded_server.h"

namespace qv::tools {

struct UpdateServer::Impl {
    UpdateVariant variant;
    int requestedPort;
    int boundPort = 0;
    std::unique_ptr<GuardedServer> server;
    mutable std::mutex mutex;
    // The paths asked for, oldest first from requestedStart, each after its length (four
    // bytes), in one buffer: an entry each on the heap, made by the workers between their
    // requests' short-lived blocks, would pin pages all over their heaps for as long as the
    // entries are kept.
    std::string requested;
    std::size_t requestedStart = 0;
    std::size_t requestedBytes = 0;  // counted as kRequestedPathBytes says
    bool keepRequested = false;

    // Each entry is charged sizeof(std::string) on top of its length, so even empty paths use up
    // the budget and the number of entries kept stays bounded.
    static std::size_t entryBytes(std::size_t length) { return length + sizeof(std::string); }
    // Copied out with memcpy because an entry's offset need not be aligned for a uint32_t.
    static std::uint32_t lengthAt(const std::string& buffer, std::size_t at) {
        std::uint32_t length = 0;
        std::memcpy(&length, buffer.data() + at, sizeof length);
        return length;
    }
    void noteRequested(const std::string& path) {
        if (!keepRequested) return;
        const auto length = static_cast<std::uint32_t>(path.size());
        requested.append(reinterpret_cast<const char*>(&length), sizeof length);
        requested.append(path);
        requestedBytes += entryBytes(length);
        // Drops the oldest entries until the count fits. A path that alone exceeds
        // kRequestedPathBytes is dropped too, leaving nothing after requestedStart.
        while (requestedBytes > kRequestedPathBytes) {
            const std::uint32_t oldest = lengthAt(requested, requestedStart);
            requestedBytes -= entryBytes(oldest);
            requestedStart += sizeof oldest + oldest;
        }
        // What was let go of at the front is reused once it is half the buffer.
        if (requestedStart > requested.size() / 2) {
            // Compacting only once the dead front passes half the buffer means each byte moved was
            // matched by at least as many dropped.
            requested.erase(0, requestedStart);
            requestedStart = 0;
        }
    }
};

UpdateServer::UpdateServer(UpdateVariant variant, int port) : _impl(std::make_unique<Impl>()) {
    _impl->variant = variant;
    _impl->requestedPort = port;
}

UpdateServer::~UpdateServer() { stop(); }

void UpdateServer::keepRequestedPaths(bool keep) {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    _impl->keepRequested = keep;
}

void UpdateServer::setVariant(UpdateVariant variant) {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    _impl->variant = variant;
}

std::string UpdateServer::body(const std::string& path, bool& found) const {
    // Copied under the lock so a concurrent setVariant cannot change the variant halfway through
    // building one answer; the rest runs unlocked.
    UpdateVariant variant;
    {
        std::lock_guard<std::mutex> lock(_impl->mutex);
        variant = _impl->variant;
    }
    // address() carries the bound port, so every link in the texts points back at this server.
    const std::string base = address() + "/3dapp/public/Quorvel/";
    found = true;
    if (path == kAppInfoPath) {
        std::string version = "1.4.0.1";
        if (variant == UpdateVariant::Equal) version = "1.4.0.0";
        if (variant == UpdateVariant::Older) version = "1.3.9.9";
        if (variant == UpdateVariant::TwoPartVersion) version = "1.5";
        std::string setup = "Setup=" + base + "QuorvelSetup-" + version + ".bin";
        if (variant == UpdateVariant::HttpsInstaller) setup = "Setup=https://127.0.0.1/QuorvelSetup-" + version + ".bin";
        if (variant == UpdateVariant::LongToken) setup = "Setup=" + base + std::string(600, 'x') + ".bin";
        const std::vector<std::string> tokens = {"[general]", "Version=" + version, setup,
                                                 "US.intro=" + base + "intro_us.txt",
                                                 "CN.intro=" + base + "intro_cn.txt"};
        // With "\r\n", Newer gives five lines, each ending in CR LF. OneCommaLine joins the tokens
        // with commas and still ends with CR LF. NoFinalLineBreak drops only the last break.
        const std::string separator = variant == UpdateVariant::OneCommaLine ? "," : "\r\n";
        std::string text;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            text += tokens[i];
            const bool last = i + 1 == tokens.size();
            if (!last) text += separator;
            if (last && variant != UpdateVariant::NoFinalLineBreak) text += "\r\n";
        }
        return text;
    }
    // Under MissingIntro, both intro paths fall through to the 404 below.
    if ((path == kIntroUsPath || path == kIntroCnPath) && variant != UpdateVariant::MissingIntro) {
        if (path == kIntroUsPath) {
            return "Quorvel update\r\nVersion 1.4.0.1\r\n- Faster slicing\r\n- Fixed printing of small letters";
        }
        return "Quorvel \xE6\x9B\xB4\xE6\x96\xB0\r\n\xE7\x89\x88\xE6\x9C\xAC 1.4.0.1\r\n- \xE6\x9B\xB4\xE5\xBF\xAB"
               "\r\n- \xE4\xBF\xAE\xE5\xA4\x8D";
    }
    found = false;
    return {};
}

bool UpdateServer::start() {
    // A second start while serving does nothing and reports success.
    if (_impl->server) return true;
    // The same front as the cloud service's (tools/guarded_server.h). The requests are GETs
    // of a few small texts: a few workers serve them.
    GuardLimits limits;
    limits.workers = 8;
    auto server = std::make_unique<GuardedServer>(limits);
    Impl* impl = _impl.get();
    server->route("GET", "*", [this, impl](const FrontRequest& req, FrontAnswer& res) {
        {
            std::lock_guard<std::mutex> lock(impl->mutex);
            impl->noteRequested(req.path);
        }
        bool found = false;
        // The lock scope above must close first: body() takes the same non-recursive mutex and
        // would deadlock.
        const std::string text = body(req.path, found);
        if (!found) {
            res.status = 404;
            return;
        }
        res.setContent(text, "text/plain");
    });
    // The answers name the server's own address: its port is known before any thread
    // that answers starts.
    const int bound = server->bindPort("127.0.0.1", std::max(0, impl->requestedPort));
    // On failure _impl->server stays null, so start() can be called again.
    if (bound <= 0) return false;
    impl->boundPort = bound;
    if (!server->serve()) {
        // Cleared so that port() and address() do not name a port that nothing serves.
        impl->boundPort = 0;
        return false;
    }
    impl->server = std::move(server);
    return true;
}

void UpdateServer::stop() {
    if (!_impl->server) return;
    _impl->server->stopServing();
    _impl->server.reset();
}

int UpdateServer::port() const { return _impl->boundPort; }
std::string UpdateServer::address() const { return "http://127.0.0.1:" + std::to_string(_impl->boundPort); }

std::vector<std::string> UpdateServer::requestedPaths() const {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    std::vector<std::string> paths;
    const std::string& buffer = _impl->requested;
    // Each entry is a four-byte length followed by that many bytes, walked from requestedStart to
    // the buffer's end.
    for (std::size_t at = _impl->requestedStart; at < buffer.size();) {
        const std::uint32_t length = Impl::lengthAt(buffer, at);
        at += sizeof length;
        paths.emplace_back(buffer, at, length);
        at += length;
    }
    return paths;
}

}  // namespace qv::tools

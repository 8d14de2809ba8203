// The stand-in as a person runs it (qvcloud, a process of its own) beside hostile clients
// of every kind at once, with logins timed all the while: heads a byte at a time, uploads
// of 500 MB just above the minimum rate, TLS records cut after their header, chunked bodies
// a byte a second, job lists of several MB never read, 300 MB bodies to the login and to
// paths without a route, GETs with a login in their body, and on the update port heads a
// byte at a time and 300 MB bodies. Every login is answered, and each kind gets the answer
// the front promises. Then the service's peak memory (its VmHWM) while large bodies go to
// routed and unrouted paths on both ports stays near where it was. Started with a limit of
// 64 descriptors, it meets idle connections by the hundred without running out; the
// memory floods of connections take goes back once they end; and its threads that served
// give way to fresh ones once it is quiet.
//
// The default run is small (a dozen clients of each kind, a few seconds). QV_FRONT_LOAD=full
// runs 300 clients of each kind, each kind alone and all at once, with 300 MB bodies, and
// prints the logins' p50/p99/max and the memory (meant for the Release build).

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"
#include "raw_client.h"
#include "testkit/sanitizer_build.h"
#include "testkit/temp_dir.h"
#include "standin_kit.h"
#include "tools/cloud_service.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;
using testkit::RawClient;

bool fullRun() {
    const char* v = std::getenv("QV_FRONT_LOAD");
    return v && std::string(v) == "full";
}

std::string loginBody() { return R"({"UserID":"ann@shop.test","Password":"secret12"})"; }

// One login on a connection of its own, verifying the certificate (libcurl: it waits with
// poll, so the hundreds of descriptors of this process are no matter); its status, body
// and session cookie.
struct LoginReply {
    long status = 0;
    std::string body, cookie;
};

LoginReply logIn(int port, const std::string& cert) {
    LoginReply out;
    CURL* easy = curl_easy_init();
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/user/login", body = loginBody();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, cert.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &out.body);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* text) {
        static_cast<std::string*>(text)->append(data, size * n);
        return size * n;
    });
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &out.cookie);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t n, void* cookie) {
        const std::string line(data, size * n);
        if (line.rfind("Set-Cookie: ", 0) == 0) *static_cast<std::string*>(cookie) = line.substr(12, line.find(';') - 12);
        return size * n;
    });
    if (curl_easy_perform(easy) == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &out.status);
    curl_easy_cleanup(easy);
    return out;
}

std::string sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        static const char* hex = "0123456789abcdef";
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// qvcloud in a process of its own, on free ports, its state a seed account whose printer
// holds `jobs` pending jobs (a job list of about 160 bytes a job); with a descriptor limit
// (fileLimit > 0) or a limit of processes and threads (processLimit > 0), set in the child
// itself before qvcloud starts. The system does not hold root to a process limit: a test
// run as root runs a limited qvcloud as the user nobody, in a state folder of its own.
class Service {
public:
    ~Service() {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
        if (_out >= 0) ::close(_out);
    }
    bool start(int jobs, std::string& error, rlim_t fileLimit = 0, rlim_t processLimit = 0) {
        std::string state = R"({"Clock":0,"NextJob":1000000,"Accounts":[{"UserID":"ann@shop.test","NickName":"Ann",)"
                            R"("Salt":"00","Hash":")" + sha256Hex("00secret12") +
                            R"("}],"Printers":[{"Code":"QV0001","Name":"Front","Type":"QUORVEL1","Owner":"ann@shop.test",)"
                            R"("Offline":false,"JobErrorCode":0,"Jobs":[)";
        for (int i = 0; i < jobs; ++i) {
            state += (i ? "," : "") + std::string(R"({"JobID":"J)") + std::to_string(1000 + i) + R"(","Name":"job-)" +
                     std::to_string(1000 + i) + R"(.gx","Status":"pending","CreateTime":"2026-12-01 09:00:00",)"
                     R"("Estimate":30,"LengthRight":2.5,"LengthLeft":0,"Started":0,"PausedAt":-1,"PausedTotal":0})";
        }
        dir.write("state.json", state + "]}]}");
        const char* program = QV_BINARY_DIR "/tools/qvcloud";
        if (processLimit > 0) {
            // Its certificate made here: under the limit, the service could not start openssl.
            std::string why;
            if (!tools::generateLoopbackCertificate(dir.path(), &why)) {
                error = "cannot make a certificate: " + why;
                return false;
            }
        }
        if (fileLimit > 0 || processLimit > 0 ? !startLimited(program, fileLimit, processLimit)
                          : !process.start(program, {"--state-dir", dir.path(), "--port", "0", "--update-port", "0",
                                                     "--clock-factor", "0"})) {
            error = std::string("cannot start ") + program;
            return false;
        }
        std::string out;
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < end && out.find("update server: ") == std::string::npos) {
            if (!read(out, 5) && ended()) break;
        }
        const auto cloudAt = out.find("https://127.0.0.1:"), updateAt = out.find("http://127.0.0.1:");
        if (cloudAt == std::string::npos || updateAt == std::string::npos) {
            error = "qvcloud said: " + out;
            said = out;
            return false;
        }
        cloud = std::atoi(out.c_str() + cloudAt + 18);
        update = std::atoi(out.c_str() + updateAt + 17);
        cert = dir.file("cert.pem");
        return true;
    }
    pid_t pid() const { return _pid > 0 ? _pid : process.pid(); }
    // Whether the service started with a limit has ended; its exit status is then in exitStatus.
    bool ended() {
        int status = 0;
        if (_pid <= 0 || ::waitpid(_pid, &status, WNOHANG) != _pid) return false;
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        _pid = 0;  // reaped: neither killed nor waited for again
        return true;
    }
    // What the service wrote (standard output and error) since the last call, waiting up to
    // `waits` times 100 ms for something.
    bool read(std::string& out, int waits = 10) {
        if (_pid <= 0) return process.read(out, waits);
        pollfd p{_out, POLLIN, 0};
        if (::poll(&p, 1, waits * 100) <= 0) return false;
        char buffer[65536];
        const ssize_t n = ::read(_out, buffer, sizeof buffer);
        if (n <= 0) return false;
        out.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    // A line of /proc/<pid>/status as a number (kB for the memory lines), -1 without it.
    long status(const std::string& name) const {
        std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
        }
        return -1;
    }
    // The most memory the process has held (kB).
    long peakKiB() const { return status("VmHWM"); }
    // The processor time the process has used, in seconds.
    double cpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long long user = 0, system = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) user = std::stoll(field);
            if (i == 15) system = std::stoll(field);
        }
        return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    // The process's open descriptors, and how many of them are the null device.
    std::pair<int, int> descriptors() const {
        int all = 0, null = 0;
        std::error_code ec;
        for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid()) + "/fd", ec), end; !ec && it != end;
             it.increment(ec)) {
            ++all;
            if (std::filesystem::read_symlink(it->path(), ec) == "/dev/null") ++null;
        }
        return {all, null};
    }
    // A session of the seed account.
    std::string session() const { return logIn(cloud, cert).cookie; }

    testkit::TempDir dir;
    ChildProcess process;
    int cloud = 0, update = 0;
    std::string cert;
    std::string said;     // what a service that did not start said
    int exitStatus = -1;  // that of a service that ended (see ended())

private:
    // The child limits its own descriptors, then becomes qvcloud; its output comes through
    // a pipe, its standard input is a file of the temporary folder (not the null device,
    // so that the service's spare descriptor is the only null device it holds).
    bool startLimited(const char* program, rlim_t fileLimit, rlim_t processLimit) {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) return false;
        dir.write("stdin", "");
        const std::string input = dir.file("stdin"), stateDir = dir.path();
        const char* argv[] = {program, "--state-dir", stateDir.c_str(), "--port", "0", "--update-port", "0",
                              "--clock-factor", "0", nullptr};
        constexpr uid_t kNobody = 65534;
        const bool asNobody = processLimit > 0 && ::geteuid() == 0;
        std::string copy;
        if (asNobody) {
            // A copy of the program in the state folder: the build folder may be closed to nobody.
            copy = dir.file("qvcloud");
            std::error_code ec;
            if (!std::filesystem::copy_file(program, copy, ec)) return false;
            argv[0] = copy.c_str();
            for (const auto& entry : std::filesystem::recursive_directory_iterator(stateDir)) {
                if (::chown(entry.path().c_str(), kNobody, kNobody) != 0) return false;
            }
            if (::chown(stateDir.c_str(), kNobody, kNobody) != 0) return false;
        }
        _pid = ::fork();
        if (_pid == 0) {
            // Only calls that are safe after a fork, up to the exec.
            const rlimit files{fileLimit, fileLimit}, processes{processLimit, processLimit};
            const int in = ::open(input.c_str(), O_RDONLY);
            if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(pipe[1], 1) < 0 || ::dup2(pipe[1], 2) < 0 ||
                (fileLimit > 0 && ::setrlimit(RLIMIT_NOFILE, &files) != 0) ||
                (processLimit > 0 && ::setrlimit(RLIMIT_NPROC, &processes) != 0) ||
                (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))) {
                ::_exit(127);
            }
            ::execv(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::close(pipe[1]);
        _out = pipe[0];
        return _pid > 0;
    }

    pid_t _pid = -1;
    int _out = -1;
};

enum class Kind {
    SlowHead, SlowUpload, CutRecord, SlowChunks, NeverRead, BigUnrouted, BigLogin, GetWithBody, UpdateSlowHead, UpdateBigBody
};

struct KindInfo {
    Kind kind;
    const char* name;
    int expected;  // the answer the front gives this kind (0: none awaited)
};

const KindInfo kKinds[] = {
    {Kind::SlowHead, "heads a byte every 250 ms", 408},
    {Kind::SlowUpload, "uploads of 500 MB at 17 KiB/s", 0},
    {Kind::CutRecord, "a TLS record cut after its header", 0},
    {Kind::SlowChunks, "chunked logins a byte a second", 408},
    {Kind::NeverRead, "job lists never read", 0},
    {Kind::BigUnrouted, "300 MB bodies to a path without a route", 404},
    {Kind::BigLogin, "300 MB bodies to the login", 400},
    {Kind::GetWithBody, "GETs with a login in their body", 400},
    {Kind::UpdateSlowHead, "update port: heads a byte every 250 ms", 408},
    {Kind::UpdateBigBody, "update port: 300 MB bodies", 404},
};

constexpr std::size_t kBigBody = std::size_t{300} << 20;

// One hostile client, driven without blocking by the crowd's loop. When the service ends
// its connection it connects again a second later, with the same intent.
class Hostile {
public:
    Hostile(Kind kind, const Service& service, const std::string& session, SSL_CTX* ctx)
        : _kind(kind), _ctx(ctx), _session(session) {
        _update = kind == Kind::UpdateSlowHead || kind == Kind::UpdateBigBody;
        _port = _update ? service.update : service.cloud;
        _reads = kind != Kind::CutRecord && kind != Kind::NeverRead;
    }
    ~Hostile() { reset({}); }
    Hostile(const Hostile&) = delete;
    Hostile& operator=(const Hostile&) = delete;

    Kind kind() const { return _kind; }
    const std::map<int, int>& answers() const { return _answers; }

    short events() const {
        if (_fd < 0) return 0;
        if (_state == State::Connecting) return POLLOUT;
        if (_state == State::Handshake) return _wantWrite ? POLLOUT : POLLIN;
        return static_cast<short>((_outAt < _out.size() ? POLLOUT : 0) | (_reads ? POLLIN : POLLRDHUP));
    }
    int fd() const { return _fd; }
    Clock::time_point due() const { return _next; }

    void step(short revents, Clock::time_point now) {
        if (_fd < 0) {
            if (now >= _next) connect(now);
            return;
        }
        if (revents & (POLLERR | POLLNVAL)) return reset(now);
        if (_state == State::Connecting) {
            if (!(revents & (POLLOUT | POLLHUP))) return;
            int error = 0;
            socklen_t len = sizeof error;
            ::getsockopt(_fd, SOL_SOCKET, SO_ERROR, &error, &len);
            if (error) return reset(now);
            if (_update) return begin(now);
            _ssl = SSL_new(_ctx);
            SSL_set_fd(_ssl, _fd);
            SSL_set_connect_state(_ssl);
            _state = State::Handshake;
        }
        if (_state == State::Handshake) {
            const int r = SSL_do_handshake(_ssl);
            if (r != 1) {
                const int e = SSL_get_error(_ssl, r);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return reset(now);
                _wantWrite = e == SSL_ERROR_WANT_WRITE;
                return;
            }
            return begin(now);
        }
        if (!_reads && (revents & (POLLRDHUP | POLLHUP))) return reset(now);
        if (_reads && (revents & (POLLIN | POLLHUP)) && !drain()) return reset(now);
        if (now >= _next) script(now);
        if (!flush()) return reset(now);
    }

private:
    enum class State { Connecting, Handshake, On };

    void connect(Clock::time_point now) {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(_port));
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (_fd < 0 || (::connect(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)) {
            return reset(now);
        }
        _state = State::Connecting;
    }

    void reset(Clock::time_point now) {
        if (_ssl) SSL_free(_ssl);
        if (_fd >= 0) ::close(_fd);
        _ssl = nullptr;
        _fd = -1;
        _out.clear();
        _outAt = _sent = 0;
        _seen.clear();
        _next = now + std::chrono::seconds(1);
    }

    void begin(Clock::time_point now) {
        _state = State::On;
        _next = now;
        _began = now;
        _queued = 0;
        _step = 0;
        const std::string login = loginBody();
        switch (_kind) {
            case Kind::SlowHead: _out = "POST /user/login HTTP/1.1\r\nHost: a\r\nX-Slow: "; break;
            case Kind::UpdateSlowHead: _out = "GET / HTTP/1.1\r\nHost: a\r\nX-Slow: "; break;
            case Kind::SlowUpload:
                _out = "POST /job/create4gcode HTTP/1.1\r\nHost: a\r\nContent-Type: multipart/form-data; boundary=qvb\r\n"
                       "Content-Length: 524288000\r\n\r\n--qvb\r\n";
                break;
            case Kind::CutRecord:
                _out = "POST /user/login HTTP/1.1\r\nHost: a\r\nContent-Length: 200000\r\n\r\n" + std::string(65536, ' ');
                break;
            case Kind::SlowChunks: _out = "POST /user/login HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"; break;
            case Kind::NeverRead: {
                const std::string body = R"({"Cmd":"GetJobList","Parameters":{"RegistrationCode":"QV0001"}})";
                _out = "POST /job/command HTTP/1.1\r\nHost: a\r\nCookie: " + _session +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
                break;
            }
            case Kind::BigUnrouted:
            case Kind::UpdateBigBody:
                _out = "POST /nothing HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(kBigBody) + "\r\n\r\n";
                break;
            case Kind::BigLogin:
                _out = "POST /user/login HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(kBigBody) + "\r\n\r\n";
                break;
            case Kind::GetWithBody: {
                const std::string inner = "POST /user/login HTTP/1.1\r\nHost: a\r\nContent-Length: " +
                                          std::to_string(login.size()) + "\r\n\r\n" + login;
                _out = "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(inner.size()) + "\r\n\r\n" + inner;
                break;
            }
        }
        _next = now + std::chrono::milliseconds(_kind == Kind::SlowUpload ? 100 : 250);
    }

    // What the kind sends next, when it is due.
    void script(Clock::time_point now) {
        static const std::string chunkStream = "1\r\nx\r\n";
        switch (_kind) {
            case Kind::SlowHead:
            case Kind::UpdateSlowHead:
                _out += "a";
                _next = now + std::chrono::milliseconds(250);
                break;
            case Kind::SlowUpload: {
                // 17 KiB a second on average since the head, in tenths of a second.
                const auto due = static_cast<std::size_t>(
                    std::chrono::duration<double>(now - _began).count() * 17 * 1024);
                if (due > _queued) _out += std::string(due - _queued, 'u');
                _queued = std::max(_queued, due);
                _next = now + std::chrono::milliseconds(100);
                break;
            }
            case Kind::SlowChunks:
                _out += chunkStream[_step++ % chunkStream.size()];
                _next = now + std::chrono::seconds(1);
                break;
            case Kind::BigUnrouted:
            case Kind::UpdateBigBody:
            case Kind::BigLogin:
                if (_outAt == _out.size() && _sent < kBigBody) {
                    _out.assign(256 * 1024, 'b');
                    _outAt = 0;
                }
                _next = now;
                break;
            case Kind::CutRecord:
                // The body's first 64 KiB out, then the header of a 16 KiB record, and no more.
                if (_outAt < _out.size()) {
                    _next = now + std::chrono::milliseconds(50);
                    break;
                }
                (void)!::send(_fd, "\x17\x03\x03\x40\x00", 5, MSG_NOSIGNAL);
                _next = now + std::chrono::hours(1);
                break;
            default: _next = now + std::chrono::hours(1); break;
        }
    }

    bool flush() {
        while (_outAt < _out.size()) {
            const std::size_t n = std::min<std::size_t>(_out.size() - _outAt, 256 * 1024);
            if (_ssl) {
                const int r = SSL_write(_ssl, _out.data() + _outAt, static_cast<int>(n));
                if (r <= 0) {
                    const int e = SSL_get_error(_ssl, r);
                    return e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ;
                }
                _outAt += static_cast<std::size_t>(r);
                _sent += static_cast<std::size_t>(r);
            } else {
                const ssize_t r = ::send(_fd, _out.data() + _outAt, n, MSG_NOSIGNAL);
                if (r < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
                _outAt += static_cast<std::size_t>(r);
                _sent += static_cast<std::size_t>(r);
            }
        }
        if (_outAt > (1 << 20)) {
            _out.erase(0, _outAt);
            _outAt = 0;
        }
        return true;
    }

    // Reads what came; false once the service has closed the connection.
    bool drain() {
        char buffer[16384];
        for (;;) {
            int n = 0;
            if (_ssl) {
                n = SSL_read(_ssl, buffer, sizeof buffer);
                if (n <= 0) {
                    const int e = SSL_get_error(_ssl, n);
                    return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
                }
            } else {
                n = static_cast<int>(::recv(_fd, buffer, sizeof buffer, 0));
                if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
                if (n == 0) return false;
            }
            if (_seen.size() < 12) {
                _seen.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), 12 - _seen.size()));
                if (_seen.size() == 12 && _seen.rfind("HTTP/1.1 ", 0) == 0) ++_answers[std::atoi(_seen.c_str() + 9)];
            }
        }
    }

    Kind _kind;
    SSL_CTX* _ctx;
    std::string _session;
    bool _update = false, _reads = true, _wantWrite = false;
    int _port = 0, _fd = -1;
    SSL* _ssl = nullptr;
    State _state = State::Connecting;
    std::string _out, _seen;
    std::size_t _outAt = 0, _sent = 0, _queued = 0;
    int _step = 0;
    Clock::time_point _next{}, _began{};
    std::map<int, int> _answers;
};

// Hostile clients, each kind driven by a thread of its own with poll.
class Crowd {
public:
    Crowd(const Service& service, const std::vector<std::pair<Kind, int>>& kinds) {
        _ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_mode(_ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        const std::string session = service.session();
        for (const auto& [kind, count] : kinds) {
            auto& group = _groups.emplace_back();
            for (int i = 0; i < count; ++i) group.push_back(std::make_unique<Hostile>(kind, service, session, _ctx));
        }
        for (auto& group : _groups) _threads.emplace_back([this, &group] { run(group); });
    }
    ~Crowd() {
        stop();
        SSL_CTX_free(_ctx);
    }
    void stop() {
        _stop = true;
        for (auto& t : _threads) {
            if (t.joinable()) t.join();
        }
    }
    // The answers each kind got, summed over its clients (after stop).
    std::map<int, int> answers(Kind kind) const {
        std::map<int, int> out;
        for (const auto& group : _groups) {
            for (const auto& c : group) {
                if (c->kind() != kind) continue;
                for (const auto& [status, n] : c->answers()) out[status] += n;
            }
        }
        return out;
    }

private:
    using Group = std::vector<std::unique_ptr<Hostile>>;

    void run(Group& group) {
        std::vector<pollfd> fds;
        std::vector<short> revents(group.size());
        std::vector<std::size_t> owners;
        while (!_stop) {
            fds.clear();
            owners.clear();
            auto due = Clock::now() + std::chrono::milliseconds(50);
            for (std::size_t i = 0; i < group.size(); ++i) {
                due = std::min(due, group[i]->due());
                if (group[i]->events() == 0) continue;
                fds.push_back({group[i]->fd(), group[i]->events(), 0});
                owners.push_back(i);
            }
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(wait, 0, 50)));
            std::fill(revents.begin(), revents.end(), 0);
            for (std::size_t i = 0; i < fds.size(); ++i) revents[owners[i]] = fds[i].revents;
            const auto now = Clock::now();
            for (std::size_t i = 0; i < group.size(); ++i) {
                if (revents[i] || now >= group[i]->due()) group[i]->step(revents[i], now);
            }
        }
    }

    SSL_CTX* _ctx = nullptr;
    std::deque<Group> _groups;
    std::vector<std::thread> _threads;
    std::atomic<bool> _stop{false};
};

struct Logins {
    std::vector<double> ms;
    int failed = 0;
    double at(double q) const {
        if (ms.empty()) return 0;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * static_cast<double>(sorted.size())))];
    }
};

// Logins one after another, each on a connection of its own, for the seconds given.
Logins timeLogins(const Service& service, double seconds) {
    Logins out;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        const auto start = Clock::now();
        const LoginReply r = logIn(service.cloud, service.cert);
        out.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (r.status != 200 || r.body.find("\"ErrorCode\":200") == std::string::npos) {
            ++out.failed;
            std::printf("| a login failed: HTTP %ld %s |\n", r.status, r.body.substr(0, 60).c_str());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return out;
}

class FrontLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        // Hundreds of clients each need a descriptor of this process.
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
#ifdef QV_TEST_ASAN
        // The service's own sanitizer keeps freed blocks (a TLS record's buffer at every
        // read) in a quarantine of 256 MB, which would count as the service's memory here.
        const char* options = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":quarantine_size_mb=8").c_str(), 1);
#endif
    }
};

TEST_F(FrontLoadTest, LoginsAreAnsweredBesideHostileClientsOfEveryKind) {
    const bool full = fullRun();
    const int perKind = full ? 300 : 12;
    Service service;
    std::string error;
    ASSERT_TRUE(service.start(full ? 41000 : 12000, error)) << error;

    struct Run {
        std::string name;
        std::vector<std::pair<Kind, int>> kinds;
    };
    std::vector<Run> runs;
    if (full) {
        for (const auto& k : kKinds) runs.push_back({k.name, {{k.kind, perKind}}});
    }
    Run all{"all kinds at once", {}};
    for (const auto& k : kKinds) all.kinds.emplace_back(k.kind, perKind);
    runs.push_back(all);

    std::printf("| %d clients of | logins | p50 ms | p99 ms | max ms | failed | service peak MB |\n", perKind);
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        Crowd crowd(service, run.kinds);
        const auto crowdStart = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(full ? 5 : 1));  // all connected and under way
        const Logins logins = timeLogins(service, full ? 30 : 7);
        // Long enough for the answers the kinds wait for (the 5 s deadlines) several times
        // over, however slowly a busy machine connected them.
        std::this_thread::sleep_until(crowdStart + std::chrono::seconds(20));
        crowd.stop();
        std::printf("| %s | %zu | %.0f | %.0f | %.0f | %d | %.0f |\n", run.name.c_str(), logins.ms.size(), logins.at(0.5),
                    logins.at(0.99), logins.at(1.0), logins.failed, service.peakKiB() / 1024.0);
        std::fflush(stdout);
        for (const auto& k : kKinds) {
            if (std::find_if(run.kinds.begin(), run.kinds.end(), [&](const auto& p) { return p.first == k.kind; }) ==
                run.kinds.end()) {
                continue;
            }
            std::string seen;
            for (const auto& [status, n] : crowd.answers(k.kind)) {
                seen += ' ';
                seen += std::to_string(status);
                seen += " x";
                seen += std::to_string(n);
            }
            std::printf("|   %s: answered%s |\n", k.name, seen.empty() ? " nothing" : seen.c_str());
            if (k.expected) {
                EXPECT_GT(crowd.answers(k.kind).count(k.expected), 0u) << k.name << ":" << seen;
            }
        }
        EXPECT_EQ(logins.failed, 0);
        EXPECT_GE(logins.ms.size(), 5u);
        EXPECT_LT(logins.at(1.0), 5000.0);
    }
}

// Large bodies to routed and unrouted paths of both ports, one after another: each is
// answered, and the service's peak memory stays near where it was before them.
TEST_F(FrontLoadTest, LargeBodiesLeaveThePeakMemoryWhereItWas) {
    const std::size_t size = fullRun() ? std::size_t{300} << 20 : std::size_t{100} << 20;
    Service service;
    std::string error;
    ASSERT_TRUE(service.start(0, error)) << error;
    const std::string session = service.session();
    ASSERT_FALSE(session.empty());
    const long before = service.peakKiB();
    const std::string multipartHead = "--qvb\r\nContent-Disposition: form-data; name=\"Cmd\"\r\n\r\n{}\r\n--qvb\r\n"
                                      "Content-Disposition: form-data; name=\"ModelData\"; filename=\"m.gzip\"\r\n"
                                      "Content-Type: application/octet-stream\r\n\r\n";
    const std::string multipartTail = "\r\n--qvb--\r\n";
    const struct {
        const char* what;
        bool update;
        std::string head;
        bool chunked, multipart;
        int status;
    } targets[] = {
        {"cloud: POST /user/login", false, "POST /user/login HTTP/1.1\r\n", false, false, 400},
        {"cloud: POST /user/login, chunked", false, "POST /user/login HTTP/1.1\r\n", true, false, 400},
        {"cloud: POST /job/create4gcode (taken into a file)", false,
         "POST /job/create4gcode HTTP/1.1\r\nCookie: " + session + "\r\nContent-Type: multipart/form-data; boundary=qvb\r\n",
         false, true, 400},
        {"cloud: POST /nothing", false, "POST /nothing HTTP/1.1\r\n", false, false, 404},
        {"cloud: PUT /user/login", false, "PUT /user/login HTTP/1.1\r\n", false, false, 404},
        {"update: POST /x", true, "POST /x HTTP/1.1\r\n", false, false, 404},
        {"update: POST /x, chunked", true, "POST /x HTTP/1.1\r\n", true, false, 404},
        {"update: GET with a body", true, "GET / HTTP/1.1\r\n", false, false, 400},
    };
    std::printf("| %zu MB body to | answer | service peak (VmHWM) MB |\n| before | | %.1f |\n", size >> 20, before / 1024.0);
    for (const auto& t : targets) {
        SCOPED_TRACE(t.what);
        RawClient c(t.update ? service.update : service.cloud, !t.update);
        ASSERT_TRUE(c.open());
        const std::size_t length = t.multipart ? multipartHead.size() + size + multipartTail.size() : size;
        const std::string framing = t.chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: " + std::to_string(length) + "\r\n";
        // One thread for the connection (a TLS connection is not to be written and read
        // at once): the body goes out until an answer comes or the service closes.
        c.answer(100);  // the TLS session tickets that follow the handshake
        bool sending = c.send(t.head + "Host: a\r\nConnection: close\r\n" + framing + "\r\n" + (t.multipart ? multipartHead : ""));
        const std::string block(1 << 20, 'z');
        const std::string chunk = "100000\r\n" + block + "\r\n";
        for (std::size_t sent = 0; sending && sent < size && !c.readable(); sent += block.size()) {
            sending = c.send(t.chunked ? chunk : block);
        }
        if (sending && !c.readable()) c.send(t.chunked ? "0\r\n\r\n" : t.multipart ? multipartTail : "");
        const std::string answer = c.answer(120000);
        const long peak = service.peakKiB();
        std::printf("| %s | %s | %.1f |\n", t.what, answer.substr(0, 12).c_str(), peak / 1024.0);
        std::fflush(stdout);
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + std::to_string(t.status));
        // Far less than one body: none of them was held in memory.
        EXPECT_LT(peak - before, static_cast<long>(size / 1024 / 3));
    }
}

// A plain connection that sends nothing (-1 when it could not be made).
int idleConnection(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// Started with a limit of 64 descriptors, the service meets 200 idle connections on each
// port: it answers 503 or closes what it has no room for before the process runs out, no
// loop spins, its spare descriptor stays, and logins work again once the connections are
// gone. What it refused is summed up on its standard error.
TEST_F(FrontLoadTest, OutOfDescriptorsNoLoopSpinsAndLoginsComeBack) {
    Service service;
    std::string error;
    ASSERT_TRUE(service.start(0, error, 64)) << error;
    const auto [openBefore, sparesBefore] = service.descriptors();
    EXPECT_GE(sparesBefore, 1) << "the service keeps a spare descriptor";
    const LoginReply first = logIn(service.cloud, service.cert);
    ASSERT_EQ(first.status, 200);

    std::vector<int> idle;
    for (const int port : {service.cloud, service.update}) {
        for (int i = 0; i < 200; ++i) idle.push_back(idleConnection(port));
    }
    const double cpuStart = service.cpuSeconds();
    const auto start = Clock::now();
    // While they are there: the most descriptors seen, the spares, a login's answer.
    int mostOpen = 0, fewestSpares = 1 << 20;
    while (Clock::now() - start < std::chrono::seconds(3)) {
        const auto [open, spares] = service.descriptors();
        mostOpen = std::max(mostOpen, open);
        fewestSpares = std::min(fewestSpares, spares);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double cores = (service.cpuSeconds() - cpuStart) / std::chrono::duration<double>(Clock::now() - start).count();
    const LoginReply during = logIn(service.cloud, service.cert);
    for (int fd : idle) {
        if (fd >= 0) ::close(fd);
    }
    const auto gone = Clock::now();
    LoginReply after;
    while (Clock::now() - gone < std::chrono::seconds(30) && after.status != 200) after = logIn(service.cloud, service.cert);
    const double back = std::chrono::duration<double>(Clock::now() - gone).count();
    const auto [openAfter, sparesAfter] = service.descriptors();
    std::string out;
    while (service.read(out, 2)) {
    }
    std::printf("| limit 64, 200 idle connections a port | service CPU %.2f cores | descriptors before %d, most %d, "
                "after %d | spares %d, fewest %d, after %d | login during: HTTP %ld | login after: HTTP %ld, %.1f s "
                "after the connections went |\n",
                cores, openBefore, mostOpen, openAfter, sparesBefore, fewestSpares, sparesAfter, during.status,
                after.status, back);
    std::printf("%s", out.c_str());
    EXPECT_LT(cores, 0.5);
    EXPECT_LT(mostOpen, 64);
    EXPECT_EQ(fewestSpares, sparesBefore);
    EXPECT_EQ(sparesAfter, sparesBefore);
    EXPECT_EQ(after.status, 200);
    EXPECT_NE(out.find("closed beyond the descriptor limit"), std::string::npos) << out;
    EXPECT_EQ(out.find("secret12"), std::string::npos) << "a password in the service's output";
}

// Under a descriptor limit that leaves its fronts room for next to no connection, the
// service says so and why on its standard error and ends, instead of announcing itself and
// turning every client away.
TEST_F(FrontLoadTest, ALimitTooLowToServeIsSaidAtStart) {
    Service service;
    std::string error;
    EXPECT_FALSE(service.start(0, error, 40)) << "it announced itself";
    EXPECT_NE(service.said.find("ulimit -n"), std::string::npos) << service.said;
    EXPECT_EQ(service.said.find("update server:"), std::string::npos) << service.said;
    for (int i = 0; i < 100 && service.exitStatus < 0; ++i) {
        if (!service.ended()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(service.exitStatus, 1);
}

// At the smallest descriptor limit under which the service starts, eight uploads at once
// are served however their connections and temporary files come: here seven are under way,
// each with its temporary file, when the eighth connects. One descriptor fewer, and it says
// at start that the limit is too low.
TEST_F(FrontLoadTest, AtTheSmallestDescriptorLimitThatStartsEightUploadsAtOnceAreServed) {
    const auto starts = [](rlim_t limit) {
        Service probe;
        std::string error;
        return probe.start(0, error, limit);
    };
    rlim_t refused = 40, started = 256;
    ASSERT_FALSE(starts(refused));
    ASSERT_TRUE(starts(started));
    while (started - refused > 1) {
        const rlim_t middle = (refused + started) / 2;
        (starts(middle) ? started : refused) = middle;
    }
    std::printf("| smallest descriptor limit that starts | %llu |\n", static_cast<unsigned long long>(started));
    {
        Service below;
        std::string error;
        EXPECT_FALSE(below.start(0, error, started - 1)) << "it announced itself";
        EXPECT_NE(below.said.find("ulimit -n"), std::string::npos) << below.said;
    }
    Service service;
    std::string error;
    ASSERT_TRUE(service.start(0, error, started)) << error;
    const std::string cookie = service.session();
    ASSERT_FALSE(cookie.empty());
    const std::string zipPath = service.dir.file("job.gzip");
    ASSERT_TRUE(testkit::writeZip(zipPath, {{"B.gx", testkit::packageBytes(200000)}}, false));
    const std::string zip = testkit::readFile(zipPath);
    std::filesystem::remove(zipPath);
    const std::string request = testkit::uploadRequest(cookie, zip);
    // The head and the start of the body: the front holds the body in a temporary file.
    const std::size_t begun = request.find("\r\n\r\n") + 4 + 1000;
    const int before = service.descriptors().first;
    std::vector<std::unique_ptr<RawClient>> uploads;
    for (int i = 0; i < 7; ++i) {
        uploads.push_back(std::make_unique<RawClient>(service.cloud, true));
        ASSERT_TRUE(uploads.back()->open() && uploads.back()->send(request.substr(0, begun))) << "upload " << i;
    }
    int held = 0;
    for (const auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end && held < before + 14;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        held = service.descriptors().first;
    }
    EXPECT_GE(held, before + 14) << "seven connections with their temporary files";
    uploads.push_back(std::make_unique<RawClient>(service.cloud, true));
    ASSERT_TRUE(uploads.back()->open() && uploads.back()->send(request)) << "the eighth upload";
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(uploads[i]->send(request.substr(begun))) << "upload " << i;
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        const std::string answer = uploads[i]->answer(30000);
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << "upload " << i << ": " << answer.substr(0, 300);
    }
}

// Under a limit of processes (ulimit -u) too low for the threads that serve, the service
// says so and why on its standard error and ends, instead of an abort without a word: a
// limit the cloud port's threads meet, and one only the update port's last thread meets.
TEST_F(FrontLoadTest, AProcessLimitTooLowForItsThreadsIsSaidAtStart) {
    for (const rlim_t limit : {4, 9}) {
        SCOPED_TRACE("ulimit -u " + std::to_string(limit));
        Service service;
        std::string error;
        EXPECT_FALSE(service.start(0, error, 0, limit)) << "it announced itself";
        EXPECT_NE(service.said.find("no thread to be had"), std::string::npos) << service.said;
        EXPECT_NE(service.said.find("ulimit -u"), std::string::npos) << service.said;
        for (int i = 0; i < 100 && service.exitStatus < 0; ++i) {
            if (!service.ended()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(service.exitStatus, 1);
    }
}

// Floods that take memory and go: clients that ask for a job list of 6.6 MB, read 1 KiB of
// it and reset the connection; then TLS handshakes begun and never finished (300 and 1,000
// of them with QV_FRONT_LOAD=full, 60 and 200 by default). The service's memory (VmRSS)
// before, at its peak and once it has settled: the peak stays within the front's memory
// limit beside the service's own state, and the memory goes back to within a tenth of
// where it was (under the sanitizer, whose allocator keeps what it freed, it is shown only).
TEST_F(FrontLoadTest, MemoryAFloodTookIsGivenBack) {
    const bool full = fullRun();
    Service service;
    std::string error;
    ASSERT_TRUE(service.start(41000, error)) << error;
    const std::string session = service.session();
    ASSERT_FALSE(session.empty());
    const std::string body = R"({"Cmd":"GetJobList","Parameters":{"RegistrationCode":"QV0001"}})";
    const std::string ask = "POST /job/command HTTP/1.1\r\nHost: a\r\nCookie: " + session +
                            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    {
        // One job list read whole: the list the service keeps is part of its state.
        RawClient c(service.cloud, true);
        ASSERT_TRUE(c.open() && c.send(ask));
        ASSERT_GT(c.answer(30000, 6000000).size(), 6000000u);
    }
    const auto resetPeak = [&] {
        std::ofstream clear("/proc/" + std::to_string(service.pid()) + "/clear_refs");
        clear << "5";
    };
    // Waits (20 s at most) for the memory to come back within a tenth of before; the last seen.
    const auto settle = [&](long before) {
        long rss = service.status("VmRSS");
        for (const auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end && rss > before * 11 / 10;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            rss = service.status("VmRSS");
        }
        return rss;
    };
    struct Flood {
        const char* what;
        long before = 0, peak = 0, after = 0;
    };
    std::vector<Flood> floods;

    {
        const int n = full ? 300 : 60;
        Flood f{full ? "300 job lists of 6.6 MB, 1 KiB read, reset" : "60 job lists of 6.6 MB, 1 KiB read, reset"};
        std::this_thread::sleep_for(std::chrono::seconds(1));
        f.before = settle(service.status("VmRSS"));
        resetPeak();
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < n; ++i) {
            clients.push_back(std::make_unique<RawClient>(service.cloud, true));
            if (clients.back()->open()) clients.back()->send(ask);
        }
        for (auto& c : clients) c->answer(10000, 1024);
        for (auto& c : clients) c->reset();
        f.peak = service.peakKiB();
        f.after = settle(f.before);
        floods.push_back(f);
    }
    {
        const int n = full ? 1000 : 200;
        Flood f{full ? "1,000 TLS handshakes never finished" : "200 TLS handshakes never finished"};
        f.before = settle(service.status("VmRSS"));
        resetPeak();
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        std::vector<std::pair<int, SSL*>> stalled;
        for (int i = 0; i < n; ++i) {
            const int fd = idleConnection(service.cloud);
            if (fd < 0) continue;
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            SSL* ssl = SSL_new(ctx);
            SSL_set_fd(ssl, fd);
            SSL_connect(ssl);  // the client's hello, and nothing after it
            stalled.emplace_back(fd, ssl);
        }
        // The service answers each hello and then waits: until its deadline closes them.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        f.peak = service.peakKiB();
        for (auto& [fd, ssl] : stalled) {
            SSL_free(ssl);
            ::close(fd);
        }
        SSL_CTX_free(ctx);
        f.after = settle(f.before);
        floods.push_back(f);
    }
    std::printf("| flood | before MB | peak MB | after MB |\n");
    for (const Flood& f : floods) {
        std::printf("| %s | %.1f | %.1f | %.1f |\n", f.what, f.before / 1024.0, f.peak / 1024.0, f.after / 1024.0);
#ifndef QV_TEST_ASAN
        SCOPED_TRACE(f.what);
        EXPECT_LE(f.peak, f.before + 256 * 1024);  // the front's memory limit
        EXPECT_LE(f.after, f.before * 11 / 10);
#endif
    }
    std::fflush(stdout);
}

// The program runs without the allocator's per-thread caches of small blocks, which no trim
// reaches: after a long mixed flood they and the pages they kept held the service some 7 %
// over a fresh one. The setting is read only at a start, so qvcloud starts itself again with
// it; a setting of the caller's own is kept beside it.
TEST_F(FrontLoadTest, TheProgramRunsWithoutPerThreadCaches) {
    // The process's environment as it started. The C library ends each setting it read with
    // a zero where it stood, so the settings are looked for one by one.
    const auto environment = [](pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
        std::vector<std::string> entries;
        for (std::string entry; std::getline(in, entry, '\0');) entries.push_back(entry);
        return entries;
    };
    const char* had = std::getenv("GLIBC_TUNABLES");
    const std::string before = had ? had : "";
    const struct {
        const char* callers;  // the caller's GLIBC_TUNABLES, null for none
        bool startedAgain;    // started as the second start is: it must not start again
        std::vector<std::string> settings;
    } cases[] = {
        {nullptr, false, {"GLIBC_TUNABLES=glibc.malloc.tcache_count=0"}},
        {"glibc.malloc.perturb=0", false, {"GLIBC_TUNABLES=glibc.malloc.perturb=0", "glibc.malloc.tcache_count=0"}},
        {"glibc.malloc.tcache_count=0", false, {"GLIBC_TUNABLES=glibc.malloc.tcache_count=0"}},
        // A system that dropped the setting on the way: it runs as it is.
        {nullptr, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.callers ? c.callers : "no setting") + (c.startedAgain ? ", started again" : ""));
        if (c.callers) ::setenv("GLIBC_TUNABLES", c.callers, 1);
        else ::unsetenv("GLIBC_TUNABLES");
        if (c.startedAgain) ::setenv("QVCLOUD_STARTED_AGAIN", "1", 1);
        Service service;
        std::string error;
        const bool started = service.start(0, error);
        ::unsetenv("QVCLOUD_STARTED_AGAIN");
        if (had) ::setenv("GLIBC_TUNABLES", before.c_str(), 1);
        else ::unsetenv("GLIBC_TUNABLES");
        ASSERT_TRUE(started) << error;
        const std::vector<std::string> entries = environment(service.pid());
        // The variable and the settings after its first, each its own entry now.
        std::vector<std::string> settings;
        for (const std::string& e : entries) {
            if (e.rfind("GLIBC_TUNABLES=", 0) == 0) settings.push_back(e);
            else if (!settings.empty() && e.rfind("glibc.", 0) == 0) settings.push_back(e);
            else if (!settings.empty()) break;
        }
        EXPECT_EQ(settings, c.settings);
        // It serves as ever.
        EXPECT_FALSE(service.session().empty());
    }
}

// What a thread keeps for itself (the allocator's cache of small blocks, the TLS library's
// state, the deep pages of its stack) outlasts no flood: once quiet, the service's loops and
// workers that served have given way to fresh threads, and it runs as many as at its start.
TEST_F(FrontLoadTest, ThreadsThatServedGiveWayToFreshOnesOnceQuiet) {
    Service service;
    std::string error;
    ASSERT_TRUE(service.start(0, error)) << error;
    // The ids of the service's threads of that name.
    const auto threads = [&](const std::string& name) {
        std::vector<std::string> ids;
        std::error_code ec;
        for (std::filesystem::directory_iterator it("/proc/" + std::to_string(service.pid()) + "/task", ec), end;
             !ec && it != end; it.increment(ec)) {
            std::ifstream comm(it->path() / "comm");
            std::string line;
            if (std::getline(comm, line) && line == name) ids.push_back(it->path().filename().string());
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    const auto loops = threads("front loop"), workers = threads("front worker");
    EXPECT_EQ(loops.size(), 5u) << "four on the service's port, one on the update port";
    EXPECT_EQ(workers.size(), 4u) << "two kept on each port";
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i) clients.emplace_back([&] { EXPECT_FALSE(service.session().empty()); });
    for (auto& c : clients) c.join();
    // Each served thread is replaced about 10 s after the last request.
    const auto changed = [](const std::vector<std::string>& now, const std::vector<std::string>& then) {
        std::vector<std::string> gone;
        std::set_difference(then.begin(), then.end(), now.begin(), now.end(), std::back_inserter(gone));
        return gone.size();
    };
    std::vector<std::string> loopsNow, workersNow;
    for (const auto end = Clock::now() + std::chrono::seconds(120); Clock::now() < end;) {
        loopsNow = threads("front loop");
        workersNow = threads("front worker");
        if (loopsNow.size() == loops.size() && workersNow.size() == workers.size() && changed(loopsNow, loops) > 0 &&
            changed(workersNow, workers) > 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(loopsNow.size(), loops.size());
    EXPECT_EQ(workersNow.size(), workers.size());
    EXPECT_GT(changed(loopsNow, loops), 0u) << "no loop that served went on in a fresh thread";
    EXPECT_GT(changed(workersNow, workers), 0u) << "no worker that served gave way to a fresh one";
    EXPECT_FALSE(service.session().empty());
}

}  // namespace
}  // namespace qv

// The stand-in cloud print service and update server as a program, for running the whole
// system on one machine:
//   qvcloud [--state-dir DIR] [--port 8443] [--update-port 8480] [--clock-factor 60]
// The state directory (default: $XDG_DATA_HOME/quorvel-standin, else
// ~/.local/share/quorvel-standin) holds the certificate (cert.pem, made with openssl on
// the first start), its key and the state file state.json with the backup of the state
// before the last change, state.json.bak; large uploads are held there in unnamed
// temporary files while they arrive. Both servers listen on 127.0.0.1 only, each behind
// the same front (tools/guarded_server.h), which reads every request whole before a
// worker takes it. Stops on Ctrl-C; ends at once, saying why, under a descriptor limit
// too low to serve clients or a process limit too low for the threads that serve them.

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tools/cloud_service.h"
#include "tools/guarded_server.h"
#include "tools/update_server.h"

namespace {

std::atomic<bool> g_stop{false};

// Ten thousand simulated seconds a second: the clock reaches the largest the state file
// holds (10^12 s) only after some three years of running.
constexpr double kLargestClockFactor = 1e4;

void onSignal(int) { g_stop = true; }

// The whole of text as a number from low to high; false for anything else (a text that is
// not a number, or not only one, infinity, not a number, a number out of the range).
bool numberIn(const char* text, double low, double high, double& value) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(v) || v < low || v > high) return false;
    value = v;
    return true;
}

bool portIn(const char* text, int& port) {
    double v = 0;
    if (!numberIn(text, 0, 65535, v) || v != std::floor(v)) return false;
    port = static_cast<int>(v);
    return true;
}

std::string defaultStateDir() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data) return std::string(data) + "/quorvel-standin";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/quorvel-standin";
}

// The allocator keeps a cache of small blocks for each thread, which no trim reaches; with
// it, what a long mixed flood made stayed spread over more pages, and the service held some
// 7 % more than a fresh one on the same state once quiet (without it, as much). The cache is
// one of the C library's settings read only as a program starts, so the program starts
// itself once more with it off.
constexpr const char* kNoThreadCache = "glibc.malloc.tcache_count=0";
// Set for the second start alone, so that a system that drops the setting (a program run
// with raised rights) does not start the program over and over.
constexpr const char* kStartedAgain = "QVCLOUD_STARTED_AGAIN";

void startAgainWithoutThreadCaches(char** argv) {
#if defined(__GLIBC__)
    if (std::getenv(kStartedAgain) != nullptr) {
        ::unsetenv(kStartedAgain);
        return;
    }
    const char* had = std::getenv("GLIBC_TUNABLES");
    const std::string before = had ? had : "";
    if (before.find(kNoThreadCache) != std::string::npos) return;
    const std::string wanted = before.empty() ? kNoThreadCache : before + ":" + kNoThreadCache;
    if (::setenv("GLIBC_TUNABLES", wanted.c_str(), 1) != 0 || ::setenv(kStartedAgain, "1", 1) != 0) return;
    ::execv("/proc/self/exe", argv);
    // Not started again (no /proc): the service runs with the caches, as it did.
    ::unsetenv(kStartedAgain);
    if (had) ::setenv("GLIBC_TUNABLES", before.c_str(), 1);
    else ::unsetenv("GLIBC_TUNABLES");
#else
    (void)argv;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    startAgainWithoutThreadCaches(argv);
    // Memory a flood took is to go back to the system once it ends. Every thread that
    // allocates would otherwise get an arena of its own (dozens of them, each keeping what
    // it once held), and after the first large answer is freed the allocator would take
    // later ones from those arenas instead of mapping them apart. A few arenas, and large
    // blocks always mapped on their own (given back whole when freed). A trim reaches the
    // free space at the top of the main arena only: every other arena gives back the free
    // space at its top as blocks are freed, and only once it is more than the trim threshold
    // and beyond the top pad. So the threshold is 32 KiB and no pad is kept: each arena a
    // flood had grown kept up to the 128 KiB of the allocator's usual threshold and pad for
    // good, more than a fresh service holds (at 1 MiB, each kept up to a megabyte).
    ::mallopt(M_ARENA_MAX, 4);
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 32 * 1024);
    ::mallopt(M_TOP_PAD, 0);
    std::string stateDir = defaultStateDir();
    int port = 8443;
    int updatePort = 8480;
    double clockFactor = 60.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--state-dir" && hasValue) {
            stateDir = argv[++i];
        } else if ((arg == "--port" || arg == "--update-port") && hasValue) {
            if (!portIn(argv[++i], arg == "--port" ? port : updatePort)) {
                std::fprintf(stderr, "qvcloud: %s must be a whole number from 0 to 65535 (0: any free port), not \"%s\"\n",
                             arg.c_str(), argv[i]);
                return 1;
            }
        } else if (arg == "--clock-factor" && hasValue) {
            // The service's clock must stay a number the state file holds: a factor that
            // is not finite, negative or huge would soon leave it none.
            if (!numberIn(argv[++i], 0, kLargestClockFactor, clockFactor)) {
                std::fprintf(stderr,
                             "qvcloud: --clock-factor must be a number from 0 to %.0f (simulated seconds per second; "
                             "0 stops the printers' clock), not \"%s\"\n",
                             kLargestClockFactor, argv[i]);
                return 1;
            }
        } else {
            std::fprintf(stderr,
                         "usage: qvcloud [--state-dir DIR] [--port N] [--update-port N] [--clock-factor F]\n");
            return 2;
        }
    }
    // Each client costs the front a descriptor: take all the system allows this process, so
    // that the front's own connection limit (answered 503) is met before the system's.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    std::error_code ec;
    std::filesystem::create_directories(stateDir, ec);
    std::filesystem::permissions(stateDir, std::filesystem::perms::owner_all, ec);
    if (!std::filesystem::exists(stateDir + "/cert.pem") || !std::filesystem::exists(stateDir + "/key.pem")) {
        std::string error;
        if (!qv::tools::generateLoopbackCertificate(stateDir, &error)) {
            std::fprintf(stderr, "qvcloud: cannot make a certificate: %s\n", error.c_str());
            return 1;
        }
    }
    qv::tools::CloudServiceConfig config;
    config.port = port;
    config.certFile = stateDir + "/cert.pem";
    config.keyFile = stateDir + "/key.pem";
    config.stateFile = stateDir + "/state.json";
    config.spoolDir = stateDir;
    config.clockFactor = clockFactor;
    config.recordRequests = false;  // a record for the tests only: nobody reads it here
    qv::tools::CloudService cloud(config);
    // What start did with the state (a damaged state file moved aside, a state recovered from
    // the backup) or removed: said where the person running it looks.
    auto sayReport = [&cloud] {
        const std::string report = cloud.stateReport();
        for (std::size_t at = 0, end; at < report.size(); at = end + 1) {
            end = report.find('\n', at);
            if (end == std::string::npos) end = report.size();
            std::fprintf(stderr, "qvcloud: %s\n", report.substr(at, end - at).c_str());
        }
    };
    // Why a front could not start (a port taken, no thread to be had), said with what failed.
    auto sayCannotServe = [](const char* what, int on) {
        const std::string why = qv::tools::GuardedServer::startFailure();
        std::fprintf(stderr, "qvcloud: cannot serve %s on 127.0.0.1:%d%s%s\n", what, on, why.empty() ? "" : ": ",
                     why.c_str());
    };
    if (!cloud.start()) {
        sayReport();
        if (cloud.foundWholeState()) sayCannotServe("HTTPS", port);
        return 1;
    }
    qv::tools::UpdateServer update(qv::tools::UpdateVariant::Newer, updatePort);
    if (!update.start()) {
        sayCannotServe("HTTP", updatePort);
        cloud.stop();
        return 1;
    }
    sayReport();
    // Under a descriptor limit that leaves the fronts next to no room, every client would
    // be turned away (503 or closed) while the service seemed to run: it says so and stops.
    // The program holds a few connections at once (lists, an upload, the update check), and
    // each upload's body is held in a temporary file besides its connection: room for eight
    // connections at once, each with a temporary file.
    constexpr std::size_t kFewestConnections = 8;
    constexpr std::size_t kFewestDescriptors = 2 * kFewestConnections;
    if (const std::size_t room = qv::tools::GuardedServer::descriptorRoom(); room < kFewestDescriptors) {
        rlimit now{};
        ::getrlimit(RLIMIT_NOFILE, &now);
        std::fprintf(stderr,
                     "qvcloud: the limit of %llu open files (ulimit -n) leaves room for only %zu connections and "
                     "temporary files at once, fewer than the %zu that %zu uploads at once need: not serving; raise "
                     "the limit (to 256, say) and start again\n",
                     static_cast<unsigned long long>(now.rlim_cur), room, kFewestDescriptors, kFewestConnections);
        update.stop();
        cloud.stop();
        return 1;
    }
    std::printf("cloud service: %s (certificate %s/cert.pem, state %s/state.json)\nupdate server: %s\n",
                cloud.address().c_str(), stateDir.c_str(), stateDir.c_str(), update.address().c_str());
    std::fflush(stdout);
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    update.stop();
    cloud.stop();
    return 0;
}

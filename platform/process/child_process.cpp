#include "platform/process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace qv {

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args) {
    if (_pid > 0 || program.empty() || program[0] != '/') return false;
    int fds[2];
    // Close-on-exec on both ends: no other child (nor this one, past the dup2) keeps the
    // pipe open, so the reader sees its end when this child ends.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // Nothing else of the program's (a project file, the cloud client's sockets) is left open
    // in the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    _pid = pid;
    _readFd = fds[0];
    _ended = false;
    _exitCode = -1;
    return true;
}

bool ChildProcess::reap(bool block) {
    if (_pid <= 0) return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(_pid, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    _exitCode = (r == _pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    _pid = -1;
    _ended = true;
    return true;
}

int ChildProcess::poll() {
    if (_pid <= 0) return -1;
    int status = 0;
    pid_t r = ::waitpid(_pid, &status, WNOHANG);
    if (r == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        r = ::waitpid(_pid, &status, WNOHANG);
    }
    if (r == 0 || (r < 0 && errno == EINTR)) return 1;
    const bool ended = r == _pid;
    _exitCode = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    _pid = -1;
    _ended = ended;
    closePipe();
    return ended ? 0 : -1;
}

bool ChildProcess::read(std::string& out, int waits) {
    if (_readFd < 0) return false;
    char buffer[kReadChunk];
    for (int attempt = 0;; ++attempt) {
        const ssize_t n = ::read(_readFd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0) return false;  // every writer has closed the pipe
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (attempt >= waits) return false;
        // Up to 100 ms for the next output, woken as soon as it comes or the child ends:
        // the caller sees the slicer's end when it ends, not at the next tick.
        pollfd p{_readFd, POLLIN, 0};
        ::poll(&p, 1, 100);
    }
}

bool ChildProcess::waitForExit(int timeoutMs) {
    if (_pid <= 0) return _ended;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Short naps first: a child that has said its last word is usually gone within a
    // millisecond or two, and the person waits for the nap.
    int napUs = 500;
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(napUs));
        napUs = std::min(napUs * 2, 10000);
    }
    return true;
}

void ChildProcess::stop(int graceMs) {
    if (_pid > 0) {
        ::kill(_pid, SIGTERM);
        if (!waitForExit(graceMs)) {
            ::kill(_pid, SIGKILL);
            reap(true);
        }
    }
    closePipe();
}

void ChildProcess::closePipe() {
    if (_readFd >= 0) ::close(_readFd);
    _readFd = -1;
}

}  // namespace qv

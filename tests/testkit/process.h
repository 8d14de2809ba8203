#pragma once
// Runs a program with an argument vector (no shell) and collects its output; what this
// process has running besides (its threads, its child processes), read from /proc.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace qv::testkit {

struct ProcessResult {
    bool started = false;
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

// Looks the program up in PATH (test tools such as unzip and localedef).
inline ProcessResult runProcess(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
    ProcessResult r;
    int fds[2];
    if (args.empty() || ::pipe(fds) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    for (const auto& e : extraEnv) envStore.push_back(e);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return r;
    }
    r.started = true;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The threads of this process.
inline int threadCount() {
    int n = 0;
    std::error_code ec;
    namespace fs = std::filesystem;
    for (auto it = fs::directory_iterator("/proc/self/task", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

struct ChildInfo {
    pid_t pid = 0;
    char state = '?';  // 'Z': ended, not yet reaped
};

// The child processes of this process, running or ended and not yet reaped.
inline std::vector<ChildInfo> childProcesses() {
    std::vector<ChildInfo> children;
    std::error_code ec;
    namespace fs = std::filesystem;
    for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        std::ifstream in(it->path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = '?';
        long ppid = 0;
        if (rest >> state >> ppid && ppid == ::getpid())
            children.push_back({static_cast<pid_t>(std::stol(name)), state});
    }
    return children;
}

}  // namespace qv::testkit

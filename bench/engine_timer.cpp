// Stands between qvslicer and the slicing engine in the slicing-job benchmark: keeps the
// engine's input (hard links into QV_ENGINE_TIMER_KEEP, with the memory tunables qvslicer
// gave the engine) and appends the engine's start and end (seconds since the epoch) to
// QV_ENGINE_TIMER_LOG. A program of its own rather than a shell script: a shell and a
// link process cost the job some 15 ms that the program itself does not spend.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

double now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void keep(const char* name, const std::string& dir) {
    const std::string to = dir + "/" + name;
    ::unlink(to.c_str());
    if (::link(name, to.c_str()) != 0) {
        std::error_code ec;
        std::filesystem::copy_file(name, to, std::filesystem::copy_options::overwrite_existing, ec);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* keepDir = std::getenv("QV_ENGINE_TIMER_KEEP");
    const char* log = std::getenv("QV_ENGINE_TIMER_LOG");
    if (keepDir) {
        keep("engine.ini", keepDir);
        keep("models.amf", keepDir);
        if (FILE* f = std::fopen((std::string(keepDir) + "/tunables").c_str(), "w")) {
            const char* tunables = std::getenv("GLIBC_TUNABLES");
            std::fputs(tunables ? tunables : "", f);
            std::fclose(f);
        }
    }
    std::vector<char*> args{const_cast<char*>("/usr/bin/prusa-slicer")};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    const double start = now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return 127;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    const double end = now();
    if (log)
        if (FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "%.6f %.6f\n", start, end);
            std::fclose(f);
        }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

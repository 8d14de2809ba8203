/*
 * Keeps one process-wide FileDialogs behind a mutex, creating the zenity implementation on first
 * use or after a null replacement. The zenity implementation checks that its program is an
 * executable regular file and builds an argument vector. It then spawns the program with stdout on
 * a pipe and stdin on /dev/null, reads until end of file, reaps the child and maps exit code and
 * output to a result. The scripted implementation replays queued results in order and records
 * every request.
 */
#include "shell/file_dialogs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/log.h"

extern char** environ;

namespace qv {

namespace {

// Function-local statics are built on first use, so the mutex and slot exist before any call locks
// them.
std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}

std::unique_ptr<FileDialogs>& instanceSlot() {
    static std::unique_ptr<FileDialogs> dialogs;
    return dialogs;
}

struct Spawned {
    bool started = false;
    int spawnError = 0;
    int exitCode = -1;
    std::string output;
};

// Runs the program with the arguments and collects its standard output; standard error
// stays the program's own (zenity's warnings go to the log of the terminal, not to us).
Spawned runAndRead(const std::string& program, const std::vector<std::string>& args) {
    Spawned r;
    int fds[2];
    // Both ends close on exec. The dup2 copy at descriptor 1 lacks that flag, so the child keeps
    // only its stdout.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        r.spawnError = errno;
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    // argv[0] is the program's own path; the const_cast only matches posix_spawn's char* array.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number rather than setting errno. The path is used as given,
    // with no PATH search.
    r.spawnError = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (r.spawnError != 0) {
        ::close(fds[0]);
        return r;
    }
    r.started = true;
    char buf[4096];
    // Reads until end of file, retrying on EINTR; any other read error stops reading with the
    // output collected so far.
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) {
            r.output.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    // Retries on EINTR until the child is reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gets exit code -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Logs the message and returns it as a Failed result.
FileDialogResult failed(std::string error) {
    qvLog("%s", error.c_str());
    FileDialogResult r;
    r.status = FileDialogResult::Status::Failed;
    r.error = std::move(error);
    return r;
}

}  // namespace

FileDialogResult FileDialogs::openFile(const std::string& title, const std::vector<FileFilter>& filters) {
    // Fields in order: save, title, filters, suggestedName.
    return run({false, title, filters, {}});
}

FileDialogResult FileDialogs::saveFile(const std::string& title, const std::vector<FileFilter>& filters,
                                       const std::string& suggestedName) {
    return run({true, title, filters, suggestedName});
}

FileDialogs& FileDialogs::instance() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    auto& slot = instanceSlot();
    // Created lazily, also after setInstance(nullptr). The reference is returned after the lock is
    // released.
    if (!slot) slot = std::make_unique<ZenityFileDialogs>();
    return *slot;
}

void FileDialogs::setInstance(std::unique_ptr<FileDialogs> dialogs) {
    std::lock_guard<std::mutex> lock(instanceMutex());
    instanceSlot() = std::move(dialogs);
}

ZenityFileDialogs::ZenityFileDialogs(std::string program) : _program(std::move(program)) {}

std::vector<std::string> ZenityFileDialogs::arguments(const FileDialogRequest& request) {
    std::vector<std::string> args{"--file-selection"};
    // An empty title adds no --title.
    if (!request.title.empty()) args.push_back("--title=" + request.title);
    if (request.save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
        if (!request.suggestedName.empty()) args.push_back("--filename=" + request.suggestedName);
    }
    for (const auto& f : request.filters) {
        // zenity reads "label | pattern pattern"; a '|' inside the label would end it early.
        std::string label;
        // "A|B" becomes "A/B".
        for (char c : f.label) label += c == '|' ? '/' : c;
        // {"PLT File(*.plt)", {"*.plt"}} gives "--file-filter=PLT File(*.plt) | *.plt".
        std::string filter = "--file-filter=" + label + " |";
        for (const auto& p : f.patterns) filter += " " + p;
        args.push_back(filter);
    }
    return args;
}

FileDialogResult ZenityFileDialogs::run(const FileDialogRequest& request) {
    struct stat st {};
    // Checked before spawning, so a missing program gives an install hint instead of a spawn
    // error.
    if (::stat(_program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(_program.c_str(), X_OK) != 0) {
        return failed("The file dialog cannot be shown: " + _program +
                      " is missing. Install the Debian package \"zenity\".");
    }
    const Spawned s = runAndRead(_program, arguments(request));
    if (!s.started) return failed("The file dialog cannot be shown: " + _program + " did not start.");
    FileDialogResult r;
    if (s.exitCode == 1) return r;  // the user cancelled
    std::string path = s.output;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    // Exit 0 with empty output is a failure too, as is any exit code other than 0 and 1, including
    // -1 for a signal.
    if (s.exitCode != 0 || path.empty()) {
        return failed("The file dialog ended with an error (exit " + std::to_string(s.exitCode) + ").");
    }
    r.status = FileDialogResult::Status::Chosen;
    r.path = std::move(path);
    return r;
}

void ScriptedFileDialogs::chooseNext(std::string path) {
    FileDialogResult r;
    r.status = FileDialogResult::Status::Chosen;
    r.path = std::move(path);
    _script.push_back(std::move(r));
}

void ScriptedFileDialogs::cancelNext() { _script.push_back(FileDialogResult{}); }

void ScriptedFileDialogs::failNext(std::string error) {
    FileDialogResult r;
    r.status = FileDialogResult::Status::Failed;
    r.error = std::move(error);
    _script.push_back(std::move(r));
}

FileDialogResult ScriptedFileDialogs::run(const FileDialogRequest& request) {
    _requests.push_back(request);
    // The request is recorded even when the script is used up; a default result is Cancelled.
    if (_script.empty()) return {};
    // First in, first out: results are taken in the order they were queued.
    FileDialogResult r = std::move(_script.front());
    _script.pop_front();
    return r;
}

}  // namespace qv

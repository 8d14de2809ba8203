#pragma once
// A child program started by absolute path with an argument vector (posix_spawn: never
// looked up through PATH, never run through a shell). Its standard input is the null
// device; standard output and standard error share one pipe that is read without
// blocking. A process that does not end can be stopped, and the child is always reaped,
// so none is left behind as a zombie (the destructor stops and reaps a running one).

#include <sys/types.h>

#include <string>
#include <vector>

namespace qv {

class ChildProcess {
public:
    // The most one read returns.
    static constexpr std::size_t kReadChunk = 4095;

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program (an absolute path) with args as argv[1..]; argv[0] is the program
    // path. False when a process runs already, the path is not absolute, or the program
    // cannot be started (missing, not executable).
    bool start(const std::string& program, const std::vector<std::string>& args);

    // 1 while the process runs; 0 once, at the call that sees its end (the pipe is closed
    // then, and output still unread in it is dropped); -1 when the wait fails and at every
    // call after the end or without a process. Waits up to 30 ms for the end.
    int poll();

    // Reads what the child wrote: up to kReadChunk bytes, appended to out. When nothing is
    // waiting it waits for output up to `waits` times 100 ms, and reads as soon as some
    // comes. False when nothing was read (nothing came, the pipe is closed or at its end).
    bool read(std::string& out, int waits = 10);

    // Waits up to timeoutMs for the process to end on its own and reaps it; true when it
    // has ended (also when it had ended before). Output still in the pipe stays readable.
    bool waitForExit(int timeoutMs);

    // Ends a running process: SIGTERM, then SIGKILL when it is still there after
    // graceMs; reaps it and closes the pipe.
    void stop(int graceMs = 1000);

    bool isRunning() const { return _pid > 0; }
    pid_t pid() const { return _pid; }
    // The exit code of the last process that ended normally, -1 otherwise.
    int exitCode() const { return _exitCode; }

private:
    bool reap(bool block);
    void closePipe();

    pid_t _pid = -1;
    int _readFd = -1;
    bool _ended = false;
    int _exitCode = -1;
};

}  // namespace qv

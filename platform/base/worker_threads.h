#pragma once
// Threads for work off the UI thread: a file being read, a loading bar's progress. The
// director owns one set, and its reset (which the program's exit runs once the last screen
// has gone) cancels every worker and waits for it, so that no worker outlives the program
// or runs on while the exit destroys what it uses.
//
// A worker checks its cancel flag where it can stop early (a long read between pieces),
// hands its results to the UI thread by posting (never by waiting for it), and never waits
// for the UI thread itself: the UI thread may be the one waiting for the worker.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

class WorkerThreads {
public:
    using CancelFlag = std::shared_ptr<std::atomic<bool>>;
    using Work = std::function<void(const std::atomic<bool>& cancelled)>;

    WorkerThreads() = default;
    // Stops every worker (stopAll).
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Runs work on a thread of its own; the flag it gets is set when the worker is to stop.
    // The returned flag cancels this worker alone (its owner sets it when it goes away).
    // Workers that have ended are joined here. Any thread.
    CancelFlag start(Work work);

    // Sets every worker's cancel flag and waits until each one has ended.
    void stopAll();

    // Workers that have not ended yet.
    std::size_t running() const;

private:
    struct Worker {
        std::thread thread;
        CancelFlag cancel;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    // Joins the workers that have ended; under the lock.
    void joinEnded();

    mutable std::mutex _mutex;
    std::vector<Worker> _workers;
};

}  // namespace qv

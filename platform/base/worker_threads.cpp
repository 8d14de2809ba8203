/*
 * Keeps each worker's thread with two shared flags: cancel, passed to the work and returned to the
 * caller, and ended, set by the thread after the work returns. Finished threads are found by the
 * ended flag and joined when the next worker starts, so joining them hardly waits; stopAll cancels
 * and joins the rest.
 */
#include "platform/base/worker_threads.h"

#include <algorithm>
#include <utility>

namespace qv {

WorkerThreads::~WorkerThreads() { stopAll(); }

WorkerThreads::CancelFlag WorkerThreads::start(Work work) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> lock(_mutex);
    joinEnded();
    // The lambda holds its own shared flags, so they outlive the worker's entry in the list.
    std::thread thread([work = std::move(work), cancel, ended] {
        if (work) work(*cancel);
        ended->store(true);
    });
    _workers.push_back({std::move(thread), cancel, std::move(ended)});
    return cancel;
}

void WorkerThreads::stopAll() {
    // A worker may start another one while this waits: repeat until none is left.
    for (;;) {
        std::vector<Worker> stopping;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            // Joining outside the lock lets a worker call start while it is waited for; those
            // newcomers are caught by the next round.
            stopping.swap(_workers);
        }
        if (stopping.empty()) return;
        for (Worker& w : stopping) w.cancel->store(true);
        for (Worker& w : stopping) w.thread.join();
    }
}

std::size_t WorkerThreads::running() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return static_cast<std::size_t>(
        std::count_if(_workers.begin(), _workers.end(), [](const Worker& w) { return !w.ended->load(); }));
}

void WorkerThreads::joinEnded() {
    for (Worker& w : _workers)
        if (w.ended->load()) w.thread.join();
    // A joined thread is no longer joinable, which is what takes it out of the list.
    std::erase_if(_workers, [](const Worker& w) { return !w.thread.joinable(); });
}

}  // namespace qv

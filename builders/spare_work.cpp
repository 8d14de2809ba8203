/*
 * Passes closures from an owner thread to idle helper threads: offer queues a job,
 * helpUntilStopped pops and runs queued jobs, and finish either runs the job in place or waits for
 * it. Each job is claimed by a compare-exchange of its state from 0 to 1, so exactly one thread
 * runs it. A helper sets state 2 under the mutex and notifies, and the owner waits on that same
 * mutex and condition.
 */
#include "builders/spare_work.h"

#include <utility>

namespace qv {

std::shared_ptr<SpareWork::Job> SpareWork::offer(std::function<void()> work) {
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // After stop the job is not queued, so finish's claim succeeds and the owner runs it.
        if (!_stopped) _offered.push_back(job);
    }
    _changed.notify_one();
    return job;
}

void SpareWork::run(Job& job) {
    try {
        job.work();
    } catch (...) {
        job.error = std::current_exception();
    }
}

void SpareWork::finish(const std::shared_ptr<Job>& job) {
    int offered = 0;
    // A failed claim means a helper holds the job, so the owner waits for state 2.
    if (job->state.compare_exchange_strong(offered, 1)) {
        run(*job);
        job->state = 2;
    } else {
        std::unique_lock<std::mutex> lock(_mutex);
        _changed.wait(lock, [&] { return job->state.load() == 2; });
    }
    if (job->error) std::rethrow_exception(job->error);
}

void SpareWork::helpUntilStopped() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _changed.wait(lock, [&] { return _stopped || !_offered.empty(); });
            // Only stop leaves the queue empty here, since it clears it; the helper then returns.
            if (_offered.empty()) return;
            job = std::move(_offered.front());
            _offered.pop_front();
        }
        int offered = 0;
        if (!job->state.compare_exchange_strong(offered, 1)) continue;  // its owner ran it
        run(*job);
        {
            // Set under the lock, so that an owner about to wait cannot miss it.
            std::lock_guard<std::mutex> lock(_mutex);
            job->state = 2;
        }
        _changed.notify_all();
    }
}

void SpareWork::stop() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopped = true;
        _offered.clear();
    }
    _changed.notify_all();
}

}  // namespace qv

#pragma once
// Work that a letter's build hands to the idle workers of a dispatch. Letters are built on a
// pool of workers; near the end of a line the workers that have no letter left would wait
// for the last long letters. Such a letter offers the parts of its build that do not depend
// on each other; an idle worker takes one and runs it, and when none is idle the letter
// runs it itself, so no thread is ever started for it and a busy machine is not given more
// threads than it has.
//
//   auto job = spare->offer([&] { top = buildTop(...); });
//   ... the letter's own work ...
//   spare->finish(job);  // runs it here if nobody took it, else waits for it

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace qv {

class SpareWork {
public:
    struct Job {
        std::function<void()> work;
        std::atomic<int> state{0};  // 0 offered, 1 taken, 2 done
        std::exception_ptr error;
    };

    // Offers work to the idle workers. What it refers to must live until finish(job).
    std::shared_ptr<Job> offer(std::function<void()> work);
    // Runs the job here when nobody has taken it, else waits until it is done; an
    // exception the work threw is thrown here.
    void finish(const std::shared_ptr<Job>& job);

    // For an idle worker: runs offered jobs until stop().
    void helpUntilStopped();
    // Lets the helpers go; jobs offered later are run by their owners.
    void stop();

private:
    static void run(Job& job);

    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<std::shared_ptr<Job>> _offered;
    bool _stopped = false;
};

}  // namespace qv

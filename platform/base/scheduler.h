#pragma once
// Timers and per-frame updates, run by the director once per frame on the UI thread.
//
// schedule(fn, target, interval, repeat, delay, paused, key):
//  - the callback first runs once `delay` seconds have passed, then every `interval`
//    seconds; interval 0 means once every frame;
//  - repeat N means N + 1 calls in all; kRepeatForever never stops;
//  - a timer added during a frame's update first runs in the next frame, so a timer with
//    delay 0 and interval 0 runs on the next frame;
//  - the key is per target; scheduling an existing key again replaces that timer;
//  - a target is paused or resumed as a whole (nodes pause while they are not running).
//    `paused` applies only when the target has no timer yet; otherwise the target's
//    current state holds.
// Unscheduling (one key, or all of a target, or everything) is safe from inside any
// callback, including the one being run.
//
// performFunctionInCocosThread may be called from any thread: the functions queue under
// a mutex and run in order, once, at the director's next frame. A function posted while
// the queue is being run waits for the following frame.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv {

class Scheduler {
public:
    using Callback = std::function<void(float)>;
    static constexpr unsigned int kRepeatForever = std::numeric_limits<unsigned int>::max() - 1;

    Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    void schedule(Callback callback, void* target, float interval, unsigned int repeat, float delay,
                  bool paused, const std::string& key);
    // Repeats forever without delay.
    void schedule(Callback callback, void* target, float interval, bool paused, const std::string& key);
    void unschedule(const std::string& key, void* target);
    bool isScheduled(const std::string& key, const void* target) const;

    // Per-frame update of a target, called before the timers; lower priority first, equal
    // priorities in the order they were added. One update per target.
    void scheduleUpdate(Callback update, void* target, int priority, bool paused);
    void unscheduleUpdate(void* target);

    // Removes every timer and the update of the target and forgets its pause state.
    void unscheduleAllForTarget(void* target);
    void unscheduleAll();

    void pauseTarget(void* target);
    void resumeTarget(void* target);
    bool isTargetPaused(const void* target) const;

    // Runs the updates and timers of one frame.
    void update(float dt);

    // Thread-safe: queues fn for the UI thread.
    void performFunctionInCocosThread(std::function<void()> fn);
    // Runs the functions queued so far, in order (the director calls it once per frame).
    void runFunctionsToBePerformed();
    void removeAllFunctionsToBePerformed();

    // Scales dt for every timer and update (1 = real time).
    void setTimeScale(float scale) { _timeScale = scale; }
    float getTimeScale() const { return _timeScale; }

private:
    struct Timer {
        Callback callback;
        void* target = nullptr;
        std::string key;
        double interval = 0.0;
        double delay = 0.0;
        double elapsed = 0.0;
        unsigned int repeat = 0;
        unsigned int executed = 0;
        bool useDelay = false;
        bool removed = false;
    };
    struct Update {
        Callback callback;
        void* target = nullptr;
        int priority = 0;
        bool removed = false;
    };
    struct TargetState {
        void* target;
        bool paused;
    };

    void runTimer(const std::shared_ptr<Timer>& timer, float dt);
    TargetState* findTarget(const void* target);
    const TargetState* findTarget(const void* target) const;
    void ensureTarget(void* target, bool paused);
    void compact();

    std::vector<std::shared_ptr<Timer>> _timers;
    std::vector<std::shared_ptr<Update>> _updates;
    std::vector<TargetState> _targets;
    bool _needsCompaction = false;
    float _timeScale = 1.0f;

    std::mutex _performMutex;
    std::vector<std::function<void()>> _functionsToPerform;
};

}  // namespace qv

/*
 * Keeps timers and updates as shared entries that are flagged removed rather than erased, plus a
 * pause state per target. Any unscheduling during update only sets flags; compact, run after each
 * update pass, erases flagged entries and the pause state of targets left with nothing. update
 * scales dt, runs the updates in priority order, then the timers, skipping paused targets. The
 * queue of posted functions is separate and is the only part behind the mutex.
 */
#include "platform/base/scheduler.h"

#include <algorithm>

namespace qv {

Scheduler::TargetState* Scheduler::findTarget(const void* target) {
    for (TargetState& t : _targets)
        if (t.target == target) return &t;
    return nullptr;
}

const Scheduler::TargetState* Scheduler::findTarget(const void* target) const {
    for (const TargetState& t : _targets)
        if (t.target == target) return &t;
    return nullptr;
}

void Scheduler::ensureTarget(void* target, bool paused) {
    if (!findTarget(target)) _targets.push_back({target, paused});
}

void Scheduler::schedule(Callback callback, void* target, float interval, unsigned int repeat, float delay,
                         bool paused, const std::string& key) {
    // An empty callback schedules nothing and leaves any existing timer with this key in place.
    if (!callback) return;
    // The old timer is only flagged, so a callback that reschedules its own key keeps running
    // safely; the replacement goes to the end of the list.
    for (auto& t : _timers) {
        if (!t->removed && t->target == target && t->key == key) {
            t->removed = true;
            _needsCompaction = true;
        }
    }
    ensureTarget(target, paused);
    auto timer = std::make_shared<Timer>();
    timer->callback = std::move(callback);
    timer->target = target;
    timer->key = key;
    // A negative interval becomes every frame; a delay of zero or less skips the delay phase.
    timer->interval = std::max(0.0f, interval);
    timer->delay = std::max(0.0f, delay);
    timer->useDelay = delay > 0.0f;
    timer->repeat = repeat;
    _timers.push_back(std::move(timer));
}

void Scheduler::schedule(Callback callback, void* target, float interval, bool paused, const std::string& key) {
    schedule(std::move(callback), target, interval, kRepeatForever, 0.0f, paused, key);
}

void Scheduler::unschedule(const std::string& key, void* target) {
    for (auto& t : _timers) {
        if (!t->removed && t->target == target && t->key == key) {
            t->removed = true;
            _needsCompaction = true;
        }
    }
}

bool Scheduler::isScheduled(const std::string& key, const void* target) const {
    return std::any_of(_timers.begin(), _timers.end(),
                       [&](const auto& t) { return !t->removed && t->target == target && t->key == key; });
}

void Scheduler::scheduleUpdate(Callback update, void* target, int priority, bool paused) {
    if (!update) return;
    for (auto& u : _updates) {
        // A second request for the same target is ignored and the first priority stays; an entry
        // already flagged removed does not block a new one.
        if (!u->removed && u->target == target) return;  // one update per target
    }
    ensureTarget(target, paused);
    auto entry = std::make_shared<Update>();
    entry->callback = std::move(update);
    entry->target = target;
    entry->priority = priority;
    // After every entry of the same or a lower priority.
    auto pos = std::find_if(_updates.begin(), _updates.end(), [&](const auto& u) { return u->priority > priority; });
    _updates.insert(pos, std::move(entry));
}

void Scheduler::unscheduleUpdate(void* target) {
    for (auto& u : _updates) {
        if (!u->removed && u->target == target) {
            u->removed = true;
            _needsCompaction = true;
        }
    }
}

void Scheduler::unscheduleAllForTarget(void* target) {
    for (auto& t : _timers) {
        if (t->target == target) t->removed = true;
    }
    for (auto& u : _updates) {
        if (u->target == target) u->removed = true;
    }
    // The pause state goes at once, so the target reads as not paused straight away.
    std::erase_if(_targets, [&](const TargetState& s) { return s.target == target; });
    _needsCompaction = true;
}

void Scheduler::unscheduleAll() {
    for (auto& t : _timers) t->removed = true;
    for (auto& u : _updates) u->removed = true;
    _targets.clear();
    _needsCompaction = true;
}

void Scheduler::pauseTarget(void* target) {
    // A target with nothing scheduled has no state, so pausing it has no effect.
    if (TargetState* s = findTarget(target)) s->paused = true;
}

void Scheduler::resumeTarget(void* target) {
    if (TargetState* s = findTarget(target)) s->paused = false;
}

bool Scheduler::isTargetPaused(const void* target) const {
    const TargetState* s = findTarget(target);
    return s && s->paused;
}

void Scheduler::runTimer(const std::shared_ptr<Timer>& timer, float dt) {
    Timer& t = *timer;
    // Only frames where the target is not paused reach here, so paused time never counts toward
    // delay or interval.
    t.elapsed += dt;
    auto fire = [&](float passed) {
        t.callback(passed);
        ++t.executed;
        // With repeat 2 the calls make executed 1, 2 and 3; the third exceeds 2 and removes the
        // timer, giving three calls.
        if (t.repeat != kRepeatForever && t.executed > t.repeat) {
            t.removed = true;
            _needsCompaction = true;
        }
    };
    if (t.useDelay) {
        if (t.elapsed < t.delay) return;
        t.elapsed -= t.delay;
        t.useDelay = false;
        fire(static_cast<float>(t.delay));
        if (t.interval <= 0.0) {
            // A delay that ends on an every-frame timer drops the leftover time.
            t.elapsed = 0.0;
            return;  // every-frame timers go on at the next frame
        }
    } else if (t.interval <= 0.0) {
        // An every-frame timer fires once with the whole time since its last call.
        const double passed = t.elapsed;
        t.elapsed = 0.0;
        fire(static_cast<float>(passed));
        return;
    }
    // Catch up whole intervals when a long frame covered several.
    while (!t.removed && t.elapsed >= t.interval) {
        t.elapsed -= t.interval;
        fire(static_cast<float>(t.interval));
    }
}

void Scheduler::update(float dt) {
    // A time scale of 0.5 turns dt 0.02 into 0.01 for every update and timer.
    dt *= _timeScale;
    // Entries added during this pass sit past these counts and wait for the next frame.
    const std::size_t updateCount = _updates.size();
    for (std::size_t i = 0; i < updateCount && i < _updates.size(); ++i) {
        // The local copy holds the entry even when a callback's insert moves the vector's storage.
        std::shared_ptr<Update> u = _updates[i];
        if (u->removed || isTargetPaused(u->target)) continue;
        u->callback(dt);
    }
    const std::size_t timerCount = _timers.size();
    for (std::size_t i = 0; i < timerCount && i < _timers.size(); ++i) {
        std::shared_ptr<Timer> t = _timers[i];  // keeps the callback alive if it unschedules itself
        if (t->removed || isTargetPaused(t->target)) continue;
        runTimer(t, dt);
    }
    // Erasing only after both passes keeps the indices above stable while callbacks run.
    compact();
}

void Scheduler::compact() {
    if (!_needsCompaction) return;
    _needsCompaction = false;
    std::erase_if(_timers, [](const auto& t) { return t->removed; });
    std::erase_if(_updates, [](const auto& u) { return u->removed; });
    // A target without timers or update forgets its pause state, like one never seen.
    std::erase_if(_targets, [&](const TargetState& s) {
        const bool hasTimer = std::any_of(_timers.begin(), _timers.end(), [&](const auto& t) { return t->target == s.target; });
        const bool hasUpdate =
            std::any_of(_updates.begin(), _updates.end(), [&](const auto& u) { return u->target == s.target; });
        return !hasTimer && !hasUpdate;
    });
}

void Scheduler::performFunctionInCocosThread(std::function<void()> fn) {
    if (!fn) return;
    std::lock_guard<std::mutex> lock(_performMutex);
    _functionsToPerform.push_back(std::move(fn));
}

void Scheduler::runFunctionsToBePerformed() {
    std::vector<std::function<void()>> running;
    {
        std::lock_guard<std::mutex> lock(_performMutex);
        // Swapping under the lock and running outside it lets a function post another without
        // deadlock; that one waits for the next call.
        running.swap(_functionsToPerform);
    }
    for (auto& fn : running) fn();
}

void Scheduler::removeAllFunctionsToBePerformed() {
    std::lock_guard<std::mutex> lock(_performMutex);
    _functionsToPerform.clear();
}

}  // namespace qv

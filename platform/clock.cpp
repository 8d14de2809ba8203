/*
 * Wall clock with a test override: a fixed time point, guarded by a mutex, replaces system_clock
 * in now and in everything built on it.
 */
#include "platform/clock.h"

#include <cstdio>
#include <mutex>

namespace qv {

namespace {
std::mutex& clockMutex() {
    static std::mutex m;
    return m;
}
std::optional<Clock::TimePoint>& fixedTime() {
    static std::optional<Clock::TimePoint> t;
    return t;
}
}  // namespace

Clock::TimePoint Clock::now() {
    {
        std::lock_guard<std::mutex> lock(clockMutex());
        if (fixedTime()) return *fixedTime();
    }
    return std::chrono::system_clock::now();
}

std::time_t Clock::nowSeconds() { return std::chrono::system_clock::to_time_t(now()); }

std::tm Clock::localNow() {
    const std::time_t t = nowSeconds();
    std::tm tm{};
    // localtime_r fills the caller's tm instead of a shared static one.
    localtime_r(&t, &tm);
    return tm;
}

std::string Clock::localStamp() {
    const std::tm t = localNow();
    char text[64];
    // Month, day, hour and minute, two digits each: tm_mon 11, tm_mday 1, tm_hour 0, tm_min 30
    // give "12010030".
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d", t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
    return text;
}

void Clock::setFixedTime(std::optional<TimePoint> t) {
    std::lock_guard<std::mutex> lock(clockMutex());
    // An empty optional goes back to the system clock.
    fixedTime() = t;
}

}  // namespace qv

#pragma once
// The program's clock for dates and time stamps. Tests fix it; everything that shows or
// stores a date or time of day reads it through here.

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

namespace qv {

class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // The current time, or the fixed time set for tests.
    static TimePoint now();
    // Seconds since the epoch of now().
    static std::time_t nowSeconds();
    // now() as local broken-down time (the process's time zone).
    static std::tm localNow();
    // localNow() as local month, day, hour and minute, two digits each ("MMDDhhmm"): the
    // stamp in exported file headers and generated names.
    static std::string localStamp();

    // Fixes now() at t; an empty value returns to the system clock.
    static void setFixedTime(std::optional<TimePoint> t);
};

}  // namespace qv

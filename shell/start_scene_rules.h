#pragma once
// The start screen's two rules, apart from its widgets so that they can be checked with a
// fixed date and a stepped clock.
//
// Once a day: the update check runs at most once per calendar day. T is today's local
// date as the number yyyymmdd, L the first eight characters of the stored "LASTCHECKTIME"
// as a number (0 when the stored text is shorter). Only T > L runs the check. Today's date
// is stored once the update server has answered: a check that could not reach it (the
// server not started yet, no network) runs again at the next start, while an answered one
// is not repeated that day, and a clock set back waits until the stored day has passed.
//
// Loading tick, every 1.5 s: the screen is replaced when the tick counter is above 20, or
// when loading is ready and at least 99.99999 % done; otherwise the counter grows by 0.5.
// A loader that never finishes is thus replaced at the 42nd tick (63 s).

#include <ctime>
#include <string>

namespace qv {

inline constexpr const char* kLastCheckTimeKey = "LASTCHECKTIME";
inline constexpr const char* kUserLoginKey = "UserLogin";
inline constexpr float kLoadingTickInterval = 1.5f;

// "%04d%02d%02d" of a local date (year, month 1-12, day 1-31).
std::string dateStamp(const std::tm& local);

// Applies the once-a-day rule to the stored "LASTCHECKTIME": true when the check is due.
bool dailyUpdateCheckDue(const std::tm& today);
// Stores today's stamp under "LASTCHECKTIME": the server answered today's check.
void recordUpdateCheck(const std::tm& today);

struct LoadingTicker {
    float counter = 0.0f;
    // One tick: true when the screen is to be replaced now (the counter then stays).
    bool tick(bool ready, float progressPercent);
};

}  // namespace qv

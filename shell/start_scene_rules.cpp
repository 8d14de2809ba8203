#include "shell/start_scene_rules.h"

#include <cstdio>
#include <cstdlib>

#include "platform/user_default.h"

namespace qv {

std::string dateStamp(const std::tm& local) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return buf;
}

namespace {

// The first eight characters as a number; 0 for a shorter text. Digits only, so that a
// damaged value counts as "never checked" instead of stopping checks for good.
long long stampValue(const std::string& text) {
    if (text.size() < 8) return 0;
    long long v = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return 0;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

bool dailyUpdateCheckDue(const std::tm& today) {
    const long long t = stampValue(dateStamp(today).substr(0, 8));
    const long long l = stampValue(UserDefault::getInstance()->getStringForKey(kLastCheckTimeKey, ""));
    return t > l;
}

void recordUpdateCheck(const std::tm& today) {
    UserDefault::getInstance()->setStringForKey(kLastCheckTimeKey, dateStamp(today).substr(0, 8));
}

bool LoadingTicker::tick(bool ready, float progressPercent) {
    if (counter > 20.0f) return true;
    if (ready && progressPercent >= 99.99999f) return true;
    counter += 0.5f;
    return false;
}

}  // namespace qv

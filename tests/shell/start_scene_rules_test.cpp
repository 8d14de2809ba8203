/*
 * Tests the two start-screen rules. dailyUpdateCheckDue compares today's date with the
 * eight-character date text stored under kLastCheckTimeKey in UserDefault, and recordUpdateCheck
 * writes that text. LoadingTicker decides at which tick the start screen gets replaced. The
 * fixture points UserDefault at a settings file in a temporary directory and restores the earlier
 * path in TearDown, so the real settings are never read or written.
 */
#include "shell/start_scene_rules.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/user_default.h"
#include "testkit/temp_dir.h"

using namespace qv;
using qv::testkit::TempDir;

namespace {

// Only year, month and day are set and the other fields stay zero. The rules read these fields
// directly; nothing passes the value through mktime.
std::tm date(int y, int m, int d) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    return t;
}

class StartRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The path is saved first so that TearDown can put it back even after a failed case.
        _saved = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
    }
    void TearDown() override { UserDefault::getInstance()->setFilePath(_saved); }
    TempDir dir;

private:
    std::string _saved;
};

}  // namespace

// A check is due only when today's date is later than the stored one, so a stored date from
// tomorrow (clock set back) blocks it. Seven characters and empty text count as never checked.
// Longer text is compared by its first eight characters.
TEST_F(StartRulesTest, UpdateCheckRunsOnceADay) {
    const struct {
        const char* name;
        std::optional<std::string> stored;
        bool runs;
    } cases[] = {
        {"first start ever", std::nullopt, true},
        {"same day", "20261214", false},
        {"the day before", "20261213", true},
        {"clock set back", "20261215", false},
        {"seven characters count as never", "2026121", true},
        {"longer text: its first eight characters", "20261214093000", false},
        {"empty text", "", true},
    };
    for (const auto& c : cases) {
        UserDefault* s = UserDefault::getInstance();
        // The key is deleted for each case so that a value stored by an earlier case cannot carry
        // over.
        s->deleteValueForKey(kLastCheckTimeKey);
        if (c.stored) s->setStringForKey(kLastCheckTimeKey, *c.stored);
        EXPECT_EQ(dailyUpdateCheckDue(date(2026, 12, 14)), c.runs) << c.name;
        // Asking never stores anything: only an answered check does.
        EXPECT_EQ(s->getStringForKey(kLastCheckTimeKey, "?"), c.stored.value_or("?")) << c.name;
    }
    // Once the server has answered today, no second check that day.
    recordUpdateCheck(date(2026, 12, 14));
    // recordUpdateCheck writes the date as yyyymmdd, here 20261214.
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey(kLastCheckTimeKey), "20261214");
    EXPECT_FALSE(dailyUpdateCheckDue(date(2026, 12, 14)));
    // Month and year boundaries compare as numbers.
    EXPECT_TRUE(dailyUpdateCheckDue(date(2027, 1, 1)));
}

// A ready layout with progress at or above 99.99999 gets replaced at tick 1. Anything else is
// replaced at tick 42, which at 1.5 s per tick is 63 s.
TEST(LoadingTicker, ReplacesWhenLoadedOrAtTheLatestAfter63Seconds) {
    const struct {
        const char* name;
        bool ready;
        float progress;
        int replacedAtTick;  // 1-based
    } cases[] = {
        {"loaded before the first tick", true, 100.0f, 1},
        {"progress just at the threshold", true, 99.99999f, 1},
        {"layout not in place", false, 100.0f, 42},
        {"loader never finishes", true, 99.9f, 42},
        {"nothing loaded", false, 0.0f, 42},
    };
    for (const auto& c : cases) {
        LoadingTicker t;
        int tick = 0;
        while (tick < 100 && !t.tick(c.ready, c.progress)) ++tick;
        EXPECT_EQ(tick + 1, c.replacedAtTick) << c.name;
    }
    // Progress that completes later is taken at the next tick.
    LoadingTicker t;
    EXPECT_FALSE(t.tick(true, 0.0f));
    EXPECT_FALSE(t.tick(true, 50.0f));
    EXPECT_TRUE(t.tick(true, 100.0f));
    // The counter is expected to stand at 1 after the replacing tick.
    EXPECT_FLOAT_EQ(t.counter, 1.0f);
}

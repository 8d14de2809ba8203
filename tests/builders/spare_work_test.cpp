// Steps a letter offers to idle workers run exactly once, by a helper or by the letter
// itself, and the letter goes on only when its step is done.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "builders/spare_work.h"

using namespace qv;

namespace {

TEST(SpareWork, WithoutHelpersTheOwnerRunsItsJobs) {
    SpareWork spare;
    int runs = 0;
    auto job = spare.offer([&] { ++runs; });
    EXPECT_EQ(runs, 0);
    spare.finish(job);
    EXPECT_EQ(runs, 1);
    // An error of the work reaches the owner.
    auto failing = spare.offer([] { throw std::runtime_error("no"); });
    EXPECT_THROW(spare.finish(failing), std::runtime_error);
}

TEST(SpareWork, AHelperTakesOfferedJobsAndTheOwnerWaitsForThem) {
    SpareWork spare;
    std::thread helper([&] { spare.helpUntilStopped(); });
    std::atomic<bool> release{false};
    std::atomic<std::thread::id> ranOn{};
    auto job = spare.offer([&] {
        ranOn = std::this_thread::get_id();
        while (!release) std::this_thread::yield();
    });
    // The helper takes it (the owner has not come to finish it yet).
    while (job->state.load() == 0) std::this_thread::yield();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
    });
    spare.finish(job);  // waits for the helper
    EXPECT_EQ(job->state.load(), 2);
    EXPECT_EQ(ranOn.load(), helper.get_id());
    releaser.join();
    spare.stop();
    helper.join();
    // After stop, offered jobs are the owner's.
    int runs = 0;
    auto late = spare.offer([&] { ++runs; });
    spare.finish(late);
    EXPECT_EQ(runs, 1);
}

TEST(SpareWork, ManyJobsManyHelpersEachRunOnce) {
    SpareWork spare;
    std::vector<std::thread> helpers;
    for (int i = 0; i < 3; ++i) helpers.emplace_back([&] { spare.helpUntilStopped(); });
    std::vector<std::atomic<int>> runs(400);
    std::vector<std::thread> owners;
    for (int o = 0; o < 4; ++o) {
        owners.emplace_back([&, o] {
            for (int k = 0; k < 100; ++k) {
                auto job = spare.offer([&runs, o, k] { ++runs[static_cast<std::size_t>(o * 100 + k)]; });
                spare.finish(job);
                EXPECT_EQ(runs[static_cast<std::size_t>(o * 100 + k)].load(), 1);
            }
        });
    }
    for (std::thread& t : owners) t.join();
    spare.stop();
    for (std::thread& t : helpers) t.join();
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
}

}  // namespace

// The director's worker threads: its reset, which the program's exit runs, cancels every
// worker and waits until each has ended; what they posted on the way is dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/base/scheduler.h"
#include "platform/base/worker_threads.h"
#include "testkit/process.h"
#include "testkit/scene_kit.h"

using namespace qv;

namespace {

class WorkerThreadsTest : public testkit::SceneTest {};

TEST_F(WorkerThreadsTest, ResetCancelsEveryWorkerAndWaitsForIt) {
    const int threadsBefore = testkit::threadCount();
    WorkerThreads* workers = Director::getInstance()->getWorkerThreads();
    std::atomic<bool> sawCancel{false}, slowEnded{false}, started{false};
    std::atomic<int> delivered{0};
    // One works until it is cancelled, posting as it goes; one ignores the cancel and
    // takes a moment longer to end.
    workers->start([&](const std::atomic<bool>& cancelled) {
        started = true;
        while (!cancelled) {
            Director::getInstance()->getScheduler()->performFunctionInCocosThread([&delivered] { ++delivered; });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        sawCancel = true;
    });
    WorkerThreads::CancelFlag slow = workers->start([&](const std::atomic<bool>&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        slowEnded = true;
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(workers->running(), 2u);

    testkit::resetDirector();
    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(slowEnded) << "the exit went on before the worker ended";
    EXPECT_TRUE(slow->load()) << "every worker is told to stop";
    EXPECT_EQ(workers->running(), 0u);
    EXPECT_EQ(testkit::threadCount(), threadsBefore);
    // What they posted before the reset never runs.
    testkit::stepFrames(2);
    EXPECT_EQ(delivered, 0);
}

// The flag start() returns stops that worker alone (its owner going away).
TEST_F(WorkerThreadsTest, OneWorkerIsCancelledByItsOwnFlag) {
    WorkerThreads* workers = Director::getInstance()->getWorkerThreads();
    std::atomic<bool> firstEnded{false}, secondEnded{false};
    auto work = [](std::atomic<bool>& ended) {
        return [&ended](const std::atomic<bool>& cancelled) {
            while (!cancelled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ended = true;
        };
    };
    WorkerThreads::CancelFlag first = workers->start(work(firstEnded));
    workers->start(work(secondEnded));
    first->store(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!firstEnded && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(firstEnded);
    EXPECT_FALSE(secondEnded);
    EXPECT_EQ(workers->running(), 1u);
    workers->stopAll();
    EXPECT_TRUE(secondEnded);
}

}  // namespace

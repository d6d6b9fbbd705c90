#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "blitter/blit_worker.h"
#include "blitter_fixture.h"

namespace vx4k {
namespace {

using test::ScopedEnv;

TEST(BlitWorker, OnlyALeadingZeroSwitchesTheThreadOff) {
    const struct {
        const char* value;
        bool threaded;
    } cases[] = {{nullptr, true}, {"", true}, {"1", true}, {"yes", true}, {" 0", true},
                 {"0", false},    {"0abc", false}, {"00", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(blit_thread_enabled(c.value), c.threaded) << (c.value ? c.value : "(unset)");
        ScopedEnv env("VX4K_BLIT_THREAD", c.value);
        blit_worker worker([] {});
        EXPECT_EQ(worker.threaded(), c.threaded);
    }
}

TEST(BlitWorker, InlineModeRunsTheListDuringTheHandOver) {
    ScopedEnv env("VX4K_BLIT_THREAD", "0");
    int runs = 0;
    blit_worker worker([&] { ++runs; });
    worker.hand_over();
    EXPECT_EQ(runs, 1);
    worker.wait_idle();
    EXPECT_EQ(runs, 1);
}

TEST(BlitWorker, WaitIdleReturnsAfterTheListHasRun) {
    ScopedEnv env("VX4K_BLIT_THREAD", nullptr);
    int runs = 0;  // written by the worker, read here only after wait_idle
    blit_worker worker([&] { ++runs; });
    for (int i = 1; i <= 50; ++i) {
        worker.hand_over();
        worker.wait_idle();
        ASSERT_EQ(runs, i);
    }
}

// A stop while a list is being drawn lets that list finish and then ends the thread.
TEST(BlitWorker, StopWaitsForTheListBeingDrawn) {
    ScopedEnv env("VX4K_BLIT_THREAD", nullptr);
    std::mutex m;
    std::condition_variable cv;
    bool started = false, release = false;
    std::atomic<int> finished{0};
    {
        blit_worker worker([&] {
            std::unique_lock lock(m);
            started = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
            ++finished;
        });
        worker.hand_over();
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return started; });
        release = true;
        cv.notify_all();
    }
    EXPECT_EQ(finished, 1);
}

// A list handed over just before the stop may not have started; the stop then ends the thread
// without drawing it. Either way the stop returns and nothing runs afterwards.
TEST(BlitWorker, StopWithAListPendingEndsTheThread) {
    ScopedEnv env("VX4K_BLIT_THREAD", nullptr);
    std::atomic<int> runs{0};
    int dropped = 0;
    for (int i = 0; i < 200; ++i) {
        const int before = runs;
        {
            blit_worker worker([&] { ++runs; });
            worker.hand_over();
        }
        dropped += runs == before;
        ASSERT_LE(runs - before, 1);
    }
    // With the hand-over and the stop back to back, the thread rarely gets to the list first.
    EXPECT_GT(dropped, 0);
}

}  // namespace
}  // namespace vx4k

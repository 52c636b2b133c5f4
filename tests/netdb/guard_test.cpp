// The wait between unlinking and freeing: a frame inside the decoder on
// another thread holds it, frames arriving after it started do not.
#include "netdb/guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
using namespace std::chrono_literals;

// A capture thread with one frame inside until let go.
struct FrameInside {
    std::atomic<bool> in{false}, go{false};
    std::thread t{[this] {
        int slot = inflight_enter();
        in.store(true);
        while (!go.load())
            std::this_thread::sleep_for(1ms);
        inflight_leave(slot);
    }};
    FrameInside()
    {
        while (!in.load())
            std::this_thread::sleep_for(1ms);
    }
    ~FrameInside()
    {
        go.store(true);
        t.join();
    }
};

TEST(Guard, GraceWaitsForFramesInsideAndNotForLaterOnes)
{
    for (int round = 0; round < 3; round++) {  // each epoch's slot in turn, and threads' slots reused
        auto early = std::make_unique<FrameInside>();
        EXPECT_EQ(inflight_count(), 1u);
        std::atomic<bool> done{false};
        std::thread deleter([&] {
            netdb_grace();
            done.store(true);
        });
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(done.load()) << "round " << round;
        FrameInside late;  // entered after the wait began
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(done.load()) << "round " << round;
        early.reset();
        deleter.join();
        EXPECT_TRUE(done.load());
        EXPECT_EQ(inflight_count(), 1u);  // the late one, still inside
    }
    EXPECT_EQ(inflight_count(), 0u);
}

TEST(Guard, ManyShortLivedThreadsEachCountTheirFrames)
{
    // More threads than the per-thread table holds, one after another:
    // every one's frame is counted while inside and gone after.
    for (int i = 0; i < 100; i++) {
        FrameInside f;
        ASSERT_EQ(inflight_count(), 1u) << i;
    }
    EXPECT_EQ(inflight_count(), 0u);
}
}  // namespace

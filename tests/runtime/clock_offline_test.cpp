// The clock driven by a capture's time stamps: passes come when their time
// has, the housekeeping on the same ticks as live, and the agent's wall
// clock reads the capture's time.
#include "runtime/clock.h"
#include "runtime/timeutil.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
std::vector<uint32_t> g_seconds;  // ticks at which the second hook ran
void on_second() { g_seconds.push_back(ticks.load()); }

struct OfflineClock : testing::Test {
    static constexpr int64_t T0 = 1767603600LL * 1000000;  // 2026-01-05 09:00:00 UTC
    void SetUp() override
    {
        g_seconds.clear();
        ticks.store(0);
        clock_set_second_hook(on_second);
        clock_offline_begin(T0);
    }
    void TearDown() override
    {
        clock_offline_end();
        clock_set_second_hook(nullptr);
        ticks.store(0);
    }
    // Runs every pass due by usec; how many ran.
    static int run_to(int64_t usec)
    {
        int n = 0;
        while (clock_offline_step(usec))
            n++;
        return n;
    }
};
}  // namespace

TEST_F(OfflineClock, PassesComeEighteenASecondWithTheHousekeepingOnTheLiveTicks)
{
    EXPECT_EQ(run_to(T0), 0);
    EXPECT_EQ(run_to(T0 + 55554), 0);  // tick 1 is due 1/18 s in
    EXPECT_EQ(run_to(T0 + 55555), 1);
    EXPECT_EQ(ticks.load(), 1u);
    EXPECT_EQ(run_to(T0 + 3 * 1000000), 53);
    EXPECT_EQ(ticks.load(), 54u);
    EXPECT_EQ(g_seconds, (std::vector<uint32_t>{1, 19, 37}));
    // An hour of capture is an hour of ticks.
    run_to(T0 + 3600LL * 1000000);
    EXPECT_EQ(ticks.load(), 64800u);
    EXPECT_EQ(g_seconds.size(), 3600u);
}

TEST_F(OfflineClock, TheWallClockReadsTheCaptureAndNeverRunsBack)
{
    run_to(T0 + 2500000);
    EXPECT_EQ(wall_seconds(), 1767603602);
    uint32_t s, us;
    fine_clock(&s, &us);
    EXPECT_EQ(s, 1767603602u);
    EXPECT_EQ(us, 500000u);
    // A record stamped earlier than the clock is handled at the clock's time.
    uint32_t t = ticks.load();
    EXPECT_EQ(run_to(T0 + 1000000), 0);
    EXPECT_EQ(ticks.load(), t);
    EXPECT_EQ(clock_offline_usec(), T0 + 2500000);
}

TEST_F(OfflineClock, AJumpOfMoreThanADayRunsNoPassesForTheGap)
{
    run_to(T0 + 1000000);
    uint32_t t = ticks.load();
    int64_t later = T0 + 30LL * 86400 * 1000000;
    EXPECT_EQ(run_to(later), 0);
    EXPECT_EQ(ticks.load(), t);
    EXPECT_EQ(clock_offline_usec(), later);
    // From there the clock goes on as before.
    EXPECT_EQ(run_to(later + 1000000), 18);
}

TEST_F(OfflineClock, LiveAgainAfterTheEnd)
{
    clock_offline_end();
    EXPECT_EQ(clock_offline_usec(), -1);
    EXPECT_FALSE(clock_offline_step(T0 + 10000000));
    EXPECT_GT(wall_seconds(), 1767603600);  // the computer's clock: this test runs after 2026
}

#include "runtime/timeutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

TEST(UptimeText, PicksTheLargestUnit)
{
    struct {
        uint32_t secs;
        const char* text;
    } cases[] = {
        {0, "0 minutes, 0 sec."},
        {59, "0 minutes, 59 sec."},
        {3599, "59 minutes, 59 sec."},
        {3661, "1 hours, 1m:1s"},
        {86399, "23 hours, 59m:59s"},
        {90061, "1 days, 1h:1m:1s"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(uptime_text(c.secs), c.text) << c.secs;
}

TEST(TimeText, CalendarTextAndErrors)
{
    setenv("TZ", "UTC", 1);
    char buf[64];
    EXPECT_EQ(time_text(0, buf, sizeof buf), -1);
    ASSERT_EQ(time_text(1797897600, buf, sizeof buf), 0);  // 2026-12-22 00:00:00 UTC
    EXPECT_STREQ(buf, "Tue Dec 22 00:00:00 2026\n");
    ASSERT_EQ(time_text(1797897600, buf, 11), 0);
    EXPECT_STREQ(buf, "Tue Dec 22");
}

TEST(FineClock, MovesForwardInMicroseconds)
{
    uint32_t s0, u0, s1, u1;
    fine_clock(&s0, &u0);
    fine_clock(&s1, &u1);
    EXPECT_LT(u0, 1000000u);
    EXPECT_GE((uint64_t)s1 * 1000000 + u1, (uint64_t)s0 * 1000000 + u0);
}

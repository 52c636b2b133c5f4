#include "platform/udp.h"

#include <gtest/gtest.h>

#include <unistd.h>

// Two claims of one number in one process: each gets its own.
TEST(PlatUdp, UniqueNumbersAreNotHandedOutTwice)
{
    uint32_t first = 0x50000000u + (uint32_t)getpid() * 16;
    uint32_t a = plat_unique_number(first);
    uint32_t b = plat_unique_number(first);
    EXPECT_GE(a, first);
    EXPECT_GT(b, a);
    EXPECT_LT(b, first + 16);
}

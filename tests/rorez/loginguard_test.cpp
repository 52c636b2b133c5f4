#include "rorez/loginguard.h"

#include "../ip4.h"
#include "../runtime/capture.h"
#include "runtime/clock.h"

#include <gtest/gtest.h>

namespace {
// The ticks stand still unless a test moves them.
struct TickGuard {
    uint32_t saved = ticks.load();
    ~TickGuard() { ticks.store(saved); }
};
}  // namespace

TEST(LoginGuard, HoldsGrowPerAddressAfterTheFreeFailures)
{
    OutputCapture out;
    TickGuard t;
    uint32_t a = ip4(10, 9, 0, 1), b = ip4(10, 9, 0, 2);
    const uint32_t want[] = {0, 0, 0, 9, 18, 36, 72, 72, 72};
    for (uint32_t hold : want)
        EXPECT_EQ(login_failed(a), hold);
    EXPECT_EQ(login_failures(a), 9u);
    // Another address starts with nothing held.
    EXPECT_EQ(login_failed(b), 0u);
    // A login that works clears the address; a quiet one is forgotten.
    login_succeeded(a);
    EXPECT_EQ(login_failed(a), 0u);
    ticks.store(ticks.load() + LOGIN_FORGET_TICKS + 1);
    EXPECT_EQ(login_failures(b), 0u);
    login_succeeded(a);
    login_succeeded(b);
}

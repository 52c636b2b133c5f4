#include "runtime/lock.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
struct Locks : testing::Test {
    void SetUp() override { locks_create(); }
};
}  // namespace

TEST_F(Locks, EnterAndLeaveKeepTheDepth)
{
    OutputCapture out;
    lock_enter(lk_conns);
    EXPECT_EQ(lock_depth(lk_conns), 1);
    lock_leave(lk_conns);
    EXPECT_EQ(lock_depth(lk_conns), 0);
    EXPECT_EQ(OutputCapture::console(), "");
}

TEST_F(Locks, TakingTwiceIsTrappedButHeld)
{
    OutputCapture out;
    lock_enter(lk_iphosts);
    lock_enter(lk_iphosts);
    EXPECT_EQ(lock_depth(lk_iphosts), 2);
    EXPECT_NE(OutputCapture::console().find("warning: trap at file"), std::string::npos);
    lock_leave(lk_iphosts);
    lock_leave(lk_iphosts);
    EXPECT_EQ(lock_depth(lk_iphosts), 0);
    // Free again: another thread can take it.
    std::thread([] {
        lock_enter(lk_iphosts);
        lock_leave(lk_iphosts);
    }).join();
}

TEST_F(Locks, LeavingALockNotHeldIsTrappedAndHarmless)
{
    OutputCapture out;
    lock_enter(lk_machosts);
    std::thread([] { lock_leave(lk_machosts); }).join();
    EXPECT_NE(OutputCapture::console().find("warning: trap at file"), std::string::npos);
    EXPECT_EQ(lock_depth(lk_machosts), 1);
    lock_leave(lk_machosts);
    EXPECT_EQ(lock_depth(lk_machosts), 0);
}

TEST_F(Locks, EveryHomeDesignatesItsLock)
{
    Lock* all[] = {lk_largepool, lk_smallpool, lk_emptypool, lk_alertfree, lk_alertpend, lk_blocklist,
                   lk_community, lk_conns,     lk_machosts,  lk_iphosts,   lk_blockindex, lk_spare};
    for (Lock* lk : all) {
        ASSERT_NE(lk, nullptr);
        EXPECT_EQ(*lk->home, lk);
    }
}

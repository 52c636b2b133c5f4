// A connection cut by a block entry keeps a pointer to it: deleting the entry
// clears the pointer, and its memory waits for the reclaim (a capture thread
// may still be using it).
#include "fixture.h"

#include "policy/blocklist.h"

namespace {
class BlockRef : public NetDb {};

TEST_F(BlockRef, DeletedEntryIsForgottenAndFreedOnlyAtTheReclaim)
{
    blocklists_clear();
    BlockInfo bi{};
    bi.reason = reason_other();
    BlockedIp* a = tv_newip(ip4(203, 0, 113, 7), &bi, BO_RUN, community_local());
    BlockedIp* b = tv_newip(ip4(203, 0, 113, 8), &bi, BO_RUN, community_local());
    ASSERT_TRUE(a && b);
    Conn* one = conn_new(0, 6, ip4(192, 168, 1, 5), 40000, ip4(203, 0, 113, 7), 80);
    Conn* two = conn_new(0, 6, ip4(192, 168, 1, 5), 40001, ip4(203, 0, 113, 8), 80);
    ASSERT_TRUE(one && two);
    one->blockkind = two->blockkind = 1;
    one->blockentry.store(a);
    two->blockentry.store(b);

    del_ipe(a, false);
    EXPECT_EQ(one->blockentry.load(), nullptr);
    EXPECT_EQ(two->blockentry.load(), b);
    EXPECT_EQ(tv_findip(ip4(203, 0, 113, 7)), nullptr);
    // Still readable (the sanitizer build would stop on a freed record).
    EXPECT_EQ(a->addr, ip4(203, 0, 113, 7));
    uint32_t before = heap_outstanding();
    // A frame that found the entry before the delete stores it late.
    one->blockentry.store(a);
    blocklist_reclaim();
    EXPECT_EQ(one->blockentry.load(), nullptr);
    EXPECT_LT(heap_outstanding(), before);
    blocklist_reclaim();  // nothing left: no second free
    blocklists_clear();
}
}  // namespace

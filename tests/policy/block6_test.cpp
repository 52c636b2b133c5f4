// The learned IPv6 addresses of blocked names: held for their time, kept to
// one name, given up when the name goes, and bounded.
#include "policy/block6.h"
#include "policy/dnslearn.h"

#include "fixture.h"

#include <arpa/inet.h>

namespace {
struct Addr6 {
    uint8_t b[16];
};
Addr6 a6(const char* text)
{
    Addr6 a{};
    EXPECT_EQ(inet_pton(AF_INET6, text, a.b), 1) << text;
    return a;
}

class Block6 : public PolicyTest {
protected:
    BlockedName* ads = nullptr;
    BlockedName* other = nullptr;
    void SetUp() override
    {
        PolicyTest::SetUp();
        block6_clear();
        dns_crossmatches.store(0);
        ads = tv_newname("ads.example", local());
        other = tv_newname("other.example", local());
        ASSERT_TRUE(ads && other);
    }
    void TearDown() override
    {
        block6_clear();
        PolicyTest::TearDown();
    }
};

TEST_F(Block6, HeldForItsTimeToLiveThenGone)
{
    Addr6 a = a6("2001:db8::1");
    ASSERT_EQ(block6_learn(ads, a.b, 10), 0);
    EXPECT_EQ(ads->ttl, 10);
    uint32_t hold = dns_holdtime(10);
    ticks.store(5000 + hold - 1);
    EXPECT_EQ(block6_find(a.b), ads);
    ticks.store(5000 + hold);
    EXPECT_EQ(block6_find(a.b), nullptr);
    // A new answer renews it.
    ASSERT_EQ(block6_learn(ads, a.b, 0), 0);
    EXPECT_EQ(block6_find(a.b), ads);
    EXPECT_EQ(block6_count(), 1);
}

TEST_F(Block6, AnAddressHeldForAnotherNameIsACrossMatch)
{
    Addr6 a = a6("2001:db8::2");
    ASSERT_EQ(block6_learn(ads, a.b, 300), 0);
    EXPECT_EQ(block6_learn(other, a.b, 300), RC_FAILED);
    EXPECT_EQ(block6_find(a.b), ads);
    EXPECT_EQ(dns_crossmatches.load(), 1u);
    // Once its hold is over, the other name may have it.
    ticks.store(5000 + dns_holdtime(300));
    EXPECT_EQ(block6_learn(other, a.b, 300), 0);
    EXPECT_EQ(block6_find(a.b), other);
}

TEST_F(Block6, ADeletedNameLeavesNothingThatBlocks)
{
    Addr6 a = a6("2001:db8::3");
    ASSERT_EQ(block6_learn(ads, a.b, 300), 0);
    tv_delname(ads);
    EXPECT_EQ(block6_find(a.b), nullptr);
    EXPECT_EQ(block6_learn(ads, a6("2001:db8::4").b, 300), RC_FAILED);
    // A name added again under the same text finds its addresses again.
    BlockedName* again = tv_newname("ads.example", local());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(block6_find(a.b), again);
}

TEST_F(Block6, AFullTableGivesUpTheEntryNearestItsEnd)
{
    uint32_t before = block6_displaced.load();
    char text[64];
    for (int i = 0; i < BLOCK6_MAX; i++) {
        snprintf(text, sizeof text, "2001:db8::%x", 0x100 + i);
        // The fifth has the shortest hold.
        ASSERT_EQ(block6_learn(ads, a6(text).b, i == 5 ? 1 : 600), 0);
    }
    ASSERT_EQ(block6_learn(ads, a6("2001:db8::ffff").b, 600), 0);
    EXPECT_EQ(block6_count(), BLOCK6_MAX);
    EXPECT_EQ(block6_displaced.load() - before, 1u);
    EXPECT_EQ(block6_find(a6("2001:db8::105").b), nullptr);
    EXPECT_EQ(block6_find(a6("2001:db8::104").b), ads);
    EXPECT_EQ(block6_find(a6("2001:db8::ffff").b), ads);
    // A run-out entry is reused before any held one is given up.
    ticks.store(5000 + dns_holdtime(600));
    ASSERT_EQ(block6_learn(ads, a6("2001:db8::eeee").b, 600), 0);
    EXPECT_EQ(block6_displaced.load() - before, 1u);
}
}  // namespace

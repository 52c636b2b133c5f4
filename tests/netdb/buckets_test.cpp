#include "fixture.h"

#include "netdb/buckets.h"
#include "netdb/kinds.h"

#include <arpa/inet.h>

namespace {
template <class T>
int longest_chain(std::span<std::atomic<T*>> heads)
{
    int longest = 0;
    for (auto& head : heads) {
        int n = 0;
        for (T* r = head.load(); r; r = r->next.load())
            n++;
        longest = std::max(longest, n);
    }
    return longest;
}

// Sets of keys that all fell into one bucket of sums of their bytes: a
// sender choosing its addresses and ports could build any of them.
constexpr int KEYS = 2000;
constexpr int CHAIN_MAX = 8;
}  // namespace

TEST_F(NetDb, KeysOfOneByteSumSpreadOverTheConnectionTable)
{
    uint32_t local = ip4(192, 168, 1, 10);
    for (int i = 0; i < KEYS; i++) {
        uint32_t remote = htonl(ntohl(ip4(10, 0, 0, 0)) + (uint32_t)i);
        uint16_t rport = (uint16_t)(60000 - i);
        // Address plus port is the same for every key.
        ASSERT_EQ(ntohl(remote) + rport, ntohl(ip4(10, 0, 0, 0)) + 60000u);
        ASSERT_NE(conn_new(1, KIND_TCP, local, 80, remote, rport), nullptr);
    }
    EXPECT_LE(longest_chain(conn_heads()), CHAIN_MAX);
}

TEST_F(NetDb, MacAddressesOfOneByteSumSpreadOverTheHostTable)
{
    int made = 0;
    for (int x = 0; x < 256 && made < KEYS; x++) {
        for (int y = 0; y < 256 && made < KEYS; y++) {
            int z = 400 - x - y;
            if (z < 0 || z > 255)
                continue;
            const uint8_t mac[6] = {0x02, 0x00, 0x00, (uint8_t)x, (uint8_t)y, (uint8_t)z};
            ASSERT_NE(machost_new(1, mac, 0, KIND_ARP, -1), nullptr);
            made++;
        }
    }
    ASSERT_EQ(made, KEYS);
    EXPECT_LE(longest_chain(machost_heads()), CHAIN_MAX);
}

TEST_F(NetDb, AddressesOfOneFirstAndLastOctetSpreadOverTheIpHostTable)
{
    for (int i = 0; i < KEYS; i++)
        ASSERT_NE(iphost_new(1, ip4(10, i >> 8, i & 0xFF, 3)), nullptr);
    EXPECT_LE(longest_chain(iphost_heads()), CHAIN_MAX);
}

TEST(NetDbBuckets, CountsFollowTheLimits)
{
    struct Case {
        int64_t limit;
        uint32_t buckets;
    } cases[] = {
        {1, BUCKETS_MIN}, {64, 64}, {65, 128}, {10000, 16384}, {16384, 16384}, {100000, 131072},
        {1000000, BUCKETS_MAX}, {50000000, BUCKETS_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(buckets_for(c.limit), c.buckets) << c.limit;
}

TEST_F(NetDb, AConnectionIsNamedByItsBucketInTheLowBitsOfItsIdentifier)
{
    Conn* c = conn_new(1, KIND_TCP, ip4(192, 168, 1, 10), 40000, ip4(198, 51, 100, 7), 443);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->id & (BUCKETS_MAX - 1), (uint64_t)c->bucket);
    EXPECT_EQ(conn_valid(c->id), c);
    // The same serial with another bucket, one past the table among them, names nothing.
    uint64_t serial = c->id & ~(uint64_t)(BUCKETS_MAX - 1);
    for (uint64_t b : {(uint64_t)(c->bucket ^ 1), (uint64_t)conn_buckets, (uint64_t)BUCKETS_MAX - 1})
        EXPECT_EQ(conn_valid(serial | b), nullptr) << b;
}

// The IPv6 addresses a MAC host uses, learned from the frames it sends and
// its neighbour advertisements: a few slots, the least recently seen given
// up for a new one. Its interface's capture thread is the only writer;
// pages and the console read a copy, retrying while a write is under way.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>

constexpr int HOST_IP6_MAX = 4;

struct Ip6Addrs {
    std::atomic<uint32_t> gen{0};   // odd while a slot changes
    std::atomic<uint64_t> w[HOST_IP6_MAX][2];
    std::atomic<uint32_t> seen[HOST_IP6_MAX];
    std::atomic<uint8_t> count{0};
};

// Notes that the host used addr now: true when it was not in the list.
bool ip6_note(Ip6Addrs* l, const uint8_t addr[16], uint32_t now);
// Copies the addresses into out; their number.
int ip6_copy(const Ip6Addrs* l, uint8_t out[HOST_IP6_MAX][16]);
// fe80::/10, valid only on its own link.
inline bool ip6_link_local(const uint8_t a[16]) { return a[0] == 0xfe && (a[1] & 0xc0) == 0x80; }
// ::, the address of a sender that has none yet.
inline bool ip6_unspecified(const uint8_t a[16])
{
    static const uint8_t zero[16] = {};
    return memcmp(a, zero, 16) == 0;
}
// An address a host can be known by: not unspecified, loopback or multicast.
inline bool ip6_usable(const uint8_t a[16])
{
    static const uint8_t zero[15] = {};
    return a[0] != 0xff && !(memcmp(a, zero, 15) == 0 && a[15] <= 1);
}
// The slot of addr in a fixed table of n slots kept per address.
inline unsigned ip6_slot(const uint8_t a[16], unsigned n)
{
    unsigned h = 0;
    for (int i = 0; i < 16; i++)
        h = h * 31 + a[i];
    return h % n;
}

// The bounded IPv6 address list of a MAC host.
#include "netdb/ip6addrs.h"

#include <cstring>

namespace {
void words(const uint8_t a[16], uint64_t* hi, uint64_t* lo)
{
    memcpy(hi, a, 8);
    memcpy(lo, a + 8, 8);
}
}  // namespace

bool ip6_note(Ip6Addrs* l, const uint8_t addr[16], uint32_t now)
{
    uint64_t hi, lo;
    words(addr, &hi, &lo);
    int n = l->count.load(std::memory_order_relaxed);
    for (int i = 0; i < n; i++) {
        if (l->w[i][0].load(std::memory_order_relaxed) == hi && l->w[i][1].load(std::memory_order_relaxed) == lo) {
            l->seen[i].store(now, std::memory_order_relaxed);
            return false;
        }
    }
    int slot = n;
    if (n == HOST_IP6_MAX) {
        slot = 0;
        for (int i = 1; i < n; i++)
            if ((int32_t)(l->seen[i].load(std::memory_order_relaxed) - l->seen[slot].load(std::memory_order_relaxed)) < 0)
                slot = i;
    }
    uint32_t g = l->gen.load(std::memory_order_relaxed);
    l->gen.store(g + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    l->w[slot][0].store(hi, std::memory_order_relaxed);
    l->w[slot][1].store(lo, std::memory_order_relaxed);
    l->seen[slot].store(now, std::memory_order_relaxed);
    if (slot == n)
        l->count.store((uint8_t)(n + 1), std::memory_order_relaxed);
    l->gen.store(g + 2, std::memory_order_release);
    return true;
}

int ip6_copy(const Ip6Addrs* l, uint8_t out[HOST_IP6_MAX][16])
{
    for (;;) {
        uint32_t g = l->gen.load(std::memory_order_acquire);
        if (g & 1)
            continue;
        int n = l->count.load(std::memory_order_relaxed);
        for (int i = 0; i < n; i++) {
            uint64_t hi = l->w[i][0].load(std::memory_order_relaxed), lo = l->w[i][1].load(std::memory_order_relaxed);
            memcpy(out[i], &hi, 8);
            memcpy(out[i] + 8, &lo, 8);
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (l->gen.load(std::memory_order_relaxed) == g)
            return n;
    }
}

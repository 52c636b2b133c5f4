// Learned IPv6 addresses of blocked names: a fixed table under the index lock,
// each entry keeping its name's text so that a deleted name never leaves a
// dangling entry behind.
#include "policy/block6.h"

#include "policy/blocklist.h"
#include "policy/dnslearn.h"
#include "runtime/clock.h"
#include "runtime/lock.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <cstdio>
#include <cstring>

std::atomic<uint32_t> block6_displaced;
std::atomic<uint32_t> block6_generation{1};

namespace {
struct Learned6 {
    uint8_t addr[16];
    uint32_t until;  // tick the hold ends
    char name[NAME_MAX_LEN + 1];
};

Learned6 g_table[BLOCK6_MAX];
int g_used;  // entries 0..g_used-1 have been written

// The index lock unless this thread holds it already: it is never taken twice.
struct IndexHold {
    bool taken;
    IndexHold() : taken(!lock_held(lk_blockindex))
    {
        if (taken)
            lock_enter(lk_blockindex);
    }
    IndexHold(const IndexHold&) = delete;
    IndexHold& operator=(const IndexHold&) = delete;
    ~IndexHold()
    {
        if (taken)
            lock_leave(lk_blockindex);
    }
};

bool held(const Learned6& e, uint32_t now) { return e.name[0] != '\0' && (int32_t)(e.until - now) > 0; }

Learned6* find(const uint8_t addr[16])
{
    for (int i = 0; i < g_used; i++) {
        if (memcmp(g_table[i].addr, addr, 16) == 0)
            return &g_table[i];
    }
    return nullptr;
}

// A free or run-out entry, else the one whose hold ends first.
Learned6* slot(uint32_t now)
{
    if (g_used < BLOCK6_MAX)
        return &g_table[g_used++];
    Learned6* soonest = &g_table[0];
    for (auto& e : g_table) {
        if (!held(e, now))
            return &e;
        if ((int32_t)(e.until - soonest->until) < 0)
            soonest = &e;
    }
    block6_displaced.fetch_add(1, std::memory_order_relaxed);
    return soonest;
}
}  // namespace

int block6_learn(BlockedName* n, const uint8_t addr[16], uint32_t ttl)
{
    if (!n || !n->name || !addr) {
        trap();
        return RC_FAILED;
    }
    IndexHold h;
    if ((n->bi.status & BK_KIND_MASK) != BK_NAME)
        return RC_FAILED;  // deleted since the answer's lookup found it
    uint32_t now = ticks.load(std::memory_order_relaxed);
    Learned6* e = find(addr);
    if (e && held(*e, now) && strcmp(e->name, n->name) != 0) {
        dns_crossmatches.fetch_add(1, std::memory_order_relaxed);
        return RC_FAILED;
    }
    // Held addresses are what the wake filter lists: one that joins them is a change.
    if (!e || !held(*e, now))
        block6_generation.fetch_add(1, std::memory_order_release);
    if (!e)
        e = slot(now);
    memcpy(e->addr, addr, 16);
    snprintf(e->name, sizeof e->name, "%s", n->name);
    e->until = now + dns_holdtime(ttl);
    int32_t t = ttl > (uint32_t)INT32_MAX ? INT32_MAX : (int32_t)ttl;
    if (n->ttl != -1 && n->ttl < t)
        n->ttl = t;
    return 0;
}

BlockedName* block6_find(const uint8_t addr[16])
{
    IndexHold h;
    Learned6* e = find(addr);
    if (!e || !held(*e, ticks.load(std::memory_order_relaxed)))
        return nullptr;
    BlockedName* n = tv_findname(e->name);
    if (!n || strcmp(n->name, e->name) != 0)
        return nullptr;
    return n;
}

int block6_count()
{
    IndexHold h;
    int n = 0;
    for (int i = 0; i < g_used; i++)
        n += g_table[i].name[0] != '\0';
    return n;
}

int block6_addrs(uint8_t (*out)[16], int max)
{
    IndexHold h;
    uint32_t now = ticks.load(std::memory_order_relaxed);
    int n = 0;
    for (int i = 0; i < g_used && n < max; i++) {
        if (held(g_table[i], now))
            memcpy(out[n++], g_table[i].addr, 16);
    }
    return n;
}

void block6_clear()
{
    IndexHold h;
    memset(g_table, 0, sizeof g_table);
    g_used = 0;
    block6_generation.fetch_add(1, std::memory_order_release);
}

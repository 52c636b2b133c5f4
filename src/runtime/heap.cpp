#include "runtime/heap.h"

#include "runtime/panic.h"
#include "runtime/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
// Every block: a header, the caller's bytes, one guard byte. The header keeps
// the data 16-byte aligned on 64-bit.
struct BlockHead {
    uint8_t mark;   // 'M'
    uint8_t state;  // 'M' in use, 'F' released
    uint8_t pad[2];
    uint32_t len;
    uint8_t* data;
};
static_assert(sizeof(BlockHead) == 16, "header keeps data aligned");

constexpr uint8_t MARK = 0x4D;
constexpr uint8_t RELEASED = 0x46;

// Released blocks wait here before going back to the system allocator, so a
// second release of a recent block is caught by looking it up, not by reading
// memory the system already owns.
constexpr int QUARANTINE = 64;

std::mutex g_heap_mu;
thread_local bool t_in_heap = false;
HeapStats g;
BlockHead* g_quarantine[QUARANTINE];
int g_qnext;

void count_size(uint32_t n)
{
    for (int i = 0; i < g.nsizes; i++) {
        if (g.sizes[i].size == n) {
            g.sizes[i].allocs++;
            g.sizes[i].outstanding += n;
            return;
        }
    }
    if (g.nsizes < 30)
        g.sizes[g.nsizes++] = {n, 1, n};
}

void* account_alloc(size_t n)
{
    if (n == 0)
        trap();
    if (n > 0xFFFFFF00u) {
        g.failed++;
        return nullptr;
    }
    uint8_t* raw = static_cast<uint8_t*>(malloc(sizeof(BlockHead) + n + 1));
    if (!raw) {
        g.failed++;
        return nullptr;
    }
    BlockHead* h = reinterpret_cast<BlockHead*>(raw);
    h->mark = MARK;
    h->state = MARK;
    h->pad[0] = h->pad[1] = 0;
    h->len = (uint32_t)n;
    h->data = raw + sizeof(BlockHead);
    h->data[n] = MARK;
    uintptr_t a = (uintptr_t)h->data;
    if (g.lowest == 0 || a < g.lowest)
        g.lowest = a;
    if (a > g.highest)
        g.highest = a;
    count_size((uint32_t)n);
    g.allocs++;
    g.alloc_bytes += (uint32_t)n;
    if ((uint32_t)n > g.biggest)
        g.biggest = (uint32_t)n;
    uint32_t cur = g.alloc_bytes - g.free_bytes;
    if (cur > g.max_current)
        g.max_current = cur;
    return h->data;
}

void account_free(void* p)
{
    uintptr_t a = (uintptr_t)p;
    if (a < g.lowest || a > g.highest) {
        trap();
        return;
    }
    BlockHead* h = reinterpret_cast<BlockHead*>(static_cast<uint8_t*>(p) - sizeof(BlockHead));
    for (BlockHead* q : g_quarantine) {
        if (q == h) {
            trap();  // released twice
            return;
        }
    }
    if (h->mark != MARK || h->data != p) {
        trap();
        return;
    }
    if (h->state == RELEASED) {
        trap();
        return;
    }
    h->state = RELEASED;
    if (h->data[h->len] != MARK) {
        trap();  // overrun: the block leaves circulation, marked released
        return;
    }
    g.frees++;
    g.free_bytes += h->len;
    for (int i = 0; i < g.nsizes; i++) {
        if (g.sizes[i].size == h->len) {
            g.sizes[i].outstanding -= h->len;
            break;
        }
    }
    BlockHead* old = g_quarantine[g_qnext];
    g_quarantine[g_qnext] = h;
    g_qnext = (g_qnext + 1) % QUARANTINE;
    free(old);
}
}  // namespace

void* heap_alloc(size_t n)
{
    if (t_in_heap)
        panic("heap");
    std::lock_guard<std::mutex> lk(g_heap_mu);
    t_in_heap = true;
    void* p = account_alloc(n);
    t_in_heap = false;
    if (p)
        memset(p, 0, n);
    return p;
}

void heap_free(void* p)
{
    if (!p)
        return;
    if (t_in_heap)
        panic("heap");
    std::lock_guard<std::mutex> lk(g_heap_mu);
    t_in_heap = true;
    account_free(p);
    t_in_heap = false;
}

HeapStats heap_stats()
{
    std::lock_guard<std::mutex> lk(g_heap_mu);
    return g;
}

void memory_report()
{
    HeapStats s = heap_stats();
    console_printf(nullptr, "wrappers: allocs: %lu,  frees: %lu,  allocbytes: %lu freebytes: %lu\n",
                   (unsigned long)s.allocs, (unsigned long)s.frees, (unsigned long)s.alloc_bytes,
                   (unsigned long)s.free_bytes);
    console_printf(nullptr, "alloced: current bytes: %lu  max bytes: %lu\n",
                   (unsigned long)(s.alloc_bytes - s.free_bytes), (unsigned long)s.max_current);
    console_printf(nullptr, "biggest block: %u,  allocs failed: %lu\n", s.biggest, (unsigned long)s.failed);
    console_printf(nullptr, "Block sizes, in size[alloc - free = cur] format:");
    for (int i = 0; i < s.nsizes; i++) {
        const HeapSize& e = s.sizes[i];
        if (i % 3 == 0)
            console_printf(nullptr, "\n");
        unsigned long cur = e.outstanding / e.size;
        char entry[64];
        int n = snprintf(entry, sizeof entry, "%5u[%lu-%lu=%lu]", e.size, (unsigned long)e.allocs,
                         (unsigned long)e.allocs - cur, cur);
        if (n > 50)
            panic("wrap");
        console_printf(nullptr, "%-26s", entry);
    }
    console_printf(nullptr, "\n");
}

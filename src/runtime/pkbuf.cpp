#include "runtime/pkbuf.h"

#include "runtime/heap.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <cstring>
#include <atomic>

namespace {
struct Pool {
    PkQueue q;
    const char* name;  // as "queues" shows it
    int count;         // headers it holds when complete
    uint32_t buflen;   // buffer per header, 0 for none
    uint32_t flags;    // flags at creation
    int made;          // headers created so far
};

Pool g_pools[3] = {
    {{nullptr, nullptr, 0, 0, 0, &lk_emptypool}, "Empty", PK_EMPTY_COUNT, 0, PKF_EMPTY | PKF_FREE, 0},
    {{nullptr, nullptr, 0, 0, 0, &lk_smallpool}, "Small", PK_SMALL_COUNT, PK_SMALL_LEN, PKF_FREE, 0},
    {{nullptr, nullptr, 0, 0, 0, &lk_largepool}, "Large", PK_LARGE_COUNT, PK_LARGE_LEN, PKF_FREE, 0},
};

// Per capture thread, so counting costs the frame path nothing shared.
thread_local int t_borrowed;
thread_local pktbuf t_resident = {{}, nullptr, 0, nullptr, 0, 0, PKF_EMPTY | PKF_FREE | PKF_RESIDENT, nullptr, 0};

Pool& empty_pool() { return g_pools[PK_POOL_EMPTY]; }
Pool& small_pool() { return g_pools[PK_POOL_SMALL]; }
Pool& large_pool() { return g_pools[PK_POOL_LARGE]; }

pktbuf* take(Pool& p) { return reinterpret_cast<pktbuf*>(queue_get(&p.q)); }

int fill_pool(Pool& p)
{
    while (p.made < p.count) {
        pktbuf* h = static_cast<pktbuf*>(heap_alloc(sizeof(pktbuf)));
        if (!h)
            return RC_FAILED;
        if (p.buflen) {
            h->buffer = static_cast<uint8_t*>(heap_alloc(p.buflen));
            if (!h->buffer) {
                heap_free(h);
                return RC_FAILED;
            }
            h->buflen = p.buflen;
        }
        h->flags = p.flags;
        queue_put(&p.q, &h->link);
        p.made++;
        if (p.made == p.count)
            p.q.min = p.q.count;
    }
    return 0;
}
}  // namespace

int pk_init()
{
    // Pools are never grown: a second call only completes what a failed one left.
    if (large_pool().made == large_pool().count) {
        trap();
        return 0;
    }
    for (Pool& p : g_pools) {
        if (fill_pool(p) != 0)
            return RC_FAILED;
    }
    return 0;
}

pktbuf* pk_alloc(uint32_t length)
{
    if (length > PK_LARGE_LEN)
        return nullptr;
    pktbuf* p = nullptr;
    if (length == 0) {
        p = take(empty_pool());
        if (p)
            p->flags |= PKF_EMPTY;
    }
    // A length of 0 falls back on the small and then the large pool; exactly
    // 128 bytes takes a large buffer.
    if (!p && length < PK_SMALL_LEN)
        p = take(small_pool());
    if (!p)
        p = take(large_pool());
    if (!p)
        return nullptr;
    p->data = p->buffer;
    p->datalen = 0;
    p->flags &= ~PKF_FREE;
    return p;
}

void pk_free(pktbuf* p)
{
    if (!p) {
        trap();
        return;
    }
    // Checked before anything is written: the header may already be back in
    // another thread's hands.
    if (p->flags & PKF_FREE) {
        trap();  // released twice
        return;
    }
    if (p->flags & PKF_BORROWED) {
        p->flags &= ~PKF_BORROWED;
        t_borrowed--;
    }
    p->stamp = 0;
    p->usec = 0;
    p->iface = nullptr;
    p->flags |= PKF_FREE;
    if (p->flags & PKF_RESIDENT) {
        p->buffer = nullptr;
        p->data = nullptr;
        p->buflen = p->datalen = 0;
    } else if (p->flags & PKF_EMPTY) {
        p->buffer = nullptr;
        p->buflen = 0;
        p->data = nullptr;
        p->datalen = 0;
        queue_put(&empty_pool().q, &p->link);
    } else if (p->buflen == PK_LARGE_LEN) {
        queue_put(&large_pool().q, &p->link);
    } else if (p->buflen == PK_SMALL_LEN) {
        queue_put(&small_pool().q, &p->link);
    } else {
        trap();  // its buffer belongs to no pool: it leaves circulation
    }
}

pktbuf* pk_frame_header()
{
    pktbuf* p = &t_resident;
    if (!(p->flags & PKF_FREE))
        return pk_alloc(0);  // still held: something kept the last frame
    p->flags &= ~PKF_FREE;
    return p;
}

bool pk_borrow(pktbuf* p, const uint8_t* frame)
{
    if (!(p->flags & PKF_EMPTY) || (p->flags & PKF_BORROWED)) {
        trap();  // a pool buffer would leave circulation under the frame
        return false;
    }
    // Read, never written: the decoder treats a received frame as constant.
    p->buffer = const_cast<uint8_t*>(frame);
    p->flags |= PKF_BORROWED;
    t_borrowed++;
    return true;
}

int pk_borrowed_here() { return t_borrowed; }

void pk_borrowed_reset() { t_borrowed = 0; }

pktbuf* pk_own(pktbuf* p)
{
    if (!p) {
        trap();
        return nullptr;
    }
    // A resident header never leaves its thread: it is copied like a borrowed one.
    if (!(p->flags & (PKF_BORROWED | PKF_RESIDENT)))
        return p;
    pktbuf* q = nullptr;
    uint64_t head = p->data >= p->buffer ? (uint64_t)(p->data - p->buffer) : UINT64_MAX / 2;
    uint64_t len = head + p->datalen;
    if (len <= PK_LARGE_LEN)
        q = pk_alloc((uint32_t)len);
    if (q) {
        memcpy(q->buffer, p->buffer, (size_t)len);
        q->data = q->buffer + head;
        q->datalen = p->datalen;
        q->stamp = p->stamp;
        q->usec = p->usec;
        q->iface = p->iface;
    }
    pk_free(p);
    return q;
}

PkPoolStats pk_pool_peek(int pool)
{
    if (pool < 0 || pool > 2)
        return {0, 0, 0};
    PkQueue& q = g_pools[pool].q;
    return {std::atomic_ref<uint32_t>(q.count).load(std::memory_order_relaxed),
            std::atomic_ref<uint32_t>(q.max).load(std::memory_order_relaxed),
            std::atomic_ref<uint32_t>(q.min).load(std::memory_order_relaxed)};
}

PkPoolStats pk_pool_stats(int pool)
{
    if (pool < 0 || pool > 2)
        return {0, 0, 0};
    PkQueue& q = g_pools[pool].q;
    if (!*q.lock)
        return {q.count, q.max, q.min};  // before the locks exist nothing else runs
    lock_enter(*q.lock);
    PkPoolStats s = {q.count, q.max, q.min};
    lock_leave(*q.lock);
    return s;
}

void pk_queues_report()
{
    for (int i = 0; i < 3; i++) {
        PkPoolStats s = pk_pool_stats(i);
        console_printf(nullptr, "%s pkts; cur:%u, max:%u, min:%u\n", g_pools[i].name, s.cur, s.max, s.min);
    }
}

// The IP host table: one record per IPv4 address and interface.
#include "netdb/buckets.h"
#include "netdb/guard.h"
#include "netdb/hostlimit.h"
#include "netdb/hosts.h"
#include "netdb/names.h"
#include "netdb/reclaim.h"
#include "netdb/unlink.h"
#include "netif/addr.h"
#include "netif/nets.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"
#include "runtime/heap.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <mutex>
#include <new>

std::atomic<IpHost*> iphost_placeholder{nullptr};
std::atomic<int32_t> iphost_count{0};

namespace {
std::atomic<IpHost*> g_fixed_heads[IPHOST_BUCKETS_DEFAULT];
std::mutex g_link_mu;  // the splices only; see conntable.cpp

// The network decides how often IP hosts come and go (a flood from spoofed
// sources makes one per frame): past this many trace lines a minute the
// rest are counted, and the count is traced once the minute is over.
constexpr uint32_t TRACE_LINES_PER_MIN = 10;
struct TraceBudget {
    std::atomic<uint32_t> minute{0}, lines{0}, skipped{0};
};
TraceBudget g_new_budget, g_delete_budget;

// Whether this event may have its line; a lost count in a race only moves a line.
bool traced(TraceBudget& b, const char* what)
{
    uint32_t minute = ticks.load(std::memory_order_relaxed) / TICKS_PER_MINUTE;
    if (b.minute.exchange(minute, std::memory_order_relaxed) != minute) {
        b.lines.store(0, std::memory_order_relaxed);
        if (uint32_t n = b.skipped.exchange(0, std::memory_order_relaxed))
            trace_printf("%s: %lu more not traced in the last minute\n", what, (unsigned long)n);
    }
    if (b.lines.fetch_add(1, std::memory_order_relaxed) < TRACE_LINES_PER_MIN)
        return true;
    b.skipped.fetch_add(1, std::memory_order_relaxed);
    return false;
}
}  // namespace

std::atomic<IpHost*>* iphost_table = g_fixed_heads;
int iphost_buckets = IPHOST_BUCKETS_DEFAULT;

int iphost_table_size(uint32_t n)
{
    return buckets_resize(iphost_table, &iphost_buckets, g_fixed_heads, IPHOST_BUCKETS_DEFAULT, n);
}

int iphost_bucket(uint32_t addr) { return (int)(bucket_mix(addr, 0, 2) & (uint64_t)(iphost_buckets - 1)); }

IpHost* iphost_find(int iface, uint32_t addr)
{
    for (IpHost* h = iphost_table[iphost_bucket(addr)].load(); h; h = h->next.load()) {
        if (h->addr == addr && h->iface == iface && !h->gone.load(std::memory_order_relaxed))
            return h;
    }
    return nullptr;
}

IpHost* iphost_findany(uint32_t addr)
{
    int viewed = viewed_iface.load();
    if (viewed >= 0 && viewed < MAXNETS) {
        if (IpHost* h = iphost_find(viewed, addr))
            return h;
    }
    for (int i = 0; i < MAXNETS; i++) {
        if (i == viewed)
            continue;
        if (IpHost* h = iphost_find(i, addr))
            return h;
    }
    return nullptr;
}

IpHost* iphost_new(int iface, uint32_t addr)
{
    if (!iphost_room())
        return nullptr;
    if (traced(g_new_budget, "iphost_new"))
        trace_printf("iphost_new: ipaddr=%s, iface:%d\n", ip_text(addr).s, iface);
    void* mem = heap_alloc(sizeof(IpHost));
    if (!mem) {
        trap();
        return nullptr;
    }
    IpHost* h = new (mem) IpHost();
    h->addr = addr;
    h->iface = iface;
    if (is_bcast(iface, addr)) {
        h->flags |= IH_BCAST;
        name_set(h->name, "Broadcast", 9);
    }
    uint32_t now = ticks.load();
    h->created = now;
    h->lastpkt.store(now);
    h->lastconn = now;
    bucket_put_in(g_link_mu, &iphost_table[iphost_bucket(addr)], h);
    iphost_count.fetch_add(1, std::memory_order_relaxed);
    return h;
}

int placeholder_create()
{
    if (iphost_placeholder.load())
        return 0;
    IpHost* h = iphost_new(0, 0);
    if (!h)
        return RC_NOBUF;
    iphost_placeholder.store(h);
    return 0;
}

IpHost* iphost_unlink(IpHost* h, int bucket)
{
    if (!h || bucket < 0 || bucket >= iphost_buckets) {
        trap();
        return nullptr;
    }
    IpHost* succ;
    // The placeholder stays, for contested addresses need it as long as the
    // agent runs: a trap and its successor. Absent: a trap and none.
    Unlink u = bucket_unlink(g_link_mu, &iphost_table[bucket], h, &succ,
                             [](IpHost* r) { return r != iphost_placeholder.load(); });
    if (u != Unlink::done) {
        trap();
        return succ;
    }
    MacHost* o = h->owner.load();
    if (o && o->iphost.load() == h)
        o->iphost.store(nullptr);
    iphost_count.fetch_sub(1, std::memory_order_relaxed);
    retire_iphost(h);
    return succ;
}

IpHost* iphost_delete(IpHost* h, int bucket)
{
    if (!h)
        return nullptr;
    if (traced(g_delete_budget, "iphost_delete"))
        trace_printf("iphost_delete: ipaddr=%s\n", ip_text(h->addr).s);
    if (readers_wait() != 0)
        return h->next.load();
    tables_lock();
    IpHost* succ = iphost_unlink(h, bucket);
    reclaim_hosts();
    tables_unlock();
    return succ;
}

bool iphost_take_out(IpHost* h) { return bucket_take_out(g_link_mu, &iphost_table[iphost_bucket(h->addr)], h); }

void iphost_put_in(IpHost* h) { bucket_put_in(g_link_mu, &iphost_table[iphost_bucket(h->addr)], h); }

// The IP host table: one record per IPv4 address and interface.
#include "netdb/guard.h"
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

std::atomic<IpHost*> iphost_table[IPHOST_BUCKETS];
std::atomic<IpHost*> iphost_placeholder{nullptr};

namespace {
std::mutex g_link_mu;  // the splices only; see conntable.cpp

const uint8_t* octets(const uint32_t* a) { return reinterpret_cast<const uint8_t*>(a); }
}  // namespace

int iphost_bucket(uint32_t addr)
{
    const uint8_t* p = octets(&addr);
    return (p[0] + p[3]) % IPHOST_BUCKETS;
}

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
    // Whole before it is linked in front of its bucket.
    std::lock_guard<std::mutex> lk(g_link_mu);
    std::atomic<IpHost*>* head = &iphost_table[iphost_bucket(addr)];
    h->next.store(head->load());
    head->store(h);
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
    if (!h || bucket < 0 || bucket >= IPHOST_BUCKETS) {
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
    retire_iphost(h);
    return succ;
}

IpHost* iphost_delete(IpHost* h, int bucket)
{
    if (!h)
        return nullptr;
    trace_printf("iphost_delete: ipaddr=%s\n", ip_text(h->addr).s);
    if (readers_wait() != 0)
        return h->next.load();
    tables_lock();
    IpHost* succ = iphost_unlink(h, bucket);
    reclaim_hosts();
    tables_unlock();
    return succ;
}

bool iphost_take_out(IpHost* h)
{
    std::lock_guard<std::mutex> lk(g_link_mu);
    std::atomic<IpHost*>* link = &iphost_table[iphost_bucket(h->addr)];
    while (link->load() && link->load() != h)
        link = &link->load()->next;
    if (!link->load())
        return false;
    link->store(h->next.load());
    return true;
}

void iphost_put_in(IpHost* h)
{
    std::lock_guard<std::mutex> lk(g_link_mu);
    std::atomic<IpHost*>* head = &iphost_table[iphost_bucket(h->addr)];
    h->next.store(head->load());
    head->store(h);
}

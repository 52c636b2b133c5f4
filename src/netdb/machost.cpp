// The MAC host table: one record per Ethernet address and interface, with the
// contested-address check at creation.
#include "alerts/alerts.h"
#include "alerts/eventlog.h"
#include "netdb/buckets.h"
#include "netdb/conns.h"
#include "netdb/guard.h"
#include "netdb/hostlimit.h"
#include "netdb/hosts.h"
#include "netdb/lanstate.h"
#include "netdb/reclaim.h"
#include "netdb/unlink.h"
#include "netif/nets.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"
#include "runtime/heap.h"
#include "runtime/trace.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace {
std::atomic<MacHost*> g_fixed_heads[MACHOST_BUCKETS_DEFAULT];
std::mutex g_link_mu;  // the splices only; see conntable.cpp

const char DUP_TEXT[] = "Two computers both have IP address xxx.xxx.xxx.xxx ";

// The text alert for two computers on one address: the address part of the
// message, each octet right-aligned in three places, then the blank.
void raise_duplicate(uint32_t addr)
{
    char text[sizeof DUP_TEXT];
    memcpy(text, DUP_TEXT, sizeof DUP_TEXT);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&addr);
    size_t at = sizeof DUP_TEXT - 1 - 16;
    snprintf(text + at, sizeof text - at, "%3u.%3u.%3u.%3u ", p[0], p[1], p[2], p[3]);
    tv_alert(&alerts[ALERT_TEXT], nullptr, text);
}

bool is_group(uint32_t addr) { return reinterpret_cast<const uint8_t*>(&addr)[0] >= 224; }

bool lease_running(const MacHost* h, uint32_t now) { return (int32_t)(h->leaseend - now) > 0; }

// Another host of the table, not going, that still points at ip.
MacHost* other_user(const MacHost* self, const IpHost* ip)
{
    for (int b = 0; b < machost_buckets; b++) {
        for (MacHost* m = machost_table[b].load(); m; m = m->next.load()) {
            if (m != self && !m->gone.load() && m->iphost.load() == ip)
                return m;
        }
    }
    return nullptr;
}
}  // namespace

std::atomic<MacHost*>* machost_table = g_fixed_heads;
int machost_buckets = MACHOST_BUCKETS_DEFAULT;

int machost_table_size(uint32_t n)
{
    return buckets_resize(machost_table, &machost_buckets, g_fixed_heads, MACHOST_BUCKETS_DEFAULT, n);
}

int machost_bucket(const uint8_t mac[6])
{
    uint64_t k = 0;
    for (int i = 0; i < 6; i++)
        k = k << 8 | mac[i];
    return (int)(bucket_mix(k, 0, 1) & (uint64_t)(machost_buckets - 1));
}

MacHost* machost_find(const uint8_t mac[6], int iface)
{
    for (MacHost* h = machost_table[machost_bucket(mac)].load(); h; h = h->next.load()) {
        if (h->iface == iface && memcmp(h->mac, mac, 6) == 0 && !h->gone.load(std::memory_order_relaxed))
            return h;
    }
    return nullptr;
}

MacHost* machost_new(int iface, const uint8_t mac[6], uint32_t ipaddr, uint32_t kind, int32_t lease)
{
    if (iface < 0 || iface >= MAXNETS) {
        trap();
        return nullptr;
    }
    if (MacHost* old = machost_find(mac, iface)) {
        trap();
        trace_printf("Attempttocreate duplicate MAC host, MAC %s\n", mac_text(mac, MacForm::SpacedHalves).s);
        return old;
    }
    // Counted before the bound: a flood goes on while the table is full.
    bool lanfile = kind & FK_LANFILE;
    bool flooding = !lanfile && macflood_note(iface);
    if (!machost_room(iface))
        return nullptr;
    void* mem = heap_alloc(sizeof(MacHost));
    if (!mem)
        return nullptr;
    MacHost* h = new (mem) MacHost();
    uint32_t now = ticks.load();
    h->lease = lease;
    if (mac[0] == 0xFF)
        h->flags |= MH_BCAST;
    h->iface = iface;
    memcpy(h->mac, mac, 6);

    const uint8_t* own = nets[iface].mac;
    if (own && memcmp(own, mac, 6) == 0)
        h->flags |= MH_SELF;

    IpHost* placeholder = iphost_placeholder.load();
    IpHost* ip = iphost_find(iface, ipaddr);
    if (!ip) {
        ip = iphost_new(iface, ipaddr);
        if (!ip) {
            heap_free(h);
            return nullptr;
        }
        ip->owner.store(h);
        h->iphost.store(ip);
    } else if (MacHost* owner = ip->owner.load(); owner && owner != h && ipaddr != 0 && !is_group(ipaddr)) {
        // The address is contested. The check does not depend on the
        // interface: the IP host found is already the one of this interface.
        if ((h->flags & MH_SELF) && (owner->flags & MH_SELF)) {
            // The adapter has a new MAC address: the agent's own old one gives
            // its address to the new one, no second computer.
            owner->flags &= ~MH_SELF;
            owner->iphost.store(placeholder);
            ip->owner.store(h);
            h->iphost.store(ip);
        } else if ((owner->firstkind & FK_LANFILE) && owner->lastseen.load() == 0) {
            // A host remembered from the LAN file and not seen since gives way.
            owner->iphost.store(placeholder);
            ip->owner.store(h);
            h->iphost.store(ip);
        } else if (owner->lease <= 0 || owner->lastseen.load() != 0 || lease_running(owner, now)) {
            raise_duplicate(ipaddr);
            h->flags |= MH_DUPADDR;
            owner->flags |= MH_DUPADDR;
            h->iphost.store(ip);
        } else {
            // The owner's lease ran out and it has not been seen: the new host
            // must not take the address on a guess.
            h->iphost.store(placeholder);
        }
    } else {
        h->iphost.store(ip);  // its owner is set by the next frame
    }

    h->firstkind = kind;
    h->created = now;
    bucket_put_in(g_link_mu, &machost_table[machost_bucket(mac)], h);
    lanstate[iface].hosts.fetch_add(1);

    // A flood of made-up addresses is one alert, not one per address; the
    // agent's own adapters are no new computers.
    bool mine = (h->flags & MH_SELF) || own_adapter_mac(mac) || own_adapter_addr(ipaddr);
    if (!(mac[0] & 0x01) && !lanfile && !flooding && !mine) {
        IpHost* hip = h->iphost.load();
        evlog_host("host_new", h->mac, hip ? hip->addr : 0, h->name, iface);
    }
    if (alerts[ALERT_NEWMAC].mask.load() != 0 && !(mac[0] & 0x01) && !lanfile && !flooding && !mine) {
        IpHost* hip = h->iphost.load();
        const char* name = h->name[0] ? h->name : (hip ? hip->name : nullptr);
        tv_alert_newmac(h->mac, iface < nets_count.load(), hip != nullptr, name, hip ? hip->addr : 0,
                        (int)(h->firstkind & 0xFF));
    }
    return h;
}

MacHost* machost_unlink(MacHost* h, int bucket, HostBatch* batch)
{
    if (!h || bucket < 0 || bucket >= machost_buckets) {
        trap();
        return nullptr;
    }
    MacHost* succ;
    // Frames of its interface are turned away until the batch ends, so none
    // finds it or makes new pointers to it meanwhile.
    auto suspend = [batch](MacHost* r) {
        batch_suspend(batch, r->iface);
        return true;
    };
    if (bucket_unlink(g_link_mu, &machost_table[bucket], h, &succ, suspend) == Unlink::absent) {
        trap();
        return nullptr;
    }
    if (h->iface >= 0 && h->iface < MAXNETS)
        lanstate[h->iface].hosts.fetch_sub(1);

    IpHost* ip = h->iphost.load();
    IpHost* placeholder = iphost_placeholder.load();
    if (ip) {
        // Its connections go with it, on whichever interface.
        uint32_t addr = ip->addr;
        for (int b = 0; b < conn_buckets; b++) {
            for (Conn* c = conn_table[b].load(); c;)
                c = c->local.addr == addr ? conn_unlink(c, b) : c->next.load();
        }
    }
    if (ip && ip != placeholder && ip->owner.load() == h) {
        // Two computers on one address (raised as an alert when it began):
        // the one that stays keeps it.
        if (MacHost* other = other_user(h, ip)) {
            h->iphost.store(nullptr);
            ip->owner.store(other);
        } else {
            iphost_unlink(ip, iphost_bucket(ip->addr));
            h->iphost.store(nullptr);
        }
    }
    // Routers, owners and connections still naming it are cleared when the
    // batch is reclaimed.
    retire_machost(h);
    return succ;
}

MacHost* machost_delete(MacHost* h, int bucket)
{
    if (!h)
        return nullptr;
    if (readers_wait() != 0)
        return h->next.load();
    tables_lock();
    HostBatch batch;
    batch_begin(&batch);
    MacHost* succ = machost_unlink(h, bucket, &batch);
    batch_end(&batch);
    tables_unlock();
    return succ;
}

bool machost_take_out(MacHost* h) { return bucket_take_out(g_link_mu, &machost_table[machost_bucket(h->mac)], h); }

void machost_put_in(MacHost* h) { bucket_put_in(g_link_mu, &machost_table[machost_bucket(h->mac)], h); }

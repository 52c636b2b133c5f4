// Bounds of the host tables, the MAC flood check and the trim of the oldest.
#include "netdb/hostlimit.h"

#include "alerts/alerts.h"
#include "config/params.h"
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/lanstate.h"
#include "netdb/reclaim.h"
#include "netif/nets.h"
#include "runtime/clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

std::atomic<uint32_t> machosts_refused{0}, iphosts_refused{0};

namespace {
// New MAC addresses of one interface in the current window. Only the
// interface's capture thread creates its hosts from traffic.
struct MacFloodWindow {
    uint32_t start;
    int32_t count;
    bool active;
    AlertBackoff backoff;
};
MacFloodWindow g_macflood[MAXNETS];

int32_t keep_of(int32_t limit) { return limit - limit / 8; }

// The agent's own, the router (by its flag, or as the holder of the
// configured router address) and the LAN file's hosts are never trimmed.
bool mac_candidate(const MacHost* h, int iface)
{
    if (h->iface != iface || h->gone.load() || (h->flags.load() & (MH_SELF | MH_ROUTER)) ||
        (h->firstkind & FK_LANFILE) || lanstate[iface].router.load() == h)
        return false;
    IpHost* ip = h->iphost.load();
    uint32_t router = nets[iface].router.load(std::memory_order_relaxed);
    return !(ip && router != 0 && ip->addr == router);
}

// Hosts seen in one frame only (the made-up addresses of a MAC flood, as
// often as not) rank before every other, then by idle time.
uint64_t mac_rank(const MacHost* h, uint32_t now)
{
    uint64_t r = now - h->lastseen.load();
    if (h->curcount == 0 && h->altcount == 0)
        r |= 1ull << 32;
    return r;
}

// Removes up to n of the interface's MAC hosts, the seen-once first, then
// idle longest first.
void machosts_evict(int iface, int32_t n, uint32_t now)
{
    if (n <= 0 || readers_wait() != 0)
        return;
    tables_lock();
    std::vector<uint64_t> ranks;
    for (int b = 0; b < machost_buckets; b++)
        for (MacHost* h = machost_table[b].load(); h; h = h->next.load())
            if (mac_candidate(h, iface))
                ranks.push_back(mac_rank(h, now));
    if (!ranks.empty()) {
        size_t k = std::min(ranks.size(), (size_t)n);
        std::nth_element(ranks.begin(), ranks.begin() + (ptrdiff_t)(k - 1), ranks.end(), std::greater<uint64_t>());
        uint64_t cutoff = ranks[k - 1];
        HostBatch batch;
        batch_begin(&batch);
        size_t removed = 0;
        for (int b = 0; b < machost_buckets; b++) {
            for (MacHost* h = machost_table[b].load(); h;) {
                if (removed < k && mac_candidate(h, iface) && mac_rank(h, now) >= cutoff) {
                    h = machost_unlink(h, b, &batch);
                    removed++;
                } else {
                    h = h->next.load();
                }
            }
        }
        batch_end(&batch);
    }
    tables_unlock();
}

// Unconfirmed remote hosts rank before every other, then by idle time.
uint64_t ip_rank(const IpHost* h, uint32_t now)
{
    uint64_t r = now - h->lastpkt.load();
    if (h->flags.load() & IH_UNCONFIRMED)
        r |= 1ull << 32;
    return r;
}

bool ip_candidate(const IpHost* h, const IpHost* placeholder)
{
    return h != placeholder && !h->gone.load() && !h->owner.load();
}

void iphosts_evict(int32_t n, uint32_t now)
{
    if (n <= 0 || readers_wait() != 0)
        return;
    tables_lock();
    IpHost* placeholder = iphost_placeholder.load();
    std::vector<uint64_t> ranks;
    for (int b = 0; b < iphost_buckets; b++)
        for (IpHost* h = iphost_table[b].load(); h; h = h->next.load())
            if (ip_candidate(h, placeholder))
                ranks.push_back(ip_rank(h, now));
    if (!ranks.empty()) {
        size_t k = std::min(ranks.size(), (size_t)n);
        std::nth_element(ranks.begin(), ranks.begin() + (ptrdiff_t)(k - 1), ranks.end(), std::greater<uint64_t>());
        uint64_t cutoff = ranks[k - 1];
        size_t removed = 0;
        for (int b = 0; b < iphost_buckets; b++) {
            for (IpHost* h = iphost_table[b].load(); h;) {
                if (removed < k && ip_candidate(h, placeholder) && ip_rank(h, now) >= cutoff) {
                    h = iphost_unlink(h, b);
                    removed++;
                } else {
                    h = h->next.load();
                }
            }
        }
        // Connections naming the removed hosts go with them.
        reclaim_hosts();
    }
    tables_unlock();
}
}  // namespace

bool machost_room(int iface)
{
    if (lanstate[iface].hosts.load(std::memory_order_relaxed) < params.max_mac_hosts)
        return true;
    machosts_refused.fetch_add(1, std::memory_order_relaxed);
    return false;
}

bool iphost_table_full() { return iphost_count.load(std::memory_order_relaxed) >= params.max_ip_hosts; }

bool iphost_room()
{
    if (!iphost_table_full())
        return true;
    iphosts_refused.fetch_add(1, std::memory_order_relaxed);
    return false;
}

bool macflood_note(int iface)
{
    if (iface < 0 || iface >= MAXNETS)
        return false;
    MacFloodWindow& w = g_macflood[iface];
    uint32_t now = ticks.load(std::memory_order_relaxed);
    int32_t age = (int32_t)(now - w.start);
    if (age > params.detect_window || w.count == 0) {
        // A window below the threshold, or a quiet one, ends the flood.
        if (w.count < params.mac_flood || age > 2 * params.detect_window)
            w.active = false;
        w.start = now;
        w.count = 0;
    }
    if (++w.count == params.mac_flood && !w.active) {
        w.active = true;
        char text[160];
        snprintf(text, sizeof text, "MAC flood on network %s: %d new MAC addresses within %d seconds",
                 nets[iface].name, (int)params.mac_flood, (int)(params.detect_window / TICKS_PER_SEC));
        tv_alert(&alerts[ALERT_TEXT], &w.backoff, text);
    }
    return w.active;
}

void macflood_reset()
{
    for (MacFloodWindow& w : g_macflood)
        w = {};
}

bool own_adapter_mac(const uint8_t mac[6])
{
    for (const NetIface& n : nets)
        if (n.mac && memcmp(n.mac, mac, 6) == 0)
            return true;
    return false;
}

bool own_adapter_addr(uint32_t addr)
{
    if (addr == 0)
        return false;
    for (const NetIface& n : nets)
        if (n.ipaddr.load(std::memory_order_relaxed) == addr)
            return true;
    return false;
}

void hosts_trim()
{
    uint32_t now = ticks.load();
    for (int i = 0; i < MAXNETS; i++) {
        int32_t n = lanstate[i].hosts.load();
        if (n >= params.max_mac_hosts)
            machosts_evict(i, n - keep_of(params.max_mac_hosts), now);
    }
    int32_t n = iphost_count.load();
    if (n >= params.max_ip_hosts)
        iphosts_evict(n - keep_of(params.max_ip_hosts), now);
}

// Router tracking (the proposals and their confidences) and the DHCP
// reassignment check.
#include "analysis/router.h"

#include "analysis/arp.h"
#include "analysis/track.h"
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/lans.h"
#include "netdb/lanstate.h"
#include "netif/addr.h"
#include "netif/lansettings.h"
#include "netif/nets.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"
#include "runtime/trace.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {
// The router and its confidence of each interface change together: two
// proposals compared at once must not both win.
std::mutex g_router_mu[MAXNETS];
// Lines and requests that traffic sets off: through at most once per
// interval, the first one at once.
struct RateGate {
    std::atomic<uint32_t> last{0};
    std::atomic<bool> used{false};
};
RateGate g_reject_gate[MAXNETS];
RateGate g_reassign_gate;

bool gate_pass(RateGate& g, uint32_t interval)
{
    uint32_t now = ticks.load(), last = g.last.load();
    if (g.used.load() && now - last < interval)
        return false;
    if (!g.last.compare_exchange_strong(last, now))
        return false;
    g.used.store(true);
    return true;
}
std::atomic<bool> g_read_wanted{false};
std::atomic<bool> g_read_started{false};

// Refused proposals come from traffic: one trace line and one ARP request for
// the configured router per ROUTER_REJECT_TICKS, whatever the rate.
void rejected(int iface, const MacHost* h, int confidence, const char* what)
{
    if (!gate_pass(g_reject_gate[iface], ROUTER_REJECT_TICKS))
        return;
    if (nets[iface].router.load() != 0)
        arp_request_router(iface);
    trace_printf("setrouter: %s iphost passed, machost %s, confidence: %d\n", what,
                 mac_text(h->mac, MacForm::SpacedHalves).s, confidence);
}

bool settings_router(int iface, unsigned router)
{
    int slot = inflight_enter();
    bool done = false;
    IpHost* ih = iphost_find(iface, router);
    MacHost* owner = ih ? ih->owner.load() : nullptr;
    if (owner && !owner->gone.load()) {
        setrouter(iface, owner, 240);
        done = true;
    }
    inflight_leave(slot);
    return done;
}

void settings_noted(int iface, bool has_addr, bool has_router)
{
    if (has_addr)
        lanstate[iface].flags.fetch_or(LS_HAS_ADDR);
    if (has_router)
        lanstate[iface].flags.fetch_or(LS_ROUTER);
}

void no_ipaddr(int iface, const char* descr)
{
    tv_alert(&alerts[ALERT_NO_IPADDR], &lanstate[iface].no_ipaddr_backoff, descr);
}
}  // namespace

void setrouter(int iface, MacHost* h, int confidence)
{
    if (iface < 0 || iface >= MAXNETS || !h) {
        trap();
        return;
    }
    LanState* ls = &lanstate[iface];
    ls->flags.fetch_or(LS_ROUTER);
    IpHost* ip = h->iphost.load();
    if (!ip) {
        // A host whose IP host went: traffic brings it here, and the
        // decoder has counted it already.
        return;
    }
    uint32_t addr = ip->addr;
    if (!is_local(iface, addr)) {
        rejected(iface, h, confidence, "non-local");
        return;
    }
    if (is_bcast(iface, addr)) {
        rejected(iface, h, confidence, "broadcast");
        return;
    }
    bool lan_changed = false;
    {
        std::lock_guard<std::mutex> lk(g_router_mu[iface]);
        if (confidence <= ls->routerconf)
            return;
        MacHost* old = ls->router.load();
        if (old != h) {
            if (old)
                old->flags.fetch_and(~MH_ROUTER);
            h->flags.fetch_or(MH_ROUTER);
            if (old) {
                IpHost* oip = old->iphost.load();
                trace_printf("Changing router on net %d - New IP: %s, old IP: %s\n   New router MAC %s, old MAC %s\n",
                             iface, ip_text(addr).s, ip_text(oip ? oip->addr : 0).s,
                             mac_text(h->mac, MacForm::SpacedHalves).s, mac_text(old->mac, MacForm::SpacedHalves).s);
                lan_changed = memcmp(old->mac, h->mac, 6) != 0;
            } else {
                trace_printf("Initial set of router on net %d; IP: %s, mac: %s\n", iface, ip_text(addr).s,
                             mac_text(h->mac, MacForm::SpacedHalves).s);
            }
            ls->router.store(h);
        }
        trace_printf("New router confidence: %d  old: %d\n", confidence, ls->routerconf);
        ls->routerconf = confidence;
    }
    if (lan_changed)
        lan_changed_ask();
    if (!lan_file_read.load())
        g_read_wanted.store(true);
    else if (iface == viewed_iface.load() && !(ls->flags.load() & LS_LAN_KNOWN))
        lan_identify(iface);
}

void router_conf_lower(int iface)
{
    if (iface < 0 || iface >= MAXNETS)
        return;
    std::lock_guard<std::mutex> lk(g_router_mu[iface]);
    if (lanstate[iface].routerconf > 2)
        lanstate[iface].routerconf--;
}

void router_forget(int iface)
{
    if (iface < 0 || iface >= MAXNETS)
        return;
    std::lock_guard<std::mutex> lk(g_router_mu[iface]);
    tv_clearrouter(iface);
}

int dhcp_reassign_check(MacHost* h, uint32_t addr)
{
    IpHost* old = h->iphost.load();
    if (!h->offered || !old)
        return 0;
    if (addr == old->addr) {
        h->lease = 0;
        h->offered = 0;
        return 0;
    }
    if (addr != h->offered)
        return 0;
    int iface = h->iface;
    if (iface < 0 || iface >= MAXNETS) {
        trap();
        return 0;
    }
    old->flags.fetch_or(IH_REASSIGNED);
    // One line a second at most: the offers come from traffic.
    if (gate_pass(g_reassign_gate, TICKS_PER_SEC))
        tv_log(0, "DHCP reassigned %s to %s\n", ip_text(old->addr).s, ip_text(addr).s);
    h->flags.fetch_and(~MH_DUPADDR);
    IpHost* ih = machost_bind(h, addr);
    if (!ih) {
        trap();
        return 0;
    }
    ih->flags.fetch_or(IH_DHCP_NEW);
    h->offered = 0;
    const uint8_t* own = nets[iface].mac;
    if (own && memcmp(own, h->mac, 6) == 0) {
        nets[iface].ipaddr.store(addr);
        tv_log(0, "DHCP reassigned our IP to %s\n", ip_text(addr).s);
    }
    lanstate[iface].flags.fetch_or(LS_CHANGED);
    return 1;
}

Lan* lan_by_name(const char* name)
{
    Lan* l = lan_find(name);
    return l && !l->gone.load() ? l : nullptr;
}

void lan_file_service()
{
    if (g_read_wanted.load() && !g_read_started.exchange(true)) {
        tv_readlan();
        lan_file_read.store(true);
    }
    if (!lan_file_read.load())
        return;
    int v = viewed_iface.load();
    if (v >= 0 && v < MAXNETS && !(lanstate[v].flags.load() & LS_LAN_KNOWN))
        lan_identify(v);
}

void lan_read_reset()
{
    g_read_wanted.store(false);
    g_read_started.store(false);
    lan_file_read.store(false);
    for (RateGate& g : g_reject_gate)
        g.used.store(false);
    g_reassign_gate.used.store(false);
}

void router_register_settings() { lansettings_register({settings_noted, no_ipaddr, settings_router}); }

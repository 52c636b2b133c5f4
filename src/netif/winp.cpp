// Interface addressing from the system's settings, and the declarations of an
// interface working or disabled.
#include "netif/winp.h"

#include "alerts/alerts.h"
#include "netif/dnsservers.h"
#include "netif/lansettings.h"
#include "netif/nets.h"
#include "netif/viewiface.h"
#include "platform/ifaddr.h"
#include "runtime/addrtext.h"
#include "runtime/result.h"
#include "runtime/timeutil.h"
#include "runtime/trace.h"

#include <mutex>

namespace {
// Readers on every thread: one at a time, so a read lands whole in its own
// entry and never half in another's.
std::mutex g_winp_mu;

struct IfSettings {
    bool dhcp;
    uint32_t addr, mask, router;
    uint32_t dns[2];
};

// The five facts of one adapter. 0 or RC_NODATA when they cannot be read.
int read_settings(const char* adapter, IfSettings* s)
{
    *s = {};
    int idx = plat_if_index(adapter);
    if (idx <= 0)
        return RC_NODATA;
    PlatIfAddr a = {};
    int rc = plat_if_ipv4(idx, &a);
    if (rc < 0)
        return RC_NODATA;
    // No address yet counts as waiting for a lease.
    s->dhcp = rc == 1 || a.leased;
    if (rc == 0) {
        s->addr = a.addr;
        s->mask = a.mask;
    }
    uint32_t gw = 0;
    rc = plat_if_gateway(idx, &gw);
    if (rc < 0)
        return RC_NODATA;
    if (rc == 0)
        s->router = gw;
    plat_nameservers(s->dns, 2);
    return 0;
}

// For the log line that writes an address with commas, not dots.
const uint8_t* bytes(const uint32_t& ip) { return reinterpret_cast<const uint8_t*>(&ip); }

bool any_interface_working()
{
    int n = nets_count.load();
    for (int i = 0; i < n && i < MAXNETS; i++) {
        if (nets[i].link_state.load() == IF_UP && nets[i].router.load() != 0)
            return true;
    }
    return false;
}
}  // namespace

int tv_winp(int i)
{
    if (i < 0 || i >= MAXNETS) {
        trap();
        return RC_NOTFOUND;
    }
    std::lock_guard<std::mutex> lk(g_winp_mu);
    NetDev* d = &netdevs[i];
    NetIface* ni = &nets[i];
    uint32_t dflags = d->flags.load();
    // A device that stopped working only for want of an address is read
    // again, so that a lease that came later is found.
    if (!(dflags & ND_WORKING) && !(dflags & ND_NOADDR))
        return 0;

    IfSettings s;
    if (read_settings(d->adapter, &s) != 0)
        return RC_NODATA;
    if (s.dhcp)
        ni->flags.fetch_or(NF_DHCP);
    else
        ni->flags.fetch_and(~NF_DHCP);

    if (s.addr == 0 && i == viewed_iface.load() && !view_iface_auto) {
        d->flags.fetch_and(~ND_WORKING);
        d->flags.fetch_or(ND_NOADDR);
        ni->link_state.store(IF_DOWN);
        raise_no_ipaddr(i, d->descr);
        return RC_IFDOWN;
    }

    if (s.router != 0 && !router_from_settings(i, s.router)) {
        uint32_t old = ni->router.load();
        if (s.router != old) {
            trace_printf("tv_setipinfo: Replacing nets[%d] router %s ", i, ip_text(old).s);
            trace_printf("with router %s from registry\n", ip_text(s.router).s);
        }
    }

    ni->ipaddr.store(s.addr);
    ni->netmask.store(s.mask);
    ni->router.store(s.router);
    lan_note_settings(i, s.addr != 0, s.router != 0);
    if (s.addr == 0 || s.router == 0)
        ni->link_state.store(IF_DOWN);
    else if (dflags & ND_NOADDR)
        ni->link_state.store(IF_UP);  // back from the missing address
    if (s.addr != 0 && (dflags & ND_NOADDR)) {
        d->flags.fetch_and(~ND_NOADDR);
        d->flags.fetch_or(ND_WORKING);
    }

    tv_log(0, "Iface %d using Winsock IP address %u,%u,%u,%u\n", i, bytes(s.addr)[0], bytes(s.addr)[1],
           bytes(s.addr)[2], bytes(s.addr)[3]);

    for (uint32_t ns : s.dns) {
        if (ns == 0)
            break;
        dnsservers_add(ns);
    }
    return 0;
}

void iface_settings_refresh(int i)
{
    if (i < 0 || i >= MAXNETS)
        return;
    uint32_t dflags = netdevs[i].flags.load();
    if (!(dflags & ND_BOUND) || !(dflags & (ND_WORKING | ND_NOADDR)))
        return;
    IfSettings s;
    {
        std::lock_guard<std::mutex> lk(g_winp_mu);
        if (read_settings(netdevs[i].adapter, &s) != 0)
            return;
    }
    const NetIface* ni = &nets[i];
    if (s.addr != ni->ipaddr.load() || s.mask != ni->netmask.load() || s.router != ni->router.load())
        tv_winp(i);
}

void iface_settings_check()
{
    int n = nets_count.load();
    for (int i = 0; i < n && i < MAXNETS; i++)
        iface_settings_refresh(i);
}

void iface_declare_working(int i)
{
    if (i < 0 || i >= MAXNETS) {
        trap();
        return;
    }
    uint32_t before = netdevs[i].flags.fetch_or(ND_WORKING);
    netdevs[i].flags.fetch_and(~ND_NOADDR);
    nets[i].link_state.store(IF_UP);
    if (!(before & ND_WORKING))
        tv_winp(i);
}

void iface_declare_disabled(int i)
{
    if (i < 0 || i >= MAXNETS) {
        trap();
        return;
    }
    NetDev* d = &netdevs[i];
    d->flags.fetch_and(~(ND_WORKING | ND_NOADDR));
    nets[i].link_state.store(IF_DOWN);
    if (i == viewed_iface.load())
        tv_alert(&alerts[ALERT_IFACE_DOWN], &d->disabled_backoff, d->descr);
    if (!any_interface_working())
        tv_alert(&alerts[ALERT_NO_IFACES], &no_ifaces_backoff, nullptr);
}

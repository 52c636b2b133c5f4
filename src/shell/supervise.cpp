// Power events, the resume routine and the LAN-change check of the viewed
// interface.
#include "shell/supervise.h"

#include "alerts/alerts.h"
#include "analysis/arp.h"
#include "analysis/router.h"
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/lans.h"
#include "netdb/lanstate.h"
#include "netif/nets.h"
#include "netif/standby.h"
#include "netif/viewiface.h"
#include "netif/winp.h"
#include "peers/announce.h"
#include "runtime/clock.h"
#include "runtime/timeutil.h"
#include "runtime/trace.h"
#include "shell/suspend.h"
#include "shell/upgrade.h"

#include <atomic>
#include <cstring>

namespace {
// The wall-clock start of a standby no resume has taken up yet; 0 when none.
// Taken once: a later resume never counts the same standby again.
std::atomic<int64_t> g_standby_start{0};
std::atomic<bool> g_checking{false};
std::atomic<bool> g_check_begun{false};
std::atomic<uint32_t> g_check_since{0};

constexpr uint32_t STANDBY_TICKS_MAX = 0x40000000;  // a clock set wildly wrong does not wrap ticks

void advance_ticks(int64_t secs)
{
    uint64_t t = (uint64_t)secs * TICKS_PER_SEC;
    ticks.fetch_add((uint32_t)(t < STANDBY_TICKS_MAX ? t : STANDBY_TICKS_MAX));
}

void lan_changed(int v)
{
    lan_changed_ask();
    router_forget(v);
    lanstate[v].lanname[0] = '\0';
    lanstate[v].flags.fetch_and(~LS_LAN_KNOWN);
    iface_autoselect();
}
}  // namespace

void record_standby(int64_t secs_ago) { g_standby_start.store(wall_seconds() - (secs_ago > 0 ? secs_ago : 0)); }

void handle_power_event(long event, long data)
{
    trace_printf("WM_POWER message; long: %lu, short :%u\n", (unsigned long)data, (unsigned)event);
    switch (event) {
    case 4:
        record_standby(data / 1000);
        peer_standby();
        break;
    case 6:
    case 7:
    case 18: run_resume(); break;
    default: break;
    }
}

void run_resume()
{
    int64_t now = wall_seconds();
    int64_t last = tv_lastresume.load();
    int64_t standby = g_standby_start.exchange(0);
    // A resume is told several times; only a standby since the last run
    // makes another one a new resume.
    if (last != 0 && now - last < RESUME_GATE_SECS && standby == 0)
        return;
    tv_lastresume.store(now);
    if (standby != 0) {
        int64_t secs = now > standby ? now - standby : 0;
        tv_resumed.store(1);
        tv_standby_secs.store(secs);
        advance_ticks(secs);
        peer_resume_mode();
    } else {
        tv_resumed.store(0);
        tv_standby_secs.store(0);
    }
    int n = nets_count.load();
    for (int i = 0; i < n && i < MAXNETS; i++)
        router_conf_lower(i);
    // Taken in where they changed: a reading that finds nothing new says nothing.
    for (int i = 0; i < n && i < MAXNETS; i++)
        iface_settings_refresh(i);
    if (n > 1)
        iface_autoselect();
    g_check_begun.store(false);
    lan_check_due.store(true);
    peer_start();
    upgrade_check();
}

void user_suspension_check()
{
    uint32_t until = monitor_suspend_until();
    if (until != 0 && (int32_t)(ticks.load() - until) >= 0)
        monitor_suspend(0);
}

int checknet(int i, uint32_t since)
{
    if (i < 0 || i >= MAXNETS) {
        trap();
        return 1;
    }
    uint32_t r = nets[i].router.load();
    if (r == 0)
        return 1;
    TablesReader reader;
    MacHost* h = lanstate[i].router.load();
    IpHost* hip = h ? h->iphost.load() : nullptr;
    if (!h || !hip) {
        arp_request(i, r);
        return -1;
    }
    if (hip->addr != r)
        return -1;
    if (nets[i].ipaddr.load() == 0)
        return 1;
    ArpEntry a;
    if (arp_lookup(i, r, &a) == 0 && (int32_t)(a.confirmed - since) >= 0 && memcmp(a.mac, h->mac, 6) == 0)
        return 0;
    int64_t e = wall_seconds() - tv_lastresume.load();
    if (e >= CHECKNET_PATIENCE_SECS) {
        trace_printf("checknet: Changed LAN. Uptime: 0x%x, tv_lastresume: 0x%x\n", (unsigned)e,
                     (unsigned)tv_lastresume.load());
        return -1;
    }
    arp_request(i, r);
    return 1;
}

bool lan_check_pending() { return lan_check_due.load(); }

void lan_change_check()
{
    if (g_checking.exchange(true))
        return;
    lan_file_service();
    int v = viewed_iface.load();
    if (lan_check_due.load() && v >= 0 && v < MAXNETS) {
        iface_settings_refresh(v);
        if (nets[v].ipaddr.load() != 0) {
            if (!g_check_begun.exchange(true))
                g_check_since.store(ticks.load());
            // Only a resume from standby can mean another LAN: after start-up
            // the check has nothing to ask.
            int r = tv_resumed.load() ? checknet(v, g_check_since.load()) : 0;
            if (r != 1) {
                lan_check_due.store(false);
                g_check_begun.store(false);
                if ((lanstate[v].flags.load() & LS_ROUTER) && r != 0)
                    lan_changed(v);
            }
        }
    }
    g_checking.store(false);
}

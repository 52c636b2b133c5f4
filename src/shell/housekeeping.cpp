// The once-a-second housekeeping: traffic decay, the ageing passes of the ARP
// table and the network database, the subnet sweep, and the periodic jobs of
// the subsystems that need one.
#include "shell/housekeeping.h"

#include "analysis/arp.h"
#include "netdb/ageing.h"
#include "netdb/hostlimit.h"
#include "netdb/lanstate.h"
#include "netif/nets.h"
#include "netif/viewiface.h"
#include "netif/winp.h"
#include "peers/announce.h"
#include "policy/blocklist.h"
#include "policy/cdbfile.h"
#include "runtime/lock.h"
#include "runtime/trace.h"
#include "shell/lanfile.h"
#include "shell/supervise.h"

std::atomic<uint32_t> housekeeping_runs{0};

namespace {
// Taken by test-and-set: a run that finds it taken leaves it to its owner.
std::atomic<bool> g_running{false};
}  // namespace

unsigned housekeeping_due(uint32_t run)
{
    unsigned due = 0;
    if (run % 3 == 0)
        due |= HK_TRAFFIC;
    if (run % 10 == 0)
        due |= HK_CONNS;
    if (run % 5 == 1)
        due |= HK_IPHOSTS;
    // Tested on the counter after this run's increment.
    if ((run + 1) % 20 == 1)
        due |= HK_LANFILE;
    if (run % 3 == 1)
        due |= HK_IFADDR;
    return due;
}

void tv_housekeeping()
{
    // Nothing happens before the guard: an overlapping run (the main thread's
    // at start-up against the clock's) would halve the traffic twice or end
    // the suspension twice.
    if (g_running.exchange(true)) {
        trap();
        return;
    }
    uint32_t run = housekeeping_runs.load();
    unsigned due = housekeeping_due(run);

    if (due & HK_TRAFFIC) {
        for (int i = 0; i < MAXNETS; i++)
            nets[i].traffic >>= 1;
    }
    user_suspension_check();
    if (due & HK_IFADDR)
        iface_settings_check();
    iface_autoselect();
    if (due & HK_CONNS) {
        arp_age();
        conns_age();
    }
    int viewed = viewed_iface.load();
    if (arp_scanpos(viewed) != 0)
        arp_scanstep(viewed);
    if (due & HK_IPHOSTS)
        iphosts_age();
    machosts_age();
    hosts_trim();
    lan_change_check();
    housekeeping_runs.store(run + 1);

    if (due & HK_LANFILE) {
        LanState* ls = viewed >= 0 && viewed < MAXNETS ? &lanstate[viewed] : nullptr;
        if (ls && !lan_check_pending() && (ls->flags.fetch_and(~LS_CHANGED) & LS_CHANGED))
            lan_file_write();
        lock_enter(lk_blockindex);
        blocklist_expire_timed();
        lock_leave(lk_blockindex);
    }
    peer_timer();
    blocklist_reclaim();
    // Block-list edits are written to "local.cdb" once they have settled.
    community_settle();

    if (!g_running.exchange(false))
        trap();
}

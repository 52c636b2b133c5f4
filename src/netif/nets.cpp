#include "netif/nets.h"

#include "runtime/panic.h"
#include "runtime/result.h"
#include "runtime/trace.h"

NetIface nets[MAXNETS];
NetDev netdevs[MAXNETS];
std::atomic<int> nets_count{0};
std::atomic<int> viewed_iface{0};
AlertBackoff no_ifaces_backoff;

int if_netnum(const NetIface* ni)
{
    for (int i = 0; i < MAXNETS; i++) {
        if (ni == &nets[i])
            return i;
    }
    panic("netnum");
}

int nd_init(int i)
{
    if (i < 0 || i >= nets_count.load())
        return RC_NOTFOUND;
    NetIface* ni = &nets[i];
    ni->admin_state.store(IF_UP);
    if (ni->ipaddr.load() && ni->router.load())
        ni->link_state.store(IF_UP);
    return 0;
}

void nd_stats(int i)
{
    if (i < 0 || i >= nets_count.load())
        return;
    const NetDev* d = &netdevs[i];
    console_printf(nullptr, "%s: rx frames %u, no buffer %u, largest %u, reopens %u\n", nets[i].name, d->rx_frames,
                   d->nobuf, d->largest, d->reopens);
    console_printf(nullptr, "%s: busy naps %u, ended by the wake filter %u, wake filter %s\n", nets[i].name, d->naps,
                   d->wake_alarms, wake_mode_text(d->wake_mode.load(std::memory_order_relaxed)));
    console_printf(nullptr, "%s: sends started %u, done %u, errors in a row %u\n", nets[i].name, d->sends_started,
                   d->sends_done, d->send_errors);
}

const char* wake_mode_text(int mode)
{
    switch (mode) {
    case WAKE_NONE:
        return "not needed";
    case WAKE_FILTER:
        return "on";
    case WAKE_FAILED:
        return "failed";
    default:
        return "off";
    }
}

const char* ifstate_text(int state) { return state == IF_UP ? "up" : "down"; }

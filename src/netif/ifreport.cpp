// The console's views of the interfaces: "iface" and the lines of "system".
#include "netif/nets.h"

#include "runtime/addrtext.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <cstdlib>

namespace {
void state_line(const NetIface* ni)
{
    console_printf(nullptr, "%s - %s (%s, %s)\n", ni->name, ni->descr, ifstate_text(ni->admin_state.load()),
                   ifstate_text(ni->link_state.load()));
}
}  // namespace

int iface_report(const char* arg)
{
    int n = nets_count.load();
    int k = 1;
    if (arg && arg[0])
        k = atoi(arg);
    if (k < 1 || k > n) {
        console_printf(nullptr, "Please enter iface number 1-%d\n", n);
        return RC_FAILED;
    }
    const NetIface* ni = &nets[k - 1];
    state_line(ni);
    console_printf(nullptr, "IP: %s  mask: %s  router: %s\n", ip_text(ni->ipaddr.load()).s,
                   ip_text(ni->netmask.load()).s, ip_text(ni->router.load()).s);
    console_printf(nullptr, "\tTotal received pkts: %9lu \n", (unsigned long)ni->rx_total);
    console_printf(nullptr, "\tIP pkts:    %9lu", (unsigned long)ni->rx_ip);
    console_printf(nullptr, "\tARP pkts:   %9lu\n", (unsigned long)ni->rx_arp);
    console_printf(nullptr, "\t802.3 pkts: %9lu", (unsigned long)ni->rx_8023);
    console_printf(nullptr, "\tFFFF type pkts: %9lu\n", (unsigned long)ni->rx_ffff);
    console_printf(nullptr, "\tunknown MAC type: %9lu", (unsigned long)ni->rx_unknown);
    console_printf(nullptr, "\t802.3 pkts w/unknown MAC type: %lu\n", (unsigned long)ni->rx_8023_unknown);
    console_printf(nullptr, "\treceived when iface had no IP address: %lu\n", (unsigned long)ni->rx_noaddr);
    console_printf(nullptr, "\treceived when iface disabled: %lu\n", (unsigned long)ni->rx_disabled);
    console_printf(nullptr, "\tRX pkts that triggered IP check: %lu\n", (unsigned long)ni->rx_ipcheck);
    console_printf(nullptr, "\tRaw packets sent: %lu\n", (unsigned long)ni->frames_sent);
    return 0;
}

void nets_print_states()
{
    for (int i = 0; i < MAXNETS && nets[i].name[0]; i++)
        state_line(&nets[i]);
}

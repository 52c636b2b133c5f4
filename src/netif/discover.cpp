// Adapter discovery: the usable adapters, in the capture library's order,
// each bound to an entry of nets with a capture task of its own.
#include "netif/nets.h"

#include "alerts/alerts.h"
#include "netif/capture.h"
#include "netif/viewiface.h"
#include "netif/winp.h"
#include "platform/clock.h"
#include "platform/ifaddr.h"
#include "platform/msgbox.h"
#include "platform/pcapdev.h"
#include "runtime/result.h"
#include "runtime/timeutil.h"
#include "runtime/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr int CHECK_SNAPLEN = 65536;
constexpr int CHECK_TIMEOUT_MS = 1000;
constexpr int64_t NO_IFACES_QUIET_SECS = 1080;
// Tasks that register after the adapters ("UDP callback") need their slots.
constexpr int TASKS_AFTER_ADAPTERS = 1;

struct Listing {
    int k;          // adapters accepted
    int slots;      // capture tasks that fit in the task table
    bool full;
};

// Ethernet address of a device: 0, RC_NOTFOUND when it has none to read,
// RC_NOOPEN when it is not an Ethernet device.
int read_mac(const char* name, const char* descr, uint8_t mac[6])
{
    int rc = plat_if_mac(name, mac);
    if (rc == 0)
        return 0;
    if (rc == -ENODEV)
        return RC_NOTFOUND;
    trace_printf("Packet API MAC address error on %s\n", descr);
    return RC_NOOPEN;
}

bool opens_as_ethernet(const char* name)
{
    char err[PLAT_PCAP_ERRLEN];
    PlatPcap* h = plat_pcap_open_live(name, CHECK_SNAPLEN, true, CHECK_TIMEOUT_MS, err);
    if (!h)
        return false;
    bool eth = plat_pcap_datalink(h) == PLAT_DLT_EN10MB;
    plat_pcap_close(h);
    return eth;
}

void on_device(void* ctx, const char* name, const char* desc, bool loopback)
{
    Listing* l = static_cast<Listing*>(ctx);
    if (l->full)
        return;
    char adapter[200], descr[200];
    snprintf(adapter, sizeof adapter, "%s", name);
    // Most Linux devices come without a description: their name says what they are.
    snprintf(descr, sizeof descr, "%s", desc && desc[0] ? desc : name);
    uint8_t mac[6];
    if (loopback || strstr(adapter, "GenericDialupAdapter") || read_mac(adapter, descr, mac) != 0 ||
        !opens_as_ethernet(adapter))
        return;
    if (l->k >= MAXNETS) {
        trap();
        trace_printf("ifNumber exceeded:MAXNETS, using first %d\n", MAXNETS);
        l->full = true;
        return;
    }
    if (l->k >= l->slots) {
        trace_printf("No task left for adapter %s: not used\n", descr);
        return;
    }
    NetDev* d = &netdevs[l->k++];
    memcpy(d->adapter, adapter, sizeof d->adapter);
    memcpy(d->descr, descr, sizeof d->descr);
    memcpy(d->mac, mac, sizeof d->mac);
}

// Fills the device records: 0, or RC_FAILED when the list cannot be read.
int list_adapters()
{
    Listing l = {0, MAX_TASKS - task_count() - TASKS_AFTER_ADAPTERS, false};
    if (l.slots < 0)
        l.slots = 0;
    char err[PLAT_PCAP_ERRLEN];
    int rc = plat_pcap_findall(on_device, &l, err);
    if (rc != 0)
        plat_msgbox("Tarvik: Pcap error", err);
    else
        nets_count.store(l.k);
    int n = nets_count.load();
    if (n == 0)
        trap();
    for (int j = 0; j < n; j++) {
        NetDev* d = &netdevs[j];
        char* cut = strstr(d->descr, "(Microsoft's Packet Sch");
        if (cut && cut != d->descr)
            *cut = '\0';
        d->flags.fetch_or(ND_WORKING);
    }
    return rc == 0 ? 0 : RC_FAILED;
}

int start_capture(int j)
{
    NetDev* d = &netdevs[j];
    NetIface* ni = &nets[j];
    d->iface = j;
    snprintf(ni->descr, sizeof ni->descr, "%s", d->descr);
    Task* t = &d->task;
    t->key = &d->iface;
    static_assert(sizeof t->name >= sizeof ni->name);
    memcpy(t->name, ni->name, sizeof ni->name);
    t->label = "PacketThreadProc";
    t->entry = PacketThreadProc;
    t->arg = reinterpret_cast<void*>((intptr_t)j);
    t->stack = 8192;
    if (newtask(t) != 0) {
        trace_printf("can't Create thread for iface %d\n", j);
        return RC_NOOPEN;
    }
    t->state.store(TS_READY);
    d->flags.fetch_or(ND_BOUND);
    return 0;
}

void bind_adapters()
{
    int n = nets_count.load();
    for (int j = 0; j < n; j++) {
        NetDev* d = &netdevs[j];
        if (d->flags.load() & ND_BOUND)
            continue;
        int rc = tv_winp(j);
        if (rc != 0)
            trace_printf("tv_setipinfo error %d\n", rc);
        // Without an address yet the adapter is bound all the same: a lease
        // that comes later is read then.
        if (rc != 0 && rc != RC_IFDOWN)
            continue;
        NetIface* ni = &nets[j];
        ni->mac = d->mac;
        ni->flags.store(0);
        ni->link_state.store(IF_DOWN);
        ni->admin_state.store(IF_DOWN);
        ni->init = nd_init;
        ni->send = nd_send;
        ni->close = nd_close;
        ni->stats = nd_stats;
        snprintf(ni->name, sizeof ni->name, "ndis_%u", (unsigned)j % MAXNETS);
        ni->dev = d;
        trace_printf("Checking NDIS device %s\n", d->descr);
        rc = start_capture(j);
        if (rc != 0)
            trace_printf("ndis2net error %d\n", rc);
    }
}
}  // namespace

int nets_attach()
{
    int rc = list_adapters();
    int n = nets_count.load();
    if (!view_iface_auto && view_iface_index >= 0 && view_iface_index < n)
        viewed_iface.store(view_iface_index);
    bind_adapters();

    bool working = false;
    for (int j = 0; j < n; j++)
        working |= (netdevs[j].flags.load() & ND_WORKING) != 0;
    if (!working && wall_seconds() - tv_lastresume.load() > NO_IFACES_QUIET_SECS)
        tv_alert(&alerts[ALERT_NO_IFACES], &no_ifaces_backoff, nullptr);

    if (n == 0) {
        plat_msgbox("Tarvik", "No working networks on this computer yet. If you leave Ruzozir running it will "
                              "recheck every few seconds.");
    } else {
        for (int j = 0; j < n; j++) {
            if (netdevs[j].flags.load() & ND_BOUND)
                nd_init(j);
        }
    }
    return rc == 0 ? 0 : RC_FAILED;
}

void nets_wait_open(unsigned max_ms)
{
    const unsigned step = 20;
    for (unsigned waited = 0; waited < max_ms; waited += step) {
        bool pending = false;
        for (int i = 0; i < nets_count.load(); i++) {
            NetDev* d = &netdevs[i];
            if ((d->flags.load() & ND_BOUND) && !d->cap.load() && d->thread_state.load() == NDT_RUNNING)
                pending = true;
        }
        if (!pending)
            return;
        plat_sleep_ms(step);
    }
}

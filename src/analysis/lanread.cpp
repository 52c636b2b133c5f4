// Reading "network.db": a LAN for every section, and the computers of its
// host lines into the tables, as if they had been seen (but not since).
// A malformed line is skipped with a trace line; the rest is still read.
#include "analysis/router.h"
#include "analysis/track.h"
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/lans.h"
#include "netdb/names.h"
#include "netif/nets.h"
#include "platform/openin.h"
#include "runtime/addrtext.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <cerrno>
#include <cstring>

namespace {
bool mac_of_an_interface(const uint8_t mac[6])
{
    int n = nets_count.load();
    for (int i = 0; i < n && i < MAXNETS; i++)
        if (nets[i].mac && memcmp(nets[i].mac, mac, 6) == 0)
            return true;
    return false;
}

void take_name(MacHost* h, const LanHostLine& hl)
{
    uint32_t src = (hl.origin & MH_NAMESRC_MASK) >> 12;
    if (src == NAMESRC_NONE)
        return;
    if (src != NAMESRC_IPHOST && src != NAMESRC_DHCP && src != NAMESRC_NETBIOS && src != NAMESRC_USER &&
        src != NAMESRC_MDNS && src != NAMESRC_LLMNR && src != NAMESRC_MDNS_SERVICE) {
        trap();
        return;
    }
    if (h->name[0] && machost_namesrc(h) >= src)
        return;
    name_set(h->name, hl.name, strlen(hl.name));
    machost_set_namesrc(h, src);
}

// One host line of the section of lan. 0 or RC_BADVALUE.
int read_host(Lan* lan, const char* line)
{
    LanHostLine hl;
    if (tv_readhost(line, &hl, nets_count.load()) != 0)
        return RC_BADVALUE;
    if (hl.origin & LO_ROUTER)
        lan_set_router(lan, hl.mac, hl.addr);
    if ((hl.flags & MH_SELF) && !mac_of_an_interface(hl.mac)) {
        char text[160];
        snprintf(text, sizeof text, "This computers MAC address seems to have changed.\nThe old MAC was %s \n",
                 mac_text(hl.mac, MacForm::SpacedHalves).s);
        tv_alert(&alerts[ALERT_TEXT], nullptr, text);
        return RC_BADVALUE;
    }
    // The records made here are as a frame's: deleters wait for the slot.
    int slot = inflight_enter();
    uint32_t kind = (hl.origin & 0xFF) | FK_LANFILE;
    MacHost* h = machost_update(hl.mac, hl.addr, kind, hl.iface) ? machost_find(hl.mac, hl.iface) : nullptr;
    if (!h) {
        inflight_leave(slot);
        trap();
        return RC_BADVALUE;
    }
    h->lan = lan;
    if (h->firstkind == 0)
        h->firstkind = hl.origin & 0xFF;
    if (h->lease == -1)
        h->lease = hl.lease;
    if (h->flags.load() == 0)
        h->flags.store(hl.flags);
    h->lastseen.store(0);
    take_name(h, hl);
    if (strcmp(hl.image, "unknown.gif") != 0) {
        snprintf(h->image, sizeof h->image, "%s", hl.image);
        if (IpHost* ih = h->iphost.load(); ih && ih != iphost_placeholder.load())
            snprintf(ih->image, sizeof ih->image, "%s", hl.image);
    }
    if (hl.origin & LO_ROUTER)
        setrouter(hl.iface, h, 64);
    inflight_leave(slot);
    return 0;
}
}  // namespace

int tv_readlan()
{
    FILE* f = plat_fopen_own(LAN_FILE, "r");
    if (!f) {
        if (errno == ENOENT)
            return RC_NOOPEN;
        trace_printf("LAN file %s cannot be opened: %s\n", LAN_FILE, strerror(errno));
        return RC_NOACCESS;
    }
    Lan* cur = nullptr;
    char line[1024], name[LAN_NAME_LEN + 1];
    int n, lineno = 0;
    while ((n = lan_getline(f, line, sizeof line)) != -1) {
        lineno++;
        if (n == -2) {
            trace_printf("LAN file line %d is too long: skipped\n", lineno);
            continue;
        }
        if (n <= 2 || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // A section line out of form leaves its host lines without a LAN,
            // so they are skipped too rather than given to the LAN before.
            cur = nullptr;
            if (!lan_section_name(line, name, sizeof name)) {
                trace_printf("LAN file line %d: bad section line skipped\n", lineno);
                continue;
            }
            cur = lan_find(name);
            if (!cur)
                cur = lan_create(name, nullptr, 0, 0);
            continue;
        }
        if (!cur) {
            trace_printf("LAN file line %d: host line outside a section skipped\n", lineno);
            continue;
        }
        if (read_host(cur, line) != 0)
            trace_printf("LAN file line %d skipped\n", lineno);
    }
    fclose(f);
    return 0;
}

#include "webui/hostlists.h"

#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netif/nets.h"
#include "rorez/forms.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"
#include "webui/hostdisplay.h"

namespace {
uint32_t last_minute(const MacHost* m)
{
    uint32_t n = 0;
    for (uint32_t v : m->persec_frames)
        n += v;
    return n;
}

// One row of either list; odd picks the row class.
void host_row(WebSession* s, const IpHost* h, uint32_t n, bool odd)
{
    uint32_t now = ticks.load();
    IpText dotted = ip_text(h->addr);
    wi_printf(s, "<tr class=\"network\" ><td height=1 colspan=8 ></td></tr><tr class=\"%s\" ><td>",
              odd ? "networktint" : "blanktint");
    wi_puthtml(s, iphost_display_name(h));
    wi_printf(s, "</td>\n<td>%s", dotted.s);
    wi_printf(s, "</td>\n<td class=\"%s\" title=\"Packets sent to or from this computer and LAN\" align=right >%d",
              activity_class(n, 1080, false), (int)n);
    // Connections per second of uptime; the divisor stays at least 1 when
    // the tick counter wraps.
    uint32_t conns = h->conns.load();
    uint32_t secs = now / 18 + 1;
    wi_printf(s,
              "</td>\n<td class=\"%s\"  title=\"Total connections between this computer and local computers\" "
              "align=right >%d",
              level_class(activity_level(conns / secs)), (int)conns);
    uint32_t age = now - h->lastpkt.load();
    const char* unit = "";
    uint32_t amount = age_text(age, &unit);
    wi_printf(s,
              "<td class=\"%s\" width=40 height=11 align=right title=\"%u %s since last network activity\" "
              ">%u</td><td></td>\n",
              age_class(age), amount, unit, amount);
    wi_printf(s, "</td>\n<td><a href=\"machost.htm?host=%s\"><img height=20 width=20 border=0 src=\"btnview.gif\" ></a>",
              dotted.s);
    wi_printf(s,
              "</td>\n<td><a href=\"connlist.htm?prot=all&host=%s\"><img height=20 width=20 border=0 "
              "src=\"btnview.gif\" ></a>",
              dotted.s);
    wi_printf(s, "</td>\n");
}
}  // namespace

int hostlist_ssi(WebSession* s, OpenFile*)
{
    int v = viewed_iface.load();
    TablesReader r;
    IpHost* placeholder = iphost_placeholder.load();
    int rows = 0;
    for (auto& head : machost_heads()) {
        for (MacHost* m = head.load(); m; m = m->next.load()) {
            if (m->iface != v || m->gone.load())
                continue;
            IpHost* ih = m->iphost.load();
            if (!ih || ih == placeholder)
                continue;
            host_row(s, ih, last_minute(m), rows++ % 2 == 1);
        }
    }
    if (rows == 0)
        wi_printf(s, "<tr><td></td><td>No Hosts detected yet.</td></tr>");
    return 0;
}

int inetlist_ssi(WebSession* s, OpenFile*)
{
    int v = viewed_iface.load();
    uint32_t mask = 0, net = 0;
    if (v >= 0 && v < MAXNETS) {
        mask = nets[v].netmask.load();
        net = nets[v].ipaddr.load() & mask;
    }
    TablesReader r;
    IpHost* placeholder = iphost_placeholder.load();
    int rows = 0;
    for (auto& head : iphost_heads()) {
        for (IpHost* h = head.load(); h; h = h->next.load()) {
            if (h == placeholder || h->gone.load() || (h->flags.load() & IH_BCAST))
                continue;
            if (mask != 0 && (h->addr & mask) == net)
                continue;  // the LAN's own
            host_row(s, h, h->pktcount.load(), rows++ % 2 == 1);
        }
    }
    if (rows == 0)
        wi_printf(s, "<tr><td class=\"networktint\" ></td><td>No Hosts detected yet.</td></tr>");
    return 0;
}

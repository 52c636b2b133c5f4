// One computer's connections drawn as a map (connmap.htm), and the blocks
// recently applied to it (recent.htm).
#include "config/params.h"
#include "netdb/conns.h"
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/kinds.h"
#include "netif/nets.h"
#include "policy/blocklist.h"
#include "rorez/forms.h"
#include "runtime/addrtext.h"
#include "runtime/agentinfo.h"
#include "runtime/clock.h"
#include "runtime/heap.h"
#include "runtime/result.h"
#include "runtime/trace.h"
#include "webui/connwords.h"
#include "webui/hostdisplay.h"
#include "webui/netmap.h"
#include "webui/portnames.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {
constexpr int GROUP_CONNS = 8;

struct Group {
    uint32_t addr;  // the second end
    uint16_t port;
    bool lan;
    int count;      // every connection of the group
    uint32_t traffic;
    Conn* conns[GROUP_CONNS];
    MacHost* mh;
    IpHost* ih;
};

uint32_t hostorder(uint32_t a) { return __builtin_bswap32(a); }

bool on_network(int iface, uint32_t addr)
{
    if (iface < 0 || iface >= MAXNETS)
        return false;
    uint32_t mask = nets[iface].netmask.load();
    uint32_t own = nets[iface].ipaddr.load();
    return own != 0 && (addr & mask) == (own & mask);
}

bool own_web(const Conn* c)
{
    if (c->iface < 0 || c->iface >= MAXNETS)
        return false;
    uint32_t own = nets[c->iface].ipaddr.load();
    return (c->local.addr == own && c->local.port == web_port) || (c->remote.addr == own && c->remote.port == web_port);
}

// The server side's port: the remote end when the local end opened the
// connection, else the local end (as the connection pages choose it).
uint16_t server_port(const Conn* c) { return (c->flags.load() & CN_OUTBOUND) ? c->remote.port : c->local.port; }

// Ordering keys for the exchange sort; the name compare stops at the first
// character at or below a blank and ignores case.
int name_cmp(const Group& a, const Group& b)
{
    const char* x = a.ih ? iphost_display_name(a.ih) : "z";
    const char* y = b.ih ? iphost_display_name(b.ih) : "z";
    for (;; x++, y++) {
        int cx = (unsigned char)*x <= ' ' ? 0 : tolower((unsigned char)*x);
        int cy = (unsigned char)*y <= ' ' ? 0 : tolower((unsigned char)*y);
        if (cx != cy)
            return cx - cy;
        if (cx == 0)
            return 0;
    }
}

bool after(const Group& a, const Group& b, char key)
{
    switch (key) {
    case 'i': return hostorder(a.addr) > hostorder(b.addr);
    case 'n': return name_cmp(a, b) > 0;
    case 'p': return a.port > b.port;
    case 's': return a.conns[0]->created > b.conns[0]->created;
    case 'I': return a.conns[0]->lastpkt.load() > b.conns[0]->lastpkt.load();
    case 't': return a.traffic > b.traffic;
    default: return false;
    }
}

void sort_groups(Group* g, int n, char key)
{
    if (!strchr("inpsIt", key) || key == '\0') {
        trap();
        return;
    }
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < n; i++) {
            if (after(g[i], g[i + 1], key)) {
                Group t = g[i];
                g[i] = g[i + 1];
                g[i + 1] = t;
                swapped = true;
            }
        }
    }
}

void service_text(WebSession* s, const Conn* c)
{
    if (c->kind == KIND_ICMP) {
        // An echo is tracked under the pseudo-port 8 of the end that sent it.
        if (c->local.port == 8 || (c->remote.port == 8 && on_network(c->iface, c->remote.addr))) {
            wi_printf(s, "ICMP: PING from local");
        } else if (c->remote.port == 8) {
            wi_printf(s, "ICMP: <blink><font color=red title=\"This is often a worm or hacker looking for "
                         "targets\" >PING from Internet</font></blink>");
        } else {
            const ConnEnd& sender = c->local.pkts ? c->local : c->remote;
            wi_printf(s, "ICMP: %s", icmp_type_text(sender.lasticmp[0]));
        }
        return;
    }
    uint16_t port = server_port(c);
    if (const char* name = port_name(port))
        wi_printf(s, "%s", name);
    else if (const char* first = port_name(c->local.port))
        wi_printf(s, "port %u->%s", port, first);
    else
        wi_printf(s, "port %u", port);
}

void bars(WebSession* s, const Group& g)
{
    uint32_t now = ticks.load();
    wi_printf(s, "<td valign=middle ><table width=\"100%%\" border=0 cellpadding=0 cellspacing=1 ><tr><td colspan=2 "
                 "align=center ><font size=-1 >");
    service_text(s, g.conns[0]);
    wi_printf(s, "</font></td></tr>\n");
    int shown = g.count < GROUP_CONNS ? g.count : GROUP_CONNS;
    for (int i = 0; i < shown; i++) {
        const Conn* c = g.conns[i];
        uint16_t port = server_port(c);
        const char* colour = port_colour(port);
        uint32_t secs = (now - c->created) / 18;
        if (secs < 1)
            secs = 1;
        int level = activity_level((c->local.pkts + c->remote.pkts) / secs);
        int height = level / 4 + 4;
        const char* extra = nullptr;
        const char* state = "active";
        if (c->flags.load() & CN_RESET_REMOTE) {
            extra = "cnkilled.gif", state = "killed";
        } else if (c->kind == KIND_TCP && c->state.load() > TCPS_ESTABLISHED) {
            extra = "cnclose.gif", state = "closing";
        } else if (c->kind != KIND_TCP && (now - c->lastpkt.load()) / 18 > (uint32_t)params.udp_idle_secs) {
            extra = "cnidle.gif", state = "idle";
        }
        wi_printf(s, "<tr><td title=\"");
        if (port == 80 && c->url[0]) {
            char url[CONN_URL_LEN + 1];
            snprintf(url, sizeof url, "%s", c->url);
            wi_puthtml(s, url);
        } else {
            const char* name = port_name(port);
            wi_printf(s, "%s connection - %s", name ? name : "data", state);
        }
        wi_printf(s, "\" ><a href=\"connview.htm?index=%d&ptr=%lu\" border=0 >", c->bucket, (unsigned long)c->id);
        if (extra)
            wi_printf(s, "<img src=\"cn%s.gif\" width=\"33%%\" height=%d border=0 ><img src=\"%s\" width=\"33%%\" "
                         "height=%d border=0 >",
                      colour, height, extra, height);
        else
            wi_printf(s, "<img src=\"cn%s.gif\" width=\"100%%\" height=%d border=0 >", colour, height);
        wi_printf(s, "</a></td></tr>\n");
    }
    wi_printf(s, "</table></td>\n");
}

void peer_box(WebSession* s, Group& g)
{
    wi_printf(s, "<td valign=middle >");
    if (g.mh && g.ih && g.ih->owner.load() == g.mh) {
        host_box_mac(s, g.mh);
    } else if (g.ih) {
        if (g.port == 135 && !g.ih->image[0])
            snprintf(g.ih->image, sizeof g.ih->image, "mspopmsg.gif");
        host_box_ip(s, g.ih);
    } else {
        host_box_group(s, g.addr, (uint32_t)g.count, g.conns[0]->lastpkt.load());
    }
    wi_printf(s, "</td>\n");
}

void draw_kind(WebSession* s, Group* g, int n, bool lan)
{
    if (n == 0)
        return;
    wi_printf(s, "<tr><td colspan=5 ><table border=0 cellpadding=0 cellspacing=1 ><tr>\n");
    for (int i = 0; i < n && i < GROUP_CONNS; i++)
        wi_printf(s,
                  "<td width=5 bgcolor=#ffffff title=\"Connections to %s\" ><a href=\"connview.htm?index=%lu&ptr=%lu\" "
                  "border=0 ><img src=\"vc%s.gif\" border=0 ></a></td>\n",
                  lan ? "LAN" : "Internet", (unsigned long)g[i].conns[0]->bucket, (unsigned long)g[i].conns[0]->id,
                  port_colour(server_port(g[i].conns[0])));
    wi_printf(s, "</tr></table></td></tr>\n");
    int rows = (n + 1) / 2;
    for (int r = 0; r < rows; r++) {
        Group& a = g[2 * r];
        wi_printf(s, "<tr>");
        peer_box(s, a);
        bars(s, a);
        const char* pic = "lan1.gif";
        if (!lan)
            pic = n <= 2 ? "inet1.gif" : r == 0 ? "inettop.gif" : r == rows - 1 ? "inetbot.gif" : "inetmid.gif";
        wi_printf(s, "<td align=center ><img src=\"%s\" height=110 width=70 title=\"%s\" ></td>\n", pic,
                  lan ? "Your LAN" : "The Internet");
        if (2 * r + 1 < n) {
            bars(s, g[2 * r + 1]);
            peer_box(s, g[2 * r + 1]);
        } else {
            wi_printf(s, "<td></td><td></td>");
        }
        wi_printf(s, "</tr>\n");
    }
}

// The end of c that is not addr, or none.
ConnEnd* second_end(Conn* c, uint32_t addr)
{
    if (c->local.addr == addr)
        return &c->remote;
    if (c->remote.addr == addr)
        return &c->local;
    return nullptr;
}
}  // namespace

int connmap_ssi(WebSession* s, OpenFile*)
{
    TablesReader r;
    MacHost* mh;
    IpHost* ih;
    host_arg(s, &mh, &ih);
    if (!mh || !ih)
        return RC_FAILED;
    uint32_t nconns = ih->conns.load();
    if (nconns == 0) {
        wi_printf(s, "<tr><td><center>No current network connections</td></tr>");
        return 0;
    }
    int max = (int)nconns + 5;
    auto* groups = static_cast<Group*>(heap_alloc(sizeof(Group) * (size_t)max));
    if (!groups) {
        wi_printf(s, "Housecleaning, please try again.\n");
        return 0;
    }
    int n = 0;
    uint32_t addr = ih->addr;
    uint32_t hide = params.hide_mask;
    bool full = false;
    for (int b = 0; b < conn_buckets && !full; b++) {
        for (Conn* c = conn_table[b].load(); c && !full; c = c->next.load()) {
            if (c->gone.load())
                continue;
            ConnEnd* e = second_end(c, addr);
            if (!e)
                continue;
            bool lan = on_network(c->iface, e->addr);
            if (((hide & HIDE_LAN) && lan) || ((hide & HIDE_OWN_WEB) && own_web(c)))
                continue;
            int g = 0;
            while (g < n && !(groups[g].addr == e->addr && groups[g].port == e->port))
                g++;
            if (g == n) {
                // Capture threads add connections while the page walks them.
                if (n == max) {
                    full = true;
                    break;
                }
                groups[n] = Group{e->addr, e->port, lan, 0, 0, {}, e->machost.load(), e->iphost.load()};
                n++;
            }
            Group& gr = groups[g];
            if (gr.count < GROUP_CONNS)
                gr.conns[gr.count] = c;
            gr.count++;
            gr.traffic += c->local.pkts + c->remote.pkts;
        }
    }
    sort_groups(groups, n, params.sort_key);
    // LAN groups first; a stable partition keeps the sorted order in each kind.
    auto* ordered = static_cast<Group*>(heap_alloc(sizeof(Group) * (size_t)(n ? n : 1)));
    if (!ordered) {
        heap_free(groups);
        wi_printf(s, "Housecleaning, please try again.\n");
        return 0;
    }
    int nlan = 0;
    for (int i = 0; i < n; i++)
        if (groups[i].lan)
            ordered[nlan++] = groups[i];
    int k = nlan;
    for (int i = 0; i < n; i++)
        if (!groups[i].lan)
            ordered[k++] = groups[i];
    draw_kind(s, ordered, nlan, true);
    draw_kind(s, ordered + nlan, n - nlan, false);
    heap_free(ordered);
    heap_free(groups);
    return 0;
}

namespace {
const char no_block_row[] =
    "<tr class=\"blockingtint\" ><td colspan=6 >No recent blocking has occured.</td></tr>";

void block_row(WebSession* s, const Conn* c, int row)
{
    auto* e = static_cast<BlockEntry*>(c->blockentry.load());
    uint32_t kind = e ? (e->bi.status & BK_KIND_MASK) : BK_DELETED;
    wi_printf(s, "<tr class=\"%s\" ><td title=\"Type of filter which triggered the block\">\n",
              row % 2 ? "blanktint" : "networktint");
    const char* type = c->blockkind == 2 ? "Service (port)" : c->blockkind == 4 ? "URL path"
                       : kind == BK_NAME                     ? "DNS name"
                                                             : "IP address";
    wi_printf(s, "%s</td><td title=\"Pattern which triggered the block\">\"", type);
    if (e && kind != BK_DELETED) {
        if (kind == BK_NAME) {
            wi_puthtml(s, static_cast<BlockedName*>(e)->name);
        } else if (kind == BK_IPADDR) {
            wi_printf(s, "%s", ip_text(static_cast<BlockedIp*>(e)->addr).s);
        } else if (kind == BK_PORT) {
            wi_printf(s, "%u", static_cast<BlockedPort*>(e)->port);
        } else if (kind == BK_PATH) {
            wi_puthtml(s, static_cast<UrlPattern*>(e)->text);
        }
    }
    wi_printf(s, "\"</td>\n<td title=\"Motive for making the block filter\">");
    const Reason* why = e && e->bi.reason ? e->bi.reason : reason_other();
    wi_puthtml(s, why->name);
    wi_printf(s, "</td>");
    wi_printf(s, "<td title=\"seconds since this block occured\">%lu <font size=-1>seconds</td>\n",
              (unsigned long)((ticks.load() - c->lastpkt.load()) / 18));
    wi_printf(s, "<td title=\"Open connection detail window\" class=\"buttons bnetwork\" ><a "
                 "href=\"connview.htm?index=%ld&ptr=%ld\" >Details</a></td>",
              (long)c->bucket, (long)c->id);
    if (!e || kind == BK_DELETED) {
        wi_printf(s, "<td>Deleted</td></tr>\n");
    } else if (kind == BK_PORT) {
        wi_printf(s, "<td>Can't unblock</td></tr>\n");
    } else if (e->bi.status & BS_WHITELIST) {
        wi_printf(s, "<td>Whitelist</td></tr>\n");
    } else if (tv_blockstate(&e->bi) == 2) {
        wi_printf(s, "<td>Timer</td></tr>\n");
    } else if (kind == BK_PATH) {
        // The pattern's text names it to the unblock page (its memory address would not).
        wi_printf(s, "<td class=\"buttons bnetwork\" ><a href=\"unblock.htm?path=");
        wi_puturl(s, static_cast<UrlPattern*>(e)->text);
        wi_printf(s, "\" >Unblock</a></td></tr>\n");
    } else {
        uint32_t a = kind == BK_IPADDR ? static_cast<BlockedIp*>(e)->addr : c->remote.addr;
        wi_printf(s, "<td class=\"buttons bnetwork\" ><a href=\"unblock.htm?host=");
        wi_printf(s, "%s", ip_text(a).s);
        wi_printf(s, "\" >Unblock</a></td></tr>\n");
    }
}
}  // namespace

int recentlist_ssi(WebSession* s, OpenFile*)
{
    const char* v = wi_formstring(s, "host");
    uint32_t addr;
    if (!v || ipparse(v, &addr)) {
        wi_printf(s, "<br>No info for this IP address<br>");
        return 0;
    }
    TablesReader r;
    IpHost* ih = iphost_findany(addr);
    if (!ih || ih->conns.load() == 0) {
        wi_printf(s, "%s", no_block_row);
        return 0;
    }
    Conn* list = nullptr;  // through sortnext, newest first
    int n = 0;
    for (int b = 0; b < conn_buckets; b++) {
        for (Conn* c = conn_table[b].load(); c; c = c->next.load()) {
            if (c->gone.load() || !second_end(c, addr))
                continue;
            if (c->blockkind != 1 && c->blockkind != 2 && c->blockkind != 4)
                continue;
            uint32_t last = c->lastpkt.load();
            Conn** at = &list;
            while (*at && (*at)->lastpkt.load() >= last)
                at = &(*at)->sortnext;
            c->sortnext = *at;
            *at = c;
            n++;
        }
    }
    if (n == 0) {
        wi_printf(s, "<tr class=\"networktint\" ><td colspan=5 >No recent blocking has occured.</td></tr>");
        return 0;
    }
    int row = 0;
    for (Conn* c = list; c; c = c->sortnext)
        block_row(s, c, row++);
    return 0;
}

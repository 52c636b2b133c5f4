#include "webui/hostdisplay.h"

#include "netdb/hosts.h"
#include "netdb/lanstate.h"
#include "netdb/oui.h"
#include "netif/nets.h"
#include "peers/peerlist.h"
#include "policy/blocklist.h"
#include "rorez/forms.h"
#include "runtime/addrtext.h"
#include "runtime/agentinfo.h"
#include "runtime/clock.h"
#include "runtime/hexdigit.h"

#include <cstdio>
#include <cstring>

namespace {
const uint32_t level_limits[] = {0, 1, 2, 3, 4, 5, 8, 11, 16, 32, 64, 128, 256, 512};

const char* const level_classes[16] = {"green",    "greeny1",  "greeny2", "yellowg2", "yellowg1", "yellow",
                                       "yellowo1", "yellowo2", "orangey2", "orangey1", "orange",  "oranger1",
                                       "oranger2", "redo2",    "redo1",    "red00"};

struct AgeLimit {
    uint32_t secs;
    const char* cls;
};
const AgeLimit age_limits[] = {
    {5, "recent1"},   {10, "recent2"},   {20, "recent3"},    {40, "recent4"},   {70, "awhile1"},  {120, "awhile2"},
    {240, "awhile3"}, {600, "awhile4"},  {1200, "aging1"},   {3600, "aging2"},  {7200, "aging3"}, {14400, "aging4"},
    {28800, "idle1"}, {86400, "idle2"},  {172800, "idle3"},  {604800, "idle4"},
};

// A host loaded from the LAN file and not heard since is at least this old.
constexpr uint32_t LANFILE_AGE = 518400;

const char* cell_open = "<td class=\"%s\" title=\"";

IpHost* own_iphost(const MacHost* h)
{
    IpHost* ih = h->iphost.load();
    return ih == iphost_placeholder.load() ? nullptr : ih;
}

int viewed() { return viewed_iface.load(); }

bool viewed_ok(int i) { return i >= 0 && i < MAXNETS; }

// Another MAC host whose IP host has this address.
bool other_claims(const MacHost* self, uint32_t addr)
{
    for (auto& head : machost_heads()) {
        for (MacHost* m = head.load(); m; m = m->next.load()) {
            if (m == self || m->gone.load())
                continue;
            IpHost* ih = own_iphost(m);
            if (ih && ih->addr == addr)
                return true;
        }
    }
    return false;
}

// The right column's three cells beside the picture; the first is in the
// picture's row, the others open rows of their own.
void counter_cells(WebSession* s, uint32_t pkts, uint32_t pktperiod, uint32_t conns, uint32_t connperiod,
                   uint32_t age, bool age_known)
{
    wi_printf(s, cell_open, activity_class(pkts, pktperiod, false));
    wi_printf(s, "%lu Packets in last hour\" >%lu</td></tr>\n", (unsigned long)pkts, (unsigned long)pkts);
    wi_printf(s,
              "<tr align=center ><td class=\"%s\" onMouseover=\"dropdownmenu(this, event, tt_connct, '220px')\" "
              "onMouseout=\"delayhidemenu()\" >%lu</td></tr>\n",
              activity_class(conns, connperiod, false), (unsigned long)conns);
    if (age_known) {
        const char* unit;
        uint32_t n = age_text(age, &unit);
        wi_printf(s, "<tr align=center ><td class=\"%s\" title=\"%u %s since last network activity\" >%u</td></tr>\n",
                  age_class(age), n, unit, n);
    } else {
        wi_printf(s,
                  "<tr align=center ><td class=\"%s\" title=\"Unknown time since last network activity\" >?</td></tr>\n",
                  age_class(age));
    }
}

void put_name(WebSession* s, const char* name)
{
    char cut[256];
    snprintf(cut, sizeof cut, "%s", name);
    size_t n = strlen(cut);
    if (n > 21) {
        wi_printf(s, "<font size=-%d>", n > 30 ? 2 : 1);
        wi_puthtml(s, cut);
        wi_printf(s, "</font>");
    } else {
        wi_puthtml(s, cut);
    }
}

// The web site an IP host's name points at.
void put_site(WebSession* s, const char* name, uint32_t addr)
{
    uint32_t dummy;
    wi_printf(s, "http://");
    if (!ipparse(name, &dummy)) {
        wi_puthtml(s, name);
        return;
    }
    const char* last = strrchr(name, '.');
    if (!last) {
        wi_printf(s, "%s", ip_text(addr).s);
        return;
    }
    const char* start = name;
    for (const char* p = name; p < last; p++)
        if (*p == '.')
            start = p + 1;
    wi_puthtml(s, start);
}

void ip_name_row(WebSession* s, const IpHost* ih)
{
    const char* name = iphost_display_name(ih);
    wi_printf(s,
              "<tr align=center ><td colspan=3 onMouseover=\"dropdownmenu(this, event, tt_domname, '220px')\" "
              "onMouseout=\"delayhidemenu()\" ><a href=\"");
    put_site(s, name, ih->addr);
    wi_printf(s, "\" target=\"_blank\" >");
    put_name(s, name);
    wi_printf(s, "</a></td></tr>\n");
}

void addr_row(WebSession* s, uint32_t addr, bool dup, bool favicon)
{
    wi_printf(s, "<tr align=center ><td colspan=3 bgcolor=#%s onMouseover=\"dropdownmenu(this, event, %s, '220px')\" "
                 "onMouseout=\"delayhidemenu()\" ><span>",
              dup ? "FF3322" : "FFFFFF", dup ? "tt_dupip" : "tt_ipaddr");
    IpText a = ip_text(addr);
    if (favicon)
        wi_printf(s, "<img src=\"http://%s/favicon.ico\" border=0 height=22 width=22> ", a.s);
    wi_printf(s, "<font size=-1 >%s</span></td></tr>\n", a.s);
}

const char* box_open = "<table border=0 bgcolor=#FFFFFF align=center cellpadding=0 cellspacing=1 ><tr align=center >";
}  // namespace

int activity_level(uint32_t count)
{
    if (count > 512)
        return 15;
    int i = 0;
    while (level_limits[i] < count)
        i++;
    return i;
}

const char* level_class(int level) { return level_classes[level < 0 ? 0 : level > 15 ? 15 : level]; }

const char* activity_class(uint32_t count, uint32_t period, bool bytes)
{
    if (period < 18 || count == 0)
        return "green";
    uint32_t rate = count / (period / 18);
    if (bytes)
        rate /= 32;
    return level_class(activity_level(rate));
}

const char* age_class(uint32_t t)
{
    uint32_t s = t / 18;
    for (const AgeLimit& a : age_limits)
        if (s < a.secs)
            return a.cls;
    return "idle4";
}

uint32_t age_text(uint32_t t, const char** unit)
{
    if (t < 2160) {
        *unit = "seconds";
        return t / 18;
    }
    if (t <= 129599) {
        *unit = "minutes";
        return t / 1080;
    }
    if (t > 3110399) {
        *unit = "days";
        return t / 1555200;
    }
    *unit = "hours";
    return t / 64800;
}

const char* machost_display_name(const MacHost* h)
{
    if (h->name[0])
        return h->name;
    IpHost* ih = own_iphost(h);
    if (ih && ih->name[0])
        return ih->name;
    // Shown only: the name field stays empty, so files and peers see what they did.
    if (const char* maker = oui_label(h->mac))
        return maker;
    return "(no name)";
}

const char* iphost_display_name(const IpHost* h)
{
    MacHost* owner = h->owner.load();
    if (owner && owner->iphost.load() == h && owner->name[0])
        return owner->name;
    if (h->name[0])
        return h->name;
    int v = viewed();
    if (viewed_ok(v)) {
        if (h->addr != 0 && h->addr == nets[v].router.load())
            return "router";
        if (h->addr != 0 && h->addr == nets[v].ipaddr.load())
            return computer_name;
    }
    if (owner && owner->iphost.load() == h)
        if (const char* maker = oui_label(owner->mac))
            return maker;
    return "(no name)";
}

const char* machost_picture(const MacHost* h, char* out, size_t outlen)
{
    if (h->image[0]) {
        snprintf(out, outlen, "%s", h->image);
        return out;
    }
    uint32_t f = h->flags.load();
    bool router = (f & MH_ROUTER) ||
                  (h->iface >= 0 && h->iface < MAXNETS && lanstate[h->iface].router.load() == h);
    if (router)
        return "rte.jpg";
    if (f & MH_BCAST)
        return "bcast.gif";
    if (f & MH_LINUX)
        return "linux.gif";
    if (HostImage* img = tv_findimage(h->mac)) {
        snprintf(out, outlen, "%s", img->file);
        return out;
    }
    return (f & MH_WINDOWS) ? "pc.gif" : "unknown.gif";
}

const char* iphost_picture(const IpHost* h)
{
    if (h->image[0])
        return h->image;
    uint32_t first = reinterpret_cast<const uint8_t*>(&h->addr)[0];
    if ((h->flags.load() & (IH_BCAST | IH_MCAST)) || h->addr == 0xFFFFFFFFu || (first >= 224 && first <= 239))
        return "bcast.gif";
    if (tv_findip(h->addr))
        return "ipblock.gif";
    if (h->flags.load() & IH_SERVICE)
        return "iphost.gif";
    return "unknown.gif";
}

const char* port_colour(uint16_t port)
{
    switch (port) {
    case 19:
    case 21:
        return "purple";
    case 25:
        return "yellow";
    case 53:
        return "blue";
    case 80:
        return "ltblue";
    case 110:
        return "pink";
    case 135:
    case 137:
    case 138:
    case 139:
    case 445:
    case 1026:
        return "red";
    default:
        return port > 1024 ? "orange" : "green";
    }
}

uint32_t machost_hour_frames(const MacHost* h)
{
    uint32_t sum = 0;
    for (uint32_t v : h->permin_frames)
        sum += v;
    return sum;
}

void host_box_mac(WebSession* s, MacHost* h)
{
    uint32_t now = ticks.load();
    IpHost* ih = own_iphost(h);
    MacText mac = mac_text(h->mac, MacForm::Dashed);
    wi_printf(s, "%s", box_open);
    uint32_t peer_addr = 0;
    uint16_t peer_port = 0;
    if (h->flags.load() & MH_SELF) {
        wi_printf(s, "<td title=\"You are here\" ><img src=\"youhere.gif\" width=16 height=16 ></td>");
    } else if (ih && peer_link(ih, &peer_addr, &peer_port)) {
        const uint8_t* a = reinterpret_cast<const uint8_t*>(&peer_addr);
        wi_printf(s,
                  "<td title=\"Tarvik on this machine, click to link\" ><a href=\"http://%u.%u.%u.%u:%u\"  "
                  "target='top' ><img src=\"favicon.ico\" border='0' width=16 height=16 ></a></td>",
                  a[0], a[1], a[2], a[3], peer_port);
    } else {
        wi_printf(s, "<td></td>");
    }
    char picbuf[PICTURE_NAME_MAX + 2];
    const char* pic = machost_picture(h, picbuf, sizeof picbuf);
    wi_printf(s, "<td rowspan=3 title=\"Click to see connections for this Computer\" ><a href=\"connmap.htm?host=%s\">\n",
              mac.s);
    wi_printf(s, "<img src=\"");
    wi_puthtml(s, pic);
    wi_printf(s, "\" width=70 height=50 border=0 ></a></td>");
    uint32_t hour = machost_hour_frames(h);
    uint32_t last = h->lastseen.load();
    uint32_t age = last != 0 ? now - last : now > LANFILE_AGE ? now : LANFILE_AGE;
    counter_cells(s, hour, 64800, ih ? ih->conns.load() : 0, 1080, age, hour != 0);

    wi_printf(s,
              "<tr align=center ><td colspan=3 onMouseover=\"dropdownmenu(this, event, tt_locname, '220px')\" "
              "onMouseout=\"delayhidemenu()\" >");
    put_name(s, machost_display_name(h));
    wi_printf(s, "</td></tr>\n");

    if (ih) {
        if ((h->flags.load() & MH_DUPADDR) && !other_claims(h, ih->addr))
            h->flags.fetch_and(~MH_DUPADDR);
        addr_row(s, ih->addr, (h->flags.load() & MH_DUPADDR) != 0, false);
    } else {
        wi_printf(s, "<tr align=center ><td colspan=3 bgcolor=#FFFFFF ><font size=-1 >(no address)</font></td></tr>\n");
    }
    wi_printf(s,
              "<tr align=center ><td colspan=3 onMouseover=\"dropdownmenu(this, event, tt_macaddr, '220px')\" "
              "onMouseout=\"delayhidemenu()\" ><span><a href=\"machost.htm?host=%s\" ><font size=-2>%s</font>%s</span>"
              "</td></tr>\n</table>\n",
              mac.s, mac.s, "</a>");
}

void host_box_ip(WebSession* s, IpHost* h)
{
    uint32_t now = ticks.load();
    wi_printf(s, "%s<td></td>", box_open);
    wi_printf(s,
              "<td rowspan=3 onMouseover=\"dropdownmenu(this, event, tt_whois, '220px')\" onMouseout=\"delayhidemenu()\" "
              "><a href=\"hostinfo.htm?host=%s\">\n",
              ip_text(h->addr).s);
    wi_printf(s, "<img src=\"");
    wi_puthtml(s, iphost_picture(h));
    wi_printf(s, "\" width=70 height=50 border=0 ></a></td>");
    counter_cells(s, h->pktcount.load(), 64800, h->conns.load(), 64800, now - h->lastpkt.load(), true);
    ip_name_row(s, h);
    addr_row(s, h->addr, false, (h->flags.load() & IH_FAVICON_OK) != 0);
    wi_printf(s, "</table>\n");
}

void host_box_group(WebSession* s, uint32_t addr, uint32_t conns, uint32_t lastpkt)
{
    wi_printf(s, "%s<td></td>", box_open);
    wi_printf(s, "<td rowspan=3 title=\"Click to see connections for this Computer\" >"
                 "<img src=\"unknown.gif\" width=70 height=50 border=0 ></td>");
    counter_cells(s, conns, 64800, conns, 64800, ticks.load() - lastpkt, true);
    wi_printf(s, "<tr align=center ><td colspan=3 >(no name)</td></tr>\n");
    addr_row(s, addr, false, false);
    wi_printf(s, "</table>\n");
}

bool parse_mac_arg(const char* text, uint8_t mac[6])
{
    for (int i = 0; i < 6; i++) {
        const char* p = text + 3 * i;
        int hi = hex_digit(p[0]);
        int lo = hi < 0 ? -1 : hex_digit(p[1]);
        if (hi < 0 || lo < 0)
            return false;
        if (i < 5 && p[2] == '\0')
            return false;
        mac[i] = (uint8_t)(hi * 16 + lo);
    }
    return true;
}

bool host_arg(WebSession* s, MacHost** mh, IpHost** ih)
{
    *mh = nullptr;
    *ih = nullptr;
    const char* v = wi_formstring(s, "host");
    if (!v)
        return false;
    if (strlen(v) >= 3 && (v[2] == '-' || v[2] == ' ')) {
        uint8_t mac[6];
        if (!parse_mac_arg(v, mac))
            return false;
        *mh = machost_find(mac, viewed());
        if (*mh)
            *ih = own_iphost(*mh);
        return *mh != nullptr;
    }
    uint32_t addr;
    if (ipparse(v, &addr))
        return false;
    *ih = iphost_findany(addr);
    if (*ih)
        *mh = (*ih)->owner.load();
    return *mh != nullptr;
}

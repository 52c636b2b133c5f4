// The LAN map (netmap.htm and its head), the single-host boxes, the host
// picture, the interface chooser and the forms that change the view.
#include "webui/netmap.h"

#include "config/params.h"
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/lanstate.h"
#include "netif/nets.h"
#include "netif/viewiface.h"
#include "rorez/forms.h"
#include "runtime/addrtext.h"
#include "runtime/heap.h"
#include "runtime/result.h"
#include "runtime/trace.h"
#include "webui/hostdisplay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
bool iface_up(int i) { return nets[i].link_state.load() == IF_UP && nets[i].admin_state.load() == IF_UP; }


void bar_row(WebSession* s, int left)
{
    int l, b, r;
    if (left >= 4) {
        l = 11, b = 78, r = 11;
    } else if (left == 3) {
        l = 11, b = 54, r = 35;
    } else if (left == 2) {
        l = 35, b = 30, r = 35;
    } else {
        l = 35, b = 16, r = 49;
    }
    wi_printf(s,
              "<tr><td colspan=5 ><table width=\"100%%\" border=0 cellpadding=0 cellspacing=0 ><tr>"
              "<td width=\"%d%%\" ></td><td width=\"%d%%\" class=\"netmapacross\" title=\"The gray bar represents your "
              "network\" ><img src=\"left-end.gif\" align=left ><img src=\"right-end.gif\" align=right ></td>"
              "<td width=\"%d%%\" ></td></tr></table></td></tr>\n",
              l, b, r);
}

void map_host(WebSession* s, MacHost* h)
{
    wi_printf(s, "<td width=\"24%%\" valign=top ><table width=\"100%%\" border=0 cellpadding=0 cellspacing=0 >"
                 "<tr><td class=\"netmapvertical\" >&nbsp;</td></tr><tr><td>\n");
    host_box_mac(s, h);
    uint8_t six[HOST_IP6_MAX][16];
    int n6 = ip6_copy(&h->ip6, six);
    for (int i = 0; i < n6; i++)
        wi_printf(s, "<br><span class=\"netmapip6\" >%s</span>", ip6_text(six[i]).s);
    wi_printf(s, "</td></tr></table></td>\n");
}

void centre(WebSession* s, int left)
{
    if (left >= 5)
        wi_printf(s, "<td width=\"4%%\" class=\"netmapvertical\" >&nbsp;</td>\n");
    else
        wi_printf(s, "<td width=\"4%%\" ></td>\n");
}

void draw_map(WebSession* s, MapHost* list, int n)
{
    wi_printf(s, "<table width=\"100%%\" border=0 cellpadding=0 cellspacing=0 >\n");
    int i = 0;
    while (i < n) {
        int left = n - i;
        bar_row(s, left);
        wi_printf(s, "<tr>");
        if (left <= 2) {
            wi_printf(s, "<td width=\"24%%\" ></td>\n");
            map_host(s, list[i++].mh);
            centre(s, left);
            if (left == 2)
                map_host(s, list[i++].mh);
        } else {
            map_host(s, list[i++].mh);
            map_host(s, list[i++].mh);
            centre(s, left);
            map_host(s, list[i++].mh);
            if (left >= 4)
                map_host(s, list[i++].mh);
        }
        wi_printf(s, "</tr>\n");
    }
    wi_printf(s, "</table>\n");
}
}  // namespace

int netrtr_ssi(WebSession* s, OpenFile*)
{
    int v = viewed_iface.load();
    if (v < 0 || v >= MAXNETS)
        return RC_FAILED;
    TablesReader r;
    wi_printf(s, "<tr><td>Watching network <b>\"");
    wi_puthtml(s, nets[v].name);
    wi_printf(s, "\"</b>");
    if (!iface_up(v))
        wi_printf(s, "<font color=red > - DISABLED </font>");
    wi_printf(s, "</td><td>Router:");
    MacHost* router = lanstate[v].router.load();
    if (router)
        host_box_mac(s, router);
    else
        wi_printf(s, "No router found yet");
    wi_printf(s, "</td><td>");
    int n = nets_count.load();
    if (n > 2) {
        wi_printf(s, "<a href='setnet.htm?net=-1'>switch to another network adapter</a>");
    } else if (n == 2) {
        int other = v == 0 ? 1 : 0;
        wi_printf(s, "Switch to network adapter <a href='setnet.htm?net=%d'>\n", other);
        wi_puthtml(s, nets[other].name);
        wi_printf(s, "</a>");
    }
    wi_printf(s, "</td></tr>\n");
    return 0;
}

int map_host_list(int v, MapHost** out)
{
    *out = nullptr;
    MacHost* router = lanstate[v].router.load();
    int total = 0;
    for (auto& head : machost_heads())
        for (MacHost* m = head.load(); m; m = m->next.load())
            if (m->iface == v && !m->gone.load())
                total++;
    if (total == 0)
        return MAP_NO_HOSTS;
    auto* list = static_cast<MapHost*>(heap_alloc(sizeof(MapHost) * (size_t)total));
    if (!list)
        return MAP_NO_MEMORY;
    IpHost* placeholder = iphost_placeholder.load();
    int n = 0;
    for (auto& head : machost_heads()) {
        for (MacHost* m = head.load(); m && n < total; m = m->next.load()) {
            if (m->iface != v || m->gone.load() || m == router || (m->flags.load() & MH_BCAST) || (m->mac[0] & 1))
                continue;
            IpHost* ih = m->iphost.load();
            // A computer seen only over IPv6 is on the map by those addresses.
            bool v6only = m->ip6.count.load(std::memory_order_relaxed) != 0;
            if (!ih || ih == placeholder || ih->owner.load() != m) {
                if (!v6only)
                    continue;
                ih = nullptr;
            }
            list[n++] = {m, ih ? ih->addr : 0, machost_hour_frames(m)};
        }
    }
    char key = params.sort_key;
    if (key == 'i')
        std::stable_sort(list, list + n, [](const MapHost& a, const MapHost& b) { return a.addr < b.addr; });
    else if (key == 't')
        std::stable_sort(list, list + n, [](const MapHost& a, const MapHost& b) { return a.hour > b.hour; });
    else if (!strchr("psIn", key) || key == '\0')
        trap();
    *out = list;
    return n;
}

int netmap_ssi(WebSession* s, OpenFile*)
{
    int v = viewed_iface.load();
    if (v < 0 || v >= MAXNETS)
        return RC_FAILED;
    long first = 0;
    if (wi_formint(s, "first", &first) != 0 || first < 0)
        first = 0;
    TablesReader r;
    MapHost* list = nullptr;
    int n = map_host_list(v, &list);
    if (n == MAP_NO_HOSTS) {
        wi_printf(s, "No hosts discovered yet");
        return 0;
    }
    if (n == MAP_NO_MEMORY) {
        wi_printf(s, "Housecleaning, please try again.\n");
        return 0;
    }
    if (first >= n) {
        wi_printf(s, "No more computers. <a href=\"netmap.htm\">Back to the first %d</a>\n", MAP_PAGE);
    } else {
        long shown = std::min<long>(n - first, MAP_PAGE);
        draw_map(s, list + first, (int)shown);
        if (first + shown < n)
            wi_printf(s, "<p class=\"map-next\" ><a href=\"netmap.htm?first=%ld\">Next %d</a></p>\n", first + shown,
                      MAP_PAGE);
    }
    heap_free(list);
    return 0;
}

int showhost_ssi(WebSession* s, OpenFile*)
{
    TablesReader r;
    MacHost* mh;
    IpHost* ih;
    host_arg(s, &mh, &ih);
    if (mh)
        host_box_mac(s, mh);
    else if (ih)
        host_box_ip(s, ih);
    else {
        wi_printf(s, "Computer information not found.<br>");
        return RC_FAILED;
    }
    return 0;
}

int showip_ssi(WebSession* s, OpenFile*)
{
    TablesReader r;
    MacHost* mh;
    IpHost* ih;
    host_arg(s, &mh, &ih);
    if (!ih) {
        wi_printf(s, "Computer information not found.<br>");
        return RC_FAILED;
    }
    host_box_ip(s, ih);
    return 0;
}

int hostimg_ssi(WebSession* s, OpenFile*)
{
    TablesReader r;
    MacHost* mh;
    IpHost* ih;
    host_arg(s, &mh, &ih);
    if (mh) {
        char buf[80];
        wi_puthtml(s, machost_picture(mh, buf, sizeof buf));
    } else if (ih) {
        wi_puthtml(s, ih->image[0] ? ih->image : "unknown.gif");
    } else {
        return RC_FAILED;
    }
    return 0;
}

int iflist_ssi(WebSession* s, OpenFile*)
{
    wi_printf(s, "<tr><td><input type=radio name=\"view\" value=\"Auto\" %s ></td>",
              view_iface_auto ? "CHECKED" : "");
    wi_printf(s, "<td>Automatically switch to busiest network</td><td></td></tr>\n");
    int v = viewed_iface.load();
    int n = std::min(nets_count.load(), MAXNETS);
    for (int i = 0; i < n; i++) {
        wi_printf(s, "<tr><td><input type=radio name=\"view\" value=\"%d\" %s ></td>", i,
                  (i == v && !view_iface_auto) ? "CHECKED" : "");
        wi_printf(s, "<td>Always ");
        wi_puthtml(s, nets[i].name);
        wi_printf(s, "<br></td>\n");
        uint32_t count = nets[i].traffic;
        wi_printf(s, "<td class=\"%s\" title=\"Level of recent activity (0 is lowest)\" >%lu%s</td></tr>\n",
                  activity_class(count, 18, false), (unsigned long)count, iface_up(i) ? "" : " (disabled)");
    }
    return 0;
}

const char* viewnet_cgi(WebSession* s)
{
    const char* v = wi_formstring(s, "view");
    if (!v)
        return "No view option";
    bool was_auto = view_iface_auto;
    int was_index = view_iface_index;
    if (v[0] == 'A') {
        view_iface_auto = true;
    } else if (v[0] >= '0' && v[0] <= '9') {
        long n = 0;
        for (const char* p = v; *p >= '0' && *p <= '9' && n < MAXNETS; p++)
            n = n * 10 + (*p - '0');
        if (n >= nets_count.load() || n >= MAXNETS)
            return "HTML error - bad view iface";
        view_iface_auto = false;
        view_iface_index = (int)n;
    } else {
        return "HTML error - bad view iface";
    }
    bool changed = view_iface_auto != was_auto || (!view_iface_auto && view_iface_index != was_index);
    // The switch saves the parameters file itself.
    int rc = 0;
    if (!view_iface_auto && view_iface_index != viewed_iface.load()) {
        rc = tv_setiface(view_iface_index);
        changed = false;
    } else {
        iface_autoselect();
    }
    if (rc != 0 || (changed && params_save(PARAMS_FILE) != 0))
        return "The viewed adapter is changed until the agent stops, but it could not be saved";
    wi_redirect(s, "netmap.htm");
    return nullptr;
}

const char* del_hide_cgi(WebSession* s)
{
    const char* v = wi_formstring(s, "host");
    if (!v)
        return "del_hide: missing MAC";
    uint8_t mac[6];
    if (!parse_mac_arg(v, mac))
        return "del_hide: bad MAC";
    int iface = viewed_iface.load();
    MacHost* h = machost_find(mac, iface);
    if (!h)
        return "del_hide: bad MAC";
    machost_delete(h, machost_bucket(mac));
    wi_redirect(s, "netmap.htm");
    return nullptr;
}

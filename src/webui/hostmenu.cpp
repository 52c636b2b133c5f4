#include "webui/hostmenu.h"

#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netif/nets.h"
#include "rorez/forms.h"
#include "runtime/addrtext.h"
#include "runtime/heap.h"
#include "runtime/trace.h"
#include "webui/hostdisplay.h"
#include "webui/netmap.h"

#include <cstring>

int hostmenu_ssi(WebSession* s, OpenFile*)
{
    int v = viewed_iface.load();
    if (v < 0 || v >= MAXNETS)
        return 0;
    TablesReader r;
    MapHost* list = nullptr;
    int n = map_host_list(v, &list);
    if (n == MAP_NO_MEMORY) {
        trap();
        return -4;
    }
    if (n <= 0) {
        heap_free(list);
        return 0;  // the script's own "No computers yet" entry stands
    }
    wi_printf(s, "Menu1_2=new Array(\"LAN List\", \"javascript:menulink('machosts.htm', 'netbar.htm')\",'',%u,24,130);\n",
              (unsigned)n);
    for (int p = 1; p <= n; p++) {
        const MapHost& h = list[p - 1];
        if ((h.addr & 0xFF) >= 224) {  // network order: the first byte
            trap();
            continue;
        }
        IpText dotted = ip_text(h.addr);
        const IpHost* ih = h.mh->iphost.load();
        const char* name = ih ? iphost_display_name(ih) : dotted.s;
        if (name[0] == '(')
            name = dotted.s;
        wi_printf(s, "Menu1_2_%u=new Array(\"", (unsigned)p);
        wi_putjs(s, name);
        wi_printf(s, "\", \"javascript:menulink('connmap.htm?host=%s', 'netbar.htm')\",\"\",0,24,130);\n",
                  mac_text(h.mh->mac, MacForm::Dashed).s);
    }
    heap_free(list);
    return 0;
}

#include "webui/hostname.h"

#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/lanstate.h"
#include "netdb/names.h"
#include "netif/nets.h"
#include "rorez/emfs.h"
#include "rorez/forms.h"
#include "runtime/addrtext.h"
#include "webui/hostdisplay.h"
#include "webui/pagestate.h"
#include "webui/pictures.h"

#include <cstdio>
#include <cstring>

const char* hostname_cgi(WebSession* s)
{
    const char* newname = wi_formstring(s, "newname");
    const char* imgfile = wi_formstring(s, "imgfile");
    if (!newname && !imgfile)
        return "Must select new name or image";
    if (imgfile && !known_picture(imgfile))
        return "Unknown picture";
    uint8_t mac[6];
    {
        TablesReader reader;
        MacHost* mh = nullptr;
        IpHost* ih = nullptr;
        if (!host_arg(s, &mh, &ih) || !mh)
            return "Host lookup failed";
        if (newname) {
            name_set(mh->name, newname, strlen(newname));
            machost_set_namesrc(mh, NAMESRC_USER);
        }
        if (imgfile) {
            snprintf(mh->image, sizeof mh->image, "%s", imgfile);
            if (ih)
                snprintf(ih->image, sizeof ih->image, "%s", imgfile);
        }
        memcpy(mac, mh->mac, 6);
    }
    int v = viewed_iface.load();
    if (v >= 0 && v < MAXNETS)
        lanstate[v].flags.fetch_or(LS_CHANGED);
    snprintf(urlbuf, sizeof urlbuf, "machost.htm?host=%s", mac_text(mac, MacForm::Dashed).s);
    wi_redirect(s, urlbuf);
    return nullptr;
}

#include "webui/lanman.h"

#include "analysis/arp.h"
#include "config/params.h"
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/lans.h"
#include "netdb/lanstate.h"
#include "netif/nets.h"
#include "rorez/forms.h"
#include "runtime/addrtext.h"
#include "runtime/hexdigit.h"
#include "runtime/trace.h"

#include <cstring>
#include <strings.h>

namespace {
constexpr char UNKNOWN[] = "(unknown)";
constexpr int LIST_MAX = 64;  // saved LANs listed on the page

struct RouterSeen {
    bool known;
    uint8_t mac[6];
    uint32_t addr;
};

// The viewed interface's router as the tables hold it now.
RouterSeen viewed_router(int v)
{
    RouterSeen r{};
    TablesReader reader;
    MacHost* h = lanstate[v].router.load();
    if (!h || !(lanstate[v].flags.load() & LS_ROUTER))
        return r;
    r.known = true;
    memcpy(r.mac, h->mac, 6);
    IpHost* ip = h->iphost.load();
    if (ip && ip != iphost_placeholder.load())
        r.addr = ip->addr;
    return r;
}

// The viewed interface's saved LAN, or none (also for the temporary one).
Lan* named_lan(int v, char name[LAN_NAME_LEN + 1])
{
    name[0] = '\0';
    if (!(lanstate[v].flags.load() & LS_LAN_KNOWN))
        return nullptr;
    snprintf(name, LAN_NAME_LEN + 1, "%s", lanstate[v].lanname);
    Lan* lan = lan_find(name);
    return lan && !(lan->flags.load() & LAN_TEMP) ? lan : nullptr;
}

struct NameList {
    char names[LIST_MAX][LAN_NAME_LEN + 1];
    int n;
};

// Copied out, so the page is written without the list's lock.
void collect(const Lan* lan, void* ctx)
{
    NameList* list = static_cast<NameList*>(ctx);
    if (!(lan->flags.load() & LAN_TEMP) && list->n < LIST_MAX)
        snprintf(list->names[list->n++], LAN_NAME_LEN + 1, "%s", lan->name);
}

// 12 hexadecimal digits, or the page's "(unknown)" for no router.
bool read_mac(const char* text, uint8_t mac[6], bool* known)
{
    *known = false;
    if (strcmp(text, UNKNOWN) == 0)
        return true;
    if (strlen(text) != 12)
        return false;
    for (int i = 0; i < 6; i++) {
        int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        mac[i] = (uint8_t)(hi << 4 | lo);
    }
    *known = true;
    return true;
}

const char* set_name(WebSession* s, int v, const char* typed, const uint8_t page_mac[6], bool page_known)
{
    if (const char* err = lan_name_rule(typed))
        return err;
    char name[LAN_NAME_LEN + 1];
    snprintf(name, sizeof name, "%s", typed);
    for (char* p = name; *p; p++)
        if (*p == '+')
            *p = ' ';
    RouterSeen r = viewed_router(v);
    // "temp" is the unrecorded network's LAN: a saved LAN of that name would
    // take in the computers of every unrecorded network.
    if (strcasecmp(name, LAN_TEMP_NAME) == 0 || lan_name_taken(name, r.known ? r.mac : nullptr))
        return "LAN by that name already exists";
    if (!r.known)
        return "LAN router is not known. Please try again later.";
    if (!page_known || memcmp(page_mac, r.mac, 6) != 0)
        return "LAN (or router) has changed. Please refresh LAN page.";
    char old[LAN_NAME_LEN + 1];
    int rc = lan_name_router(v, r.mac, r.addr, name, old);
    if (rc == RC_FAILED)
        return "LAN by that name already exists";
    if (rc != 0)
        return "Error creating LAN.";
    // A renamed LAN's section goes with its old name; the new one is
    // written from memory below.
    bool saved = !old[0] || strcasecmp(old, name) == 0 || tv_dellanf(old) == 0;
    saved = params_save(PARAMS_FILE) == 0 && saved;
    saved = tv_writelan() == 0 && saved;
    if (!saved)
        return "The LAN is named until the agent stops, but the LAN file or the settings could not be saved";
    wi_redirect(s, "netmap.htm");
    return nullptr;
}

const char* forget(WebSession* s, int v)
{
    char name[LAN_NAME_LEN + 1];
    Lan* lan = named_lan(v, name);
    if (lan) {
        uint8_t mac[6];
        memcpy(mac, lan->routermac, 6);
        uint32_t addr = lan->routeraddr;
        int rc = lan_delete(lan);
        if (lan_to_temp(v, mac, addr) != 0) {
            lanstate[v].flags.fetch_and(~LS_LAN_KNOWN);
            lanstate[v].lanname[0] = '\0';
        }
        if (rc != 0)
            return "The LAN is forgotten until the agent stops, but the LAN file or the settings could not be saved";
    }
    wi_redirect(s, "netmap.htm");
    return nullptr;
}
}  // namespace

const char* lan_name_rule(const char* name)
{
    char c = name[0];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
        return "Lan name must start with a letter.";
    // Quotes, angle brackets and ']' would break the pages and the file's
    // section line "[name]".
    for (const char* p = name; *p; p++)
        if (*p < ' ' || *p > 'z' || strchr("\"'<>]", *p))
            return "Lan name may be only letters, numbers or a space";
    if (strlen(name) > LAN_NAME_LEN)
        return "LAN name too long";
    return nullptr;
}

int lanman_ssi(WebSession* s, OpenFile*)
{
    const char* parm = wi_formstring(s, "parm");
    int v = viewed_iface.load();
    if (!parm || v < 0 || v >= MAXNETS) {
        trap();
        return 0;
    }
    char name[LAN_NAME_LEN + 1];
    if (strcmp(parm, "lans") == 0) {
        NameList list;
        list.n = 0;
        lan_each(collect, &list);
        for (int i = 0; i < list.n; i++) {
            wi_putstring(s, " &nbsp;");
            wi_puthtml(s, list.names[i]);
            wi_putstring(s, "<br>\n");
        }
        if (list.n == 0)
            wi_putstring(s, "(None yet)<br>\n");
    } else if (strcmp(parm, "name") == 0) {
        named_lan(v, name);
        wi_puthtml(s, name[0] ? name : UNKNOWN);
    } else if (strcmp(parm, "routerIP") == 0) {
        RouterSeen r = viewed_router(v);
        wi_putstring(s, r.known && r.addr ? ip_text(r.addr).s : UNKNOWN);
    } else if (strcmp(parm, "routerMAC") == 0) {
        RouterSeen r = viewed_router(v);
        if (r.known)
            wi_putstring(s, mac_text(r.mac, MacForm::Bare).s);
        else
            wi_putstring(s, UNKNOWN);
    } else if (strcmp(parm, "warning") == 0) {
        if (named_lan(v, name))
            wi_putstring(s, "&nbsp;");
        else
            wi_putstring(s, "<br>The current LAN is <b>NOT named,</b> and so information about local computerswill not "
                            "be saved when you shut down Tarvik. To name the LAN, enter a name (such as \"Home\" or "
                            "\"My Office\") into the \"Current LAN\" text field below, and then click the \"Set LAN "
                            "Name\" button.<br>");
    } else {
        trap();
    }
    return 0;
}

const char* lanman_result(WebSession* s)
{
    bool asks = !wi_formstring(s, "setname") && !wi_formstring(s, "delete") && wi_formstring(s, "getrouter");
    return asks ? "lanmap.htm" : "netmap.htm";
}

const char* lanman_cgi(WebSession* s)
{
    const char* typed = wi_formstring(s, "lanname");
    if (!typed)
        return "bad lanname";
    const char* ip = wi_formstring(s, "routerIP");
    uint32_t addr;
    if (!ip || (strcmp(ip, UNKNOWN) != 0 && ipparse(ip, &addr) != nullptr))
        return "bad routerIP";
    const char* mac_text = wi_formstring(s, "routerMAC");
    uint8_t mac[6] = {};
    bool mac_known;
    if (!mac_text || !read_mac(mac_text, mac, &mac_known))
        return "bad routerMAC";
    int v = viewed_iface.load();
    if (v < 0 || v >= MAXNETS)
        return "No network adapter is watched";
    if (wi_formstring(s, "setname"))
        return set_name(s, v, typed, mac, mac_known);
    if (wi_formstring(s, "delete"))
        return forget(s, v);
    if (wi_formstring(s, "getrouter")) {
        // The router answers with its Ethernet address, from which the
        // tables take the router again; lanmap.htm shows what is known.
        if (!arp_request_router(v))
            return "The router cannot be asked: the adapter has no router address or cannot send";
        wi_redirect(s, "lanmap.htm");
        return nullptr;
    }
    return "Bad button clicked";
}

// The list of saved LANs and the identification of an interface's LAN.
#include "netdb/lans.h"

#include "alerts/alerts.h"
#include "config/params.h"
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/lanstate.h"
#include "netif/nets.h"
#include "platform/mainloop.h"
#include "runtime/addrtext.h"
#include "runtime/agentinfo.h"
#include "runtime/heap.h"
#include "runtime/trace.h"

#include <cstring>
#include <mutex>
#include <new>
#include <strings.h>

std::atomic<bool> lan_file_read{false};

namespace {
// Guards the list's links and the records' names and router identities; the
// capture threads only look names up under it, never for long.
std::mutex g_mu;
Lan* g_head;
Lan* g_gone;  // deleted LANs, never freed

const uint8_t ZERO_MAC[6] = {};

Lan* find_locked(const char* name)
{
    for (Lan* l = g_head; l; l = l->next)
        if (strcasecmp(l->name, name) == 0)
            return l;
    return nullptr;
}

Lan* router_locked(const uint8_t mac[6])
{
    if (!mac || memcmp(mac, ZERO_MAC, 6) == 0)
        return nullptr;
    for (Lan* l = g_head; l; l = l->next)
        if (memcmp(l->routermac, mac, 6) == 0)
            return l;
    return nullptr;
}

// A new record at the head of the list; the name is known to fit.
Lan* add_locked(const char* name, const uint8_t mac[6], uint32_t addr, uint32_t flags)
{
    void* mem = heap_alloc(sizeof(Lan));
    if (!mem)
        return nullptr;
    Lan* l = new (mem) Lan();
    snprintf(l->name, sizeof l->name, "%s", name);
    memcpy(l->routermac, mac ? mac : ZERO_MAC, 6);
    l->routeraddr = addr;
    l->flags.store(flags);
    l->next = g_head;
    g_head = l;
    return l;
}

bool name_fits(const char* name) { return name && name[0] && strlen(name) <= LAN_NAME_LEN; }

bool to_temp_locked(LanState* ls, const uint8_t mac[6], uint32_t addr)
{
    Lan* temp = find_locked(LAN_TEMP_NAME);
    if (!temp) {
        temp = add_locked(LAN_TEMP_NAME, nullptr, 0, LAN_TEMP);
        if (!temp)
            return false;
    }
    if (temp->flags.load() & LAN_TEMP) {
        memcpy(temp->routermac, mac, 6);
        temp->routeraddr = addr;
    }
    snprintf(ls->lanname, sizeof ls->lanname, "%s", temp->name);
    ls->flags.fetch_or(LS_LAN_KNOWN);
    return true;
}
}  // namespace

Lan* lan_find(const char* name)
{
    if (!name || !name[0])
        return nullptr;
    std::lock_guard<std::mutex> lk(g_mu);
    return find_locked(name);
}

Lan* lan_find_router(const uint8_t mac[6])
{
    std::lock_guard<std::mutex> lk(g_mu);
    return router_locked(mac);
}

Lan* lan_create(const char* name, const uint8_t mac[6], uint32_t addr, uint32_t flags)
{
    if (!name_fits(name)) {
        trap();
        return nullptr;
    }
    std::lock_guard<std::mutex> lk(g_mu);
    if (find_locked(name)) {
        trace_printf("Tried to created duplicate LAN name %s\n", name);
        return nullptr;
    }
    return add_locked(name, mac, addr, flags);
}

bool lan_name_taken(const char* name, const uint8_t mac[6])
{
    std::lock_guard<std::mutex> lk(g_mu);
    Lan* other = find_locked(name);
    return other && other != router_locked(mac);
}

int lan_name_router(int iface, const uint8_t mac[6], uint32_t addr, const char* name, char old[LAN_NAME_LEN + 1])
{
    old[0] = '\0';
    if (iface < 0 || iface >= MAXNETS || !name_fits(name) || !mac || memcmp(mac, ZERO_MAC, 6) == 0)
        return RC_FAILED;
    LanState* ls = &lanstate[iface];
    std::lock_guard<std::mutex> lk(g_mu);
    Lan* lan = router_locked(mac);
    Lan* other = find_locked(name);
    if (other && other != lan)
        return RC_FAILED;
    if (!lan) {
        lan = add_locked(name, mac, addr, 0);
        if (!lan)
            return RC_NOBUF;
    } else {
        if (!(lan->flags.load() & LAN_TEMP))
            snprintf(old, LAN_NAME_LEN + 1, "%s", lan->name);
        snprintf(lan->name, sizeof lan->name, "%s", name);
        lan->flags.fetch_and(~LAN_TEMP);
    }
    snprintf(ls->lanname, sizeof ls->lanname, "%s", name);
    ls->flags.fetch_or(LS_LAN_KNOWN | LS_CHANGED);
    return 0;
}

bool lan_rename(Lan* lan, const char* name)
{
    if (!lan || !name_fits(name))
        return false;
    std::lock_guard<std::mutex> lk(g_mu);
    Lan* other = find_locked(name);
    if (other && other != lan)
        return false;
    snprintf(lan->name, sizeof lan->name, "%s", name);
    return true;
}

int lan_to_temp(int iface, const uint8_t mac[6], uint32_t addr)
{
    if (iface < 0 || iface >= MAXNETS) {
        trap();
        return RC_FAILED;
    }
    std::lock_guard<std::mutex> lk(g_mu);
    return to_temp_locked(&lanstate[iface], mac, addr) ? 0 : RC_NOBUF;
}

void lan_set_router(Lan* lan, const uint8_t mac[6], uint32_t addr)
{
    std::lock_guard<std::mutex> lk(g_mu);
    if (memcmp(lan->routermac, ZERO_MAC, 6) != 0)
        return;
    memcpy(lan->routermac, mac, 6);
    lan->routeraddr = addr;
}

void lan_each(void (*fn)(const Lan*, void*), void* ctx)
{
    std::lock_guard<std::mutex> lk(g_mu);
    for (Lan* l = g_head; l; l = l->next)
        fn(l, ctx);
}

int lan_delete(Lan* lan)
{
    if (!lan) {
        trap();
        return RC_NOTFOUND;
    }
    char name[LAN_NAME_LEN + 1];
    {
        std::lock_guard<std::mutex> lk(g_mu);
        snprintf(name, sizeof name, "%s", lan->name);
    }
    tables_clear();
    int rc = tv_dellanf(name);
    {
        std::lock_guard<std::mutex> lk(g_mu);
        for (Lan** p = &g_head; *p; p = &(*p)->next) {
            if (*p == lan) {
                *p = lan->next;
                break;
            }
        }
        // Kept allocated: a host made since the tables were emptied may
        // still point at it.
        lan->gone.store(true);
        lan->next = g_gone;
        g_gone = lan;
    }
    if (params_save(PARAMS_FILE) != 0)
        rc = RC_NOACCESS;
    return rc;
}

void lan_identify(int iface)
{
    if (iface < 0 || iface >= MAXNETS) {
        trap();
        return;
    }
    LanState* ls = &lanstate[iface];
    TablesReader reader;  // the router stays allocated while it is looked at
    // Only a known router names the LAN: a LAN taken for unrecorded before
    // its router is known would stay so.
    MacHost* router = ls->router.load();
    if (!router || !(ls->flags.load() & LS_ROUTER) || !lan_file_read.load())
        return;
    const uint8_t* mac = router->mac;
    IpHost* rip = router->iphost.load();
    uint32_t raddr = rip ? rip->addr : 0;

    std::lock_guard<std::mutex> lk(g_mu);
    Lan* found = nullptr;
    for (Lan* l = g_head; l; l = l->next)
        if (memcmp(l->routermac, mac, 6) == 0) {
            found = l;
            break;
        }
    if (found && !(found->flags.load() & LAN_TEMP)) {
        snprintf(ls->lanname, sizeof ls->lanname, "%s", found->name);
        ls->flags.fetch_or(LS_LAN_KNOWN);
        trace_printf("On LAN \"%s\"\n", found->name);
        return;
    }
    // An unrecorded network: its hosts gather in the one temporary LAN
    // until the user names it on the LAN page.
    if (!to_temp_locked(ls, mac, raddr))
        return;
    if (!(ls->flags.fetch_or(LS_UNRECORDED) & LS_UNRECORDED)) {
        char text[256];
        snprintf(text, sizeof text,
                 "%s has detected that it's on a LAN which is not recordedin the database. You can name & save this "
                 "LAN via the GUI\n",
                 display_name);
        tv_alert(&alerts[ALERT_TEXT], nullptr, text);
    }
}

std::atomic<uint32_t> lan_changed_asks{0};

void lan_changed_ask()
{
    lan_changed_asks.fetch_add(1);
    plat_msg_post(PM_USER, LAN_MSG_CHANGED, 0);
}

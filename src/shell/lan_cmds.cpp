#include "shell/lan_cmds.h"

#include "netdb/hosts.h"
#include "netdb/lanstate.h"
#include "netdb/reclaim.h"
#include "netdb/rekey.h"
#include "netif/nets.h"
#include "platform/clock.h"
#include "runtime/clock.h"
#include "runtime/result.h"
#include "runtime/trace.h"
#include "shell/supervise.h"

#include <cstring>

namespace {
// One higher in its last byte first: the address is in network order.
uint32_t plus_one(uint32_t addr)
{
    uint8_t b[4];
    memcpy(b, &addr, 4);
    uint32_t v = ((uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3]) + 1;
    b[0] = (uint8_t)(v >> 24), b[1] = (uint8_t)(v >> 16), b[2] = (uint8_t)(v >> 8), b[3] = (uint8_t)v;
    memcpy(&addr, b, 4);
    return addr;
}

// The viewed interface's router made to look like another LAN's: its
// address one higher (with the interface's router address), and its MAC
// address with the third byte one higher. Under the table locks, so no
// deleter frees the router meanwhile.
void fake_router_change(bool address_too)
{
    int v = viewed_iface.load();
    if (v < 0 || v >= MAXNETS)
        return;
    tables_lock();
    MacHost* h = lanstate[v].router.load();
    if (h) {
        IpHost* ip = h->iphost.load();
        if (address_too && ip && ip != iphost_placeholder.load()) {
            iphost_set_addr(ip, plus_one(ip->addr));
            nets[v].router.store(plus_one(nets[v].router.load()));
        }
        uint8_t mac[6];
        memcpy(mac, h->mac, 6);
        mac[2]++;
        machost_set_mac(h, mac);
    }
    tables_unlock();
}
}  // namespace

int cmd_ckcheck(void*, const char*)
{
    // Each look asks the router again; an answer from after the first
    // request settles it.
    uint32_t since = ticks.load();
    int r = checknet(0, since);
    for (int i = 0; i < 3 && r == 1; i++) {
        plat_sleep_ms(500);
        r = checknet(0, since);
    }
    if (r == 1)
        console_printf(nullptr, "tv_checknet says \"Things look hazy, Ask again later\"\n");
    else
        console_printf(nullptr, "tv_checknet says \"%s\"\n", r < 0 ? "changed net" : "same net");
    return 0;
}

int cmd_hibernat(void*, const char* args)
{
    if ((args[0] != '1' && args[0] != '2' && args[0] != '3') || (args[1] && args[1] != ' ')) {
        console_printf(nullptr, "Please specify LAN status: \n1 - same lan info\n2 - change router IP & MAC address\n3 "
                                "- change router MAC address only\n");
        return RC_FAILED;
    }
    if (args[0] != '1')
        fake_router_change(args[0] == '2');
    record_standby(0);
    tv_lastresume.store(0);
    run_resume();
    return 0;
}

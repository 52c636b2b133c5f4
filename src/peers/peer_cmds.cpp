#include "peers/peer_cmds.h"

#include "netdb/lanstate.h"
#include "netif/dnsservers.h"
#include "netif/nets.h"
#include "peers/announce.h"
#include "peers/peerlist.h"
#include "policy/community.h"
#include "runtime/timeutil.h"
#include "runtime/trace.h"

namespace {
const uint8_t* bytes(const uint32_t& ip) { return reinterpret_cast<const uint8_t*>(&ip); }
}  // namespace

int cmd_blist(void*, const char*)
{
    Peer list[PEER_MAX];
    int n = peers_snapshot(list, PEER_MAX);
    if (n == 0)
        console_printf(nullptr, "no Tarviks in list.\n");
    for (int i = 0; i < n; i++) {
        const Peer& p = list[i];
        const uint8_t* m = p.mac;
        console_printf(nullptr, "MAC:%02x%02x%02x-%02x%02x%02x....", m[0], m[1], m[2], m[3], m[4], m[5]);
        console_printf(nullptr, "Inst: 0x%lx....Ver: %u.%u.%u.%u.\n", (unsigned long)p.instance, p.version >> 24,
                       (p.version >> 16) & 0xFF, (p.version >> 8) & 0xFF, p.version & 0xFF);
    }
    return 0;
}

int cmd_hello(void*, const char*)
{
    int rc = peer_announce(peer_mode(), PEER_ALL);
    if (rc == 0)
        console_printf(nullptr, "Sent Tarvik HELLO message\n");
    else
        console_printf(nullptr, "Error sending %d Tarvik HELLO message\n", rc);
    return rc;
}

int cmd_tarvik(void*, const char*)
{
    console_printf(nullptr, "Network Event flags: 0x%x  Mode: %s\n", lanstate[0].flags.load(), peer_mode_name());
    for (Community* c = communities; c; c = c->next) {
        char when[17];
        if (c->last_update == 0 || time_text(c->last_update, when, sizeof when) != 0)
            snprintf(when, sizeof when, "never");
        console_printf(nullptr, "Community %s Last updated: %s\n", c->name, when);
    }
    uint32_t router = nets[0].router.load();
    if (router != 0) {
        const uint8_t* r = bytes(router);
        console_printf(nullptr, "Router: %u.%u.%u.%u   ", r[0], r[1], r[2], r[3]);
    } else {
        console_printf(nullptr, "Router: unknown   ");
    }
    uint32_t d0 = dnsservers[0].load(), d1 = dnsservers[1].load();
    const uint8_t* a = bytes(d0);
    const uint8_t* b = bytes(d1);
    console_printf(nullptr, "DNS[0]: %u.%u.%u.%u   ", a[0], a[1], a[2], a[3]);
    console_printf(nullptr, "DNS[1]: %u.%u.%u.%u\n", b[0], b[1], b[2], b[3]);
    return 0;
}

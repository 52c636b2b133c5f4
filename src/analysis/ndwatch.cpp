// The holders of IPv6 addresses on each link: a fixed table per interface,
// written only by that interface's capture thread. A holder that stops
// answering gives its address up to the next MAC that claims it.
#include "analysis/ndwatch.h"

#include "analysis/arpwatch.h"
#include "analysis/decode.h"
#include "netdb/hosts.h"
#include "netdb/lanstate.h"
#include "netif/nets.h"
#include "netif/wire.h"

#include <cstring>

namespace {
constexpr int HOLDER_SLOTS = 256;
constexpr uint32_t RA_LIFETIME_OFF = 6;  // router lifetime, seconds: 0 is "not a default router"

struct Holder {
    uint8_t addr[16];
    uint8_t mac[6];
    bool used;
};
Holder g_holders[MAXNETS][HOLDER_SLOTS];

Holder* slot_of(int iface, const uint8_t addr[16]) { return &g_holders[iface][ip6_slot(addr, HOLDER_SLOTS)]; }

void hold(Holder* s, const uint8_t addr[16], const uint8_t mac[6])
{
    memcpy(s->addr, addr, 16);
    memcpy(s->mac, mac, 6);
    s->used = true;
}

// claimer says it has addr. A holder on record with another MAC that still
// answers raises the alert and keeps the address; otherwise the address
// becomes the claimer's when take (an advertisement) or when it had none.
void claim(int iface, const uint8_t addr[16], const uint8_t claimer[6], const char* how, bool take)
{
    Holder* s = slot_of(iface, addr);
    if (s->used && memcmp(s->addr, addr, 16) == 0) {
        if (memcmp(s->mac, claimer, 6) == 0)
            return;
        if (nd_claim(&nets[iface], addr, s->mac, claimer, how))
            return;
    } else if (s->used && !take) {
        return;  // the slot is another address's
    }
    if (take || !s->used)
        hold(s, addr, claimer);
}
}  // namespace

void nd_addr_seen(int iface, const uint8_t addr[16], const MacHost* h)
{
    if (iface < 0 || iface >= MAXNETS || !h)
        return;
    Holder* s = slot_of(iface, addr);
    // A sender's own address is recorded, never judged: a router forwards
    // datagrams from every address beyond it.
    if (!s->used || memcmp(s->addr, addr, 16) != 0)
        hold(s, addr, h->mac);
}

void nd_input(int iface, const Datagram* d, MacHost* sender)
{
    if (iface < 0 || iface >= MAXNETS || !d->v6 || !d->l4ok || d->ip6.proto != IPPROTO_ICMPV6_)
        return;
    // Only what the link itself sent: a routed message has a lower hop limit.
    if (d->ip6.hoplimit != 255)
        return;
    const uint8_t* mac = d->frame + MAC_LEN;
    if (mac[0] & 0x01)
        return;
    Bytes m = d->data;
    switch (d->icmptype) {
    case ND_NEIGHBOR_ADVERT:
        if (by_has(m, ND_TARGET_OFF, IP6_ADDR_LEN))
            claim(iface, m.p + ND_TARGET_OFF, mac, "claimed in neighbour discovery", true);
        break;
    case ND_NEIGHBOR_SOLICIT:
        // From the unspecified address: a probe before taking the target (RFC 4862 5.4).
        if (ip6_unspecified(d->ip6.src) && by_has(m, ND_TARGET_OFF, IP6_ADDR_LEN))
            claim(iface, m.p + ND_TARGET_OFF, mac, "probed in duplicate address detection", false);
        break;
    case ND_ROUTER_ADVERT: {
        uint16_t life;
        // Routers send from their link-local address (RFC 4861 6.1.2).
        if (!sender || !ip6_link_local(d->ip6.src) || !by_be16(m, RA_LIFETIME_OFF, &life))
            break;
        if (life != 0)
            sender->flags.fetch_or(MH_ROUTER);
        else if (lanstate[iface].router.load() != sender)
            sender->flags.fetch_and(~MH_ROUTER);
        break;
    }
    default: break;
    }
}

void ndwatch_reset() { memset(static_cast<void*>(g_holders), 0, sizeof g_holders); }

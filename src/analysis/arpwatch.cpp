// Two MACs claiming one address in ARP or in IPv6 neighbour discovery: the
// duplicate-address alert.
#include "analysis/arpwatch.h"

#include "alerts/alerts.h"
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/lanstate.h"
#include "netif/nets.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"

#include <cstdio>
#include <cstring>

namespace {
// The holder still answers when a frame came from it this recently.
constexpr uint32_t RECENT = 1080;  // ticks: a minute
constexpr int SLOTS = 64;

// Repeat suppression per claimed address, per interface: only that
// interface's capture thread reads ARP there.
struct Claim {
    uint32_t addr;
    AlertBackoff backoff;
};
Claim g_claims[MAXNETS][SLOTS];
struct Claim6 {
    uint8_t addr[16];
    AlertBackoff backoff;
};
Claim6 g_claims6[MAXNETS][SLOTS];

AlertBackoff* backoff_of(int iface, uint32_t addr)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&addr);
    Claim* c = &g_claims[iface][(b[0] + b[1] + b[2] + b[3] * 7u) % SLOTS];
    if (c->addr != addr)
        *c = {addr, {}};
    return &c->backoff;
}

AlertBackoff* backoff_of6(int iface, const uint8_t addr[16])
{
    Claim6* c = &g_claims6[iface][ip6_slot(addr, SLOTS)];
    if (memcmp(c->addr, addr, 16) != 0) {
        memcpy(c->addr, addr, 16);
        c->backoff = {};
    }
    return &c->backoff;
}

bool answering(const MacHost* h, int iface, uint32_t now)
{
    if (!h)
        return false;
    return lanstate[iface].router.load() == h || now - h->lastseen.load() <= RECENT;
}

// Whether the holder of an address still answers; when it does, both MAC
// hosts are marked as sharing one. The caller is inside the frames' guard.
bool holder_answers(int iface, const uint8_t held[6], const uint8_t claimer[6])
{
    MacHost* holder = machost_find(held, iface);
    if (!answering(holder, iface, ticks.load(std::memory_order_relaxed)))
        return false;
    if (MacHost* c = machost_find(claimer, iface)) {
        c->flags.fetch_or(MH_DUPADDR);
        holder->flags.fetch_or(MH_DUPADDR);
    }
    return true;
}
}  // namespace

void arp_claim(NetIface* ni, uint32_t addr, const uint8_t held[6], const uint8_t sha[6])
{
    int iface = if_netnum(ni);
    if (iface < 0 || iface >= MAXNETS || addr == 0)
        return;
    // Deleters wait for frames inside; the hosts found stay allocated until we leave.
    int slot = inflight_enter();
    if (holder_answers(iface, held, sha)) {
        char text[160];
        snprintf(text, sizeof text, "IP address %s claimed in ARP by MAC %s while MAC %s holds it",
                 ip_text(addr).s, mac_text(sha, MacForm::Colons).s, mac_text(held, MacForm::Colons).s);
        tv_alert(&alerts[ALERT_DUP_IP], backoff_of(iface, addr), text);
    }
    inflight_leave(slot);
}

bool nd_claim(NetIface* ni, const uint8_t addr[16], const uint8_t held[6], const uint8_t claimer[6], const char* how)
{
    int iface = if_netnum(ni);
    if (iface < 0 || iface >= MAXNETS)
        return false;
    int slot = inflight_enter();
    bool answers = holder_answers(iface, held, claimer);
    if (answers) {
        char text[200];
        snprintf(text, sizeof text, "IPv6 address %s %s by MAC %s while MAC %s holds it", ip6_text(addr).s, how,
                 mac_text(claimer, MacForm::Colons).s, mac_text(held, MacForm::Colons).s);
        tv_alert(&alerts[ALERT_DUP_IP], backoff_of6(iface, addr), text);
    }
    inflight_leave(slot);
    return answers;
}

void arpwatch_reset()
{
    memset(static_cast<void*>(g_claims), 0, sizeof g_claims);
    memset(static_cast<void*>(g_claims6), 0, sizeof g_claims6);
}

// Decodes ARP over Ethernet for IPv4 (RFC 826) into the agent's own ARP table,
// and sends the requests and the parked frames that depend on it.
#include "analysis/arp.h"

#include "analysis/anomaly.h"
#include "analysis/arpwatch.h"
#include "analysis/bytes.h"
#include "analysis/decode.h"
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netif/nets.h"
#include "netif/wire.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"
#include "runtime/heap.h"
#include "runtime/pkbuf.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <cstring>
#include <mutex>

namespace {
constexpr uint32_t REQUEST_BUF = 60;

// Capture threads, the clock task and the main thread all reach the table;
// the lock covers its links and every entry's fields. Frames are sent only
// after it is released, and entries are freed only under it, so a copy made
// under it is all anyone keeps.
std::mutex g_arp_mu;
ArpEntry* g_table[ARP_BUCKETS];

// One sweep step at a time per table: the console and the clock task may both step.
std::mutex g_scan_mu;
int g_scanpos[MAXNETS];

const uint8_t ZERO_MAC[6] = {};

int bucket_of(uint32_t addr)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&addr);
    return (b[0] + b[1] + b[2] + b[3]) % ARP_BUCKETS;
}

bool resolved(const ArpEntry* e) { return memcmp(e->mac, ZERO_MAC, 6) != 0; }

NetIface* iface_at(int iface)
{
    if (iface < 0 || iface >= MAXNETS)
        return nullptr;
    return &nets[iface];
}

// Under g_arp_mu.
ArpEntry* find_locked(uint32_t addr, const NetIface* ni)
{
    for (ArpEntry* e = g_table[bucket_of(addr)]; e; e = e->next) {
        if (e->addr == addr && e->iface == ni)
            return e;
    }
    return nullptr;
}

// Under g_arp_mu. An entry already there is a caller's mistake, answered with it.
ArpEntry* create_locked(uint32_t addr, NetIface* ni)
{
    if (ArpEntry* old = find_locked(addr, ni)) {
        trap();
        return old;
    }
    auto* e = static_cast<ArpEntry*>(heap_alloc(sizeof(ArpEntry)));
    if (!e)
        return nullptr;
    uint32_t now = ticks.load();
    e->addr = addr;
    e->iface = ni;
    e->created = now;
    e->confirmed = now;
    int b = bucket_of(addr);
    e->next = g_table[b];
    g_table[b] = e;
    return e;
}

ArpEntry* find_or_create_locked(uint32_t addr, NetIface* ni)
{
    ArpEntry* e = find_locked(addr, ni);
    return e ? e : create_locked(addr, ni);
}

void put16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

// Puts the Ethernet header in the 14 bytes before the IPv4 header and hands
// the frame to the interface's transmit routine, which takes it over.
int send_to(pktbuf* p, NetIface* ni, const uint8_t mac[6])
{
    if (!ni->send || !ni->mac || p->data - p->buffer < (ptrdiff_t)ETH_HLEN) {
        trap();
        pk_free(p);
        return RC_FAILED;
    }
    p->data -= ETH_HLEN;
    p->datalen += ETH_HLEN;
    memcpy(p->data, mac, 6);
    memcpy(p->data + 6, ni->mac, 6);
    put16(p->data + ETH_TYPE_OFF, ETHERTYPE_IP);
    return ni->send(p);
}

// An address that answers from another MAC than the one on record: the host
// of the new MAC takes the address's IP host. 0, or RC_NOHOST when no host has
// that MAC.
int moved_address(NetIface* ni, uint32_t spa, const uint8_t sha[6])
{
    // Forged replies can bring one a frame: one line a minute.
    static TraceRate rate;
    if (trace_rate_allows(&rate))
        trace_printf("ARP: IP %s on net %s on new MAC adress.\n", ip_text(spa).s, ni->name);
    int here = if_netnum(ni);
    // Deleters wait for frames inside; the host found stays allocated until we leave.
    int slot = inflight_enter();
    MacHost* h = nullptr;
    int n = nets_count.load();
    for (int i = 0; i < n && !h; i++)
        h = machost_find(sha, i);
    int rc = 0;
    if (!h) {
        rx_anomaly(RXA_ARP_MOVED_UNKNOWN);
        rc = RC_NOHOST;
    } else if (h->iface == here) {
        if (IpHost* ih = iphost_find(here, spa))
            h->iphost.store(ih);
    } else {
        rx_anomaly(RXA_ARP_MOVED_UNKNOWN);  // known only on another interface
    }
    inflight_leave(slot);
    return rc;
}

void build_request(uint8_t* f, const NetIface* ni, uint32_t addr)
{
    uint32_t own = ni->ipaddr.load();
    memset(f, 0xFF, MAC_LEN);
    memcpy(f + MAC_LEN, ni->mac, MAC_LEN);
    put16(f + ETH_TYPE_OFF, ETHERTYPE_ARP);
    uint8_t* m = f + ETH_HLEN;
    put16(m + ARP_HRD_OFF, ARP_HRD_ETHER);
    put16(m + ARP_PRO_OFF, ETHERTYPE_IP);
    m[ARP_HLN_OFF] = MAC_LEN;
    m[ARP_PLN_OFF] = 4;
    put16(m + ARP_OP_OFF, ARP_OP_REQUEST);
    memcpy(m + ARP_SHA_OFF, ni->mac, MAC_LEN);
    memcpy(m + ARP_SPA_OFF, &own, 4);
    memset(m + ARP_THA_OFF, 0, MAC_LEN);
    memcpy(m + ARP_TPA_OFF, &addr, 4);
}
}  // namespace

int arp_input(pktbuf* p)
{
    uint64_t caplen = (uint64_t)(p->data - p->buffer) + p->datalen;
    Bytes b{p->buffer + ETH_HLEN, caplen > ETH_HLEN ? (uint32_t)(caplen - ETH_HLEN) : 0};
    ArpMsg m;
    if (!arp_parse(b, &m))
        return RC_BADVALUE;
    return arp_input_msg(p->iface, &m);
}

int arp_input_msg(NetIface* ni, const ArpMsg* m)
{
    if (!ni) {
        trap();
        return RC_FAILED;
    }
    uint16_t op = m->op;
    uint32_t spa = m->spa;
    const uint8_t* sha = m->sha;

    std::unique_lock<std::mutex> lk(g_arp_mu);
    ArpEntry* e = find_locked(spa, ni);
    if (!e) {
        e = create_locked(spa, ni);
        if (!e)
            return RC_FAILED;
        memcpy(e->mac, sha, 6);
        return 0;
    }
    if (memcmp(e->mac, sha, 6) != 0) {
        if (!resolved(e)) {
            // Only a reply resolves an entry we asked for.
            if (op == ARP_OP_REPLY)
                memcpy(e->mac, sha, 6);
        } else {
            // The entry keeps its MAC; the hosts follow the new one.
            uint8_t held[6];
            memcpy(held, e->mac, 6);
            lk.unlock();
            arp_claim(ni, spa, held, sha);
            int rc = moved_address(ni, spa, sha);
            if (rc != 0)
                return rc;
            lk.lock();
            e = find_locked(spa, ni);
            if (!e)
                return 0;  // aged out meanwhile
        }
    }
    e->confirmed = ticks.load();
    // A parked frame leaves only for a known MAC, never for the all-zero address.
    pktbuf* out = nullptr;
    uint8_t mac[6];
    if (e->pending && resolved(e)) {
        out = e->pending;
        e->pending = nullptr;
        memcpy(mac, e->mac, 6);
    }
    NetIface* via = e->iface;
    lk.unlock();
    if (out)
        send_to(out, via, mac);
    return 0;
}

int arp_send(pktbuf* p, uint32_t nexthop)
{
    NetIface* ni = p->iface;
    uint8_t mac[6];
    if (ni) {
        std::unique_lock<std::mutex> lk(g_arp_mu);
        ArpEntry* e = find_locked(nexthop, ni);
        if (e && resolved(e)) {
            memcpy(mac, e->mac, 6);
            lk.unlock();
            return send_to(p, ni, mac);
        }
    } else {
        trap();
    }

    // Unknown or unresolved: ask, and park the frame until the answer comes.
    // A parked frame outlives whatever callback handed it here.
    p = pk_own(p);
    if (!p)
        return RC_NOBUF;
    ArpEntry* asked = ni ? arp_request(if_netnum(ni), nexthop) : nullptr;
    std::unique_lock<std::mutex> lk(g_arp_mu);
    ArpEntry* e = asked ? find_or_create_locked(nexthop, ni) : nullptr;
    if (!e) {
        lk.unlock();
        trace_printf("Can't make ARP entry\n");
        trap();
        pk_free(p);
        return RC_FAILED;
    }
    if (resolved(e)) {
        // The reply came while we were asking.
        memcpy(mac, e->mac, 6);
        lk.unlock();
        return send_to(p, ni, mac);
    }
    pktbuf* old = e->pending;
    e->pending = p;
    lk.unlock();
    if (old) {
        trace_printf("dropping old pending ARP packet\n");
        pk_free(old);
    }
    return 0;
}

ArpEntry* arp_request(int iface, uint32_t addr)
{
    NetIface* ni = iface_at(iface);
    if (!ni) {
        trap();
        return nullptr;
    }
    if (ni->link_state.load() != IF_UP)
        return nullptr;
    if (!ni->send || !ni->mac) {
        trap();
        return nullptr;
    }
    ArpEntry* e;
    {
        std::lock_guard<std::mutex> lk(g_arp_mu);
        e = find_or_create_locked(addr, ni);
    }
    if (!e)
        return nullptr;
    pktbuf* p = pk_alloc(REQUEST_BUF);
    if (!p)
        return nullptr;
    memset(p->buffer, 0, REQUEST_BUF);
    build_request(p->buffer, ni, addr);
    p->data = p->buffer;
    p->datalen = ARP_FRAME_LEN;
    p->iface = ni;
    p->stamp = ticks.load();
    return ni->send(p) == 0 ? e : nullptr;
}

ArpEntry* arp_request_router(int iface)
{
    NetIface* ni = iface_at(iface);
    uint32_t router = ni ? ni->router.load() : 0;
    return router ? arp_request(iface, router) : nullptr;
}

int arp_lookup(int iface, uint32_t addr, ArpEntry* out)
{
    NetIface* ni = iface_at(iface);
    if (!ni)
        return RC_NOTFOUND;
    std::lock_guard<std::mutex> lk(g_arp_mu);
    ArpEntry* e = find_locked(addr, ni);
    if (!e)
        return RC_NOTFOUND;
    *out = *e;
    out->next = nullptr;
    return 0;
}

int arp_scanstep(int iface)
{
    NetIface* ni = iface_at(iface);
    if (!ni) {
        trap();
        return RC_IFDOWN;
    }
    std::lock_guard<std::mutex> lk(g_scan_mu);
    uint32_t mask = 0;
    memset(&mask, 0xFF, 3);  // 255.255.255.0 in network order: always a /24
    uint32_t base = ni->ipaddr.load() & mask;
    int pos = g_scanpos[iface];
    for (int k = 0; k < ARP_SCAN_BURST; k++) {
        pos++;
        if (pos >= 255) {
            pos = 0;
            break;
        }
        uint32_t addr = base;
        reinterpret_cast<uint8_t*>(&addr)[3] = (uint8_t)pos;
        if (!arp_request(iface, addr))
            return RC_IFDOWN;
    }
    g_scanpos[iface] = pos;
    return 0;
}

int arp_scanpos(int iface)
{
    if (iface < 0 || iface >= MAXNETS)
        return 0;
    std::lock_guard<std::mutex> lk(g_scan_mu);
    return g_scanpos[iface];
}

void arp_age()
{
    uint32_t now = ticks.load();
    pktbuf* dropped[ARP_BUCKETS];
    int ndropped = 0;
    {
        std::lock_guard<std::mutex> lk(g_arp_mu);
        for (int b = 0; b < ARP_BUCKETS; b++) {
            for (ArpEntry** link = &g_table[b]; *link; link = &(*link)->next) {
                ArpEntry* e = *link;
                if (now - e->confirmed <= ARP_MAX_IDLE)
                    continue;
                *link = e->next;
                if (e->pending)
                    dropped[ndropped++] = e->pending;
                heap_free(e);
                break;  // one per bucket and pass
            }
        }
    }
    for (int i = 0; i < ndropped; i++)
        pk_free(dropped[i]);
}

void arp_flush()
{
    {
        std::lock_guard<std::mutex> lk(g_scan_mu);
        memset(g_scanpos, 0, sizeof g_scanpos);
    }
    std::lock_guard<std::mutex> lk(g_arp_mu);
    for (int b = 0; b < ARP_BUCKETS; b++) {
        while (ArpEntry* e = g_table[b]) {
            g_table[b] = e->next;
            if (e->pending)
                pk_free(e->pending);
            heap_free(e);
        }
    }
}

int cmd_dumparp(void*, const char*)
{
    // Each row is copied under the lock and printed after it, so a slow
    // console never holds up the capture threads.
    uint32_t now = ticks.load();
    int rows = 0;
    for (int b = 0; b < ARP_BUCKETS; b++) {
        for (int k = 0;; k++) {
            ArpEntry row;
            bool have = false;
            {
                std::lock_guard<std::mutex> lk(g_arp_mu);
                ArpEntry* e = g_table[b];
                for (int j = 0; e && j < k; j++)
                    e = e->next;
                if (e) {
                    row = *e;
                    have = true;
                }
            }
            if (!have)
                break;
            if (!resolved(&row))
                continue;
            if (rows++ == 0)
                console_printf(nullptr, "  IP            MAC              pending  age  idle\n");
            console_printf(nullptr, "%s   %s    %c   %lu sec.   %lu sec.\n", ip_text(row.addr).s,
                           mac_text(row.mac, MacForm::SpacedHalves).s,
                           row.pending ? 'y' : 'n', (unsigned long)((now - row.created) / TICKS_PER_SEC),
                           (unsigned long)((now - row.confirmed) / TICKS_PER_SEC));
        }
    }
    if (rows == 0)
        console_printf(nullptr, "No entries in table yet\n");
    return 0;
}

int cmd_sendarp(void*, const char* args)
{
    uint32_t addr;
    if (const char* err = ipparse(args, &addr)) {
        console_printf(nullptr, "IP addr format error: %s\n", err);
        return RC_FAILED;
    }
    if (!arp_request(viewed_iface.load(), addr)) {
        console_printf(nullptr, "Error sending ARP request\n");
        return RC_FAILED;
    }
    console_printf(nullptr, "ARP sent OK, get result with dumparp\n");
    return 0;
}

int cmd_scanarp(void*, const char*)
{
    int iface = viewed_iface.load();
    int rc = arp_scanstep(iface);
    if (rc != 0) {
        console_printf(nullptr, "Error %d starting scan.\n", rc);
        return rc;
    }
    console_printf(nullptr, "Scanning net %d, use \"dumparp\" for results .\n", iface);
    return 0;
}

// Port scan and SYN flood detection over fixed per-interface tables.
#include "analysis/synwatch.h"

#include "alerts/alerts.h"
#include "analysis/decode.h"
#include "config/params.h"
#include "netdb/hosts.h"
#include "netif/addr.h"
#include "netif/nets.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr int SLOTS = 256;          // per table and interface
constexpr int PROBES = 8;           // slots tried for one key
constexpr int SEEN_BITS = 512;      // distinct ports or hosts, hashed
constexpr uint32_t SCAN_REPEAT = 1080;  // ticks: one "scan" a minute per scanner and target

// One source's openings toward one host (its ports) or on one port (the hosts).
struct Spread {
    uint32_t src;
    uint32_t key;     // the destination address, or the port
    bool used;
    uint32_t start;   // tick the window began
    int32_t count;    // distinct values seen in the window
    uint32_t alerted; // tick of the last alert, 0 for none
    uint64_t seen[SEEN_BITS / 64];
};

// Openings toward one local address and port.
struct Target {
    uint32_t addr;
    uint16_t port;
    bool used;
    bool many;        // from more than one source
    uint32_t start;
    int32_t halfopen;
    uint32_t first_src;
    AlertBackoff backoff;
};

struct IfaceWatch {
    Spread ports[SLOTS];  // by (source, host)
    Spread hosts[SLOTS];  // by (source, port)
    Target targets[SLOTS];
};
IfaceWatch g_watch[MAXNETS];

uint32_t mix(uint32_t a, uint32_t b)
{
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u + (a << 6) + (a >> 2));
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return h;
}

bool expired(uint32_t start, uint32_t now) { return (int32_t)(now - start) > params.detect_window; }

// The slot of key, found or taken: the first free slot probed, else the one
// whose window began longest ago. Slots are never freed, so a key is never
// beyond the first free slot of its probes. A new or expired window starts
// afresh.
template <class T, class Match, class Init>
T* slot_of(T* table, uint32_t h, uint32_t now, Match match, Init init)
{
    T* victim = nullptr;
    for (int i = 0; i < PROBES; i++) {
        T* s = &table[(h + (uint32_t)i) % SLOTS];
        if (!s->used) {
            victim = s;
            break;
        }
        if (match(s)) {
            if (expired(s->start, now))
                init(s, false);
            return s;
        }
        if (!victim || (int32_t)(s->start - victim->start) < 0)
            victim = s;
    }
    init(victim, true);
    return victim;
}

Spread* spread_of(Spread* table, uint32_t src, uint32_t key, uint32_t now)
{
    return slot_of(
        table, mix(src, key), now, [&](const Spread* s) { return s->src == src && s->key == key; },
        [&](Spread* s, bool fresh) {
            uint32_t alerted = fresh ? 0 : s->alerted;
            memset(static_cast<void*>(s), 0, sizeof *s);
            s->used = true;
            s->src = src;
            s->key = key;
            s->start = now;
            s->alerted = alerted;
        });
}

// True when the spread reaches its threshold with this value and may be reported now.
bool spread_add(Spread* s, uint32_t value, int32_t threshold, uint32_t now)
{
    uint32_t bit = mix(value, 0x5BD1E995u) % SEEN_BITS;
    uint64_t m = 1ull << (bit % 64);
    if (s->seen[bit / 64] & m)
        return false;
    s->seen[bit / 64] |= m;
    if (++s->count < threshold)
        return false;
    if (s->alerted != 0 && now - s->alerted < SCAN_REPEAT)
        return false;
    s->alerted = now ? now : 1;
    return true;
}

void raise_scan(int iface, uint32_t src)
{
    IpHost* ih = iphost_find(iface, src);
    tv_alert_host(&alerts[ALERT_SCAN], nullptr, ih ? ih->name : nullptr, src);
}

Target* target_of(IfaceWatch* w, uint32_t addr, uint16_t port, uint32_t src, uint32_t now)
{
    return slot_of(
        w->targets, mix(addr, port), now, [&](const Target* t) { return t->addr == addr && t->port == port; },
        [&](Target* t, bool fresh) {
            AlertBackoff b = fresh ? AlertBackoff{} : t->backoff;
            *t = {};
            t->used = true;
            t->addr = addr;
            t->port = port;
            t->start = now;
            t->first_src = src;
            t->backoff = b;
        });
}

void raise_flood(Target* t)
{
    char text[96];
    IpText to = ip_text(t->addr);
    if (t->many)
        snprintf(text, sizeof text, "many sources toward %s port %u", to.s, (unsigned)t->port);
    else
        snprintf(text, sizeof text, "%s toward %s port %u", ip_text(t->first_src).s, to.s, (unsigned)t->port);
    tv_alert(&alerts[ALERT_FLOOD], &t->backoff, text);
}
}  // namespace

void syn_watch(int iface, const Datagram* d)
{
    if (iface < 0 || iface >= MAXNETS)
        return;
    IfaceWatch* w = &g_watch[iface];
    uint32_t now = ticks.load(std::memory_order_relaxed);
    uint32_t src = d->ip.src, dst = d->ip.dst;
    uint16_t dport = d->dport;

    Spread* p = spread_of(w->ports, src, dst, now);
    bool scan = spread_add(p, dport, params.scan_ports, now);
    if (on_lan(iface, dst)) {
        Spread* h = spread_of(w->hosts, src, dport, now);
        scan = spread_add(h, dst, params.scan_hosts, now) || scan;
        Target* t = target_of(w, dst, dport, src, now);
        if (src != t->first_src)
            t->many = true;
        if (++t->halfopen == params.flood_syns)
            raise_flood(t);
    }
    if (scan)
        raise_scan(iface, src);
}

void syn_done(int iface, uint32_t addr, uint16_t port)
{
    if (iface < 0 || iface >= MAXNETS)
        return;
    Target* table = g_watch[iface].targets;
    uint32_t h = mix(addr, port);
    uint32_t now = ticks.load(std::memory_order_relaxed);
    for (int i = 0; i < PROBES; i++) {
        Target* t = &table[(h + (uint32_t)i) % SLOTS];
        if (!t->used)
            return;
        if (t->addr == addr && t->port == port) {
            if (!expired(t->start, now) && t->halfopen > 0)
                t->halfopen--;
            return;
        }
    }
}

void synwatch_reset() { memset(static_cast<void*>(g_watch), 0, sizeof g_watch); }

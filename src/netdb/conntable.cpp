// The connection table: creation, lookup, deletion and identifiers.
#include "netdb/conns.h"

#include "alerts/alerts.h"
#include "config/params.h"
#include "netdb/buckets.h"
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/kinds.h"
#include "netdb/lanstate.h"
#include "netdb/reclaim.h"
#include "netdb/unlink.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"
#include "runtime/heap.h"
#include "runtime/lock.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace {
std::atomic<Conn*> g_fixed_heads[CONN_BUCKETS_DEFAULT];
}
std::atomic<Conn*>* conn_table = g_fixed_heads;
int conn_buckets = CONN_BUCKETS_DEFAULT;
std::atomic<int32_t> conns_by_kind[CONN_KIND_SLOTS];
AlertBackoff conns_limit_backoff;

namespace {
// Serialises the pointer stores that link and unlink records; held for the
// splice only, never across a wait, so capture threads are not held up.
std::mutex g_link_mu;
// Identifiers: a serial number that only grows, above the bucket index.
std::atomic<uint64_t> g_serial{0};
constexpr uint64_t ID_BUCKET_MASK = BUCKETS_MAX - 1;

void conns_drop(IpHost* h)
{
    if (!h)
        return;
    uint32_t n = h->conns.load();
    do {
        if (n == 0) {
            trap();
            return;
        }
    } while (!h->conns.compare_exchange_weak(n, n - 1));
}
}  // namespace

int conn_table_size(uint32_t n)
{
    return buckets_resize(conn_table, &conn_buckets, g_fixed_heads, CONN_BUCKETS_DEFAULT, n);
}

namespace {
// The bucket of a connection's two ends, each as one word: put in a fixed
// order first, so that both directions mix the same words.
inline int ends_bucket(uint64_t a, uint64_t b)
{
    uint64_t lo = a < b ? a : b, hi = a < b ? b : a;
    return (int)(bucket_mix(lo, hi, 0) & (uint64_t)(conn_buckets - 1));
}
}  // namespace

int conn_hash(uint32_t addr_a, uint32_t addr_b, uint16_t port_a, uint16_t port_b)
{
    return ends_bucket((uint64_t)addr_a << 16 | port_a, (uint64_t)addr_b << 16 | port_b);
}

bool conns_full(int iface)
{
    return iface >= 0 && iface < MAXNETS && lanstate[iface].conns.load() >= params.max_conns;
}

namespace {
// A record for bucket b, filled in, linked at the tail; see conn_new.
Conn* conn_make(int iface, int kind, int b, bool blocked)
{
    if (iface < 0 || iface >= MAXNETS) {
        trap();
        return nullptr;
    }
    LanState* ls = &lanstate[iface];
    int32_t n = ls->conns.load();
    if (n >= params.max_conns && (!blocked || n - params.max_conns >= CONN_BLOCKED_RESERVE)) {
        tv_alert(&alerts[ALERT_CONNS], &conns_limit_backoff, nullptr);
        return nullptr;
    }
    void* mem = heap_alloc(sizeof(Conn));
    if (!mem) {
        trap();
        return nullptr;
    }
    Conn* c = new (mem) Conn();
    c->kind = kind;
    c->iface = iface;
    c->bucket = b;
    c->created = ticks.load();
    c->lastpkt.store(c->created);
    c->id = (g_serial.fetch_add(1) + 1) << BUCKET_BITS_MAX | (uint64_t)b;
    ls->conns.fetch_add(1);
    conns_by_kind[(unsigned)kind < CONN_KIND_SLOTS ? kind : 0].fetch_add(1, std::memory_order_relaxed);
    return c;
}

// Filled in before it is linked: a lookup on another thread sees it whole.
void conn_link(Conn* c)
{
    std::lock_guard<std::mutex> lk(g_link_mu);
    std::atomic<Conn*>* link = &conn_table[c->bucket];
    while (Conn* n = link->load())
        link = &n->next;
    link->store(c);
}

// One end of an IPv6 connection as a keyed word.
uint64_t end6_word(const uint8_t a[16], uint16_t port)
{
    uint64_t hi, lo;
    memcpy(&hi, a, 8);
    memcpy(&lo, a + 8, 8);
    return bucket_mix(hi, lo ^ port, 2);
}
}  // namespace

Conn* conn_new(int iface, int kind, uint32_t laddr, uint16_t lport, uint32_t raddr, uint16_t rport, bool blocked)
{
    Conn* c = conn_make(iface, kind, conn_hash(laddr, raddr, lport, rport), blocked);
    if (!c)
        return nullptr;
    c->local.addr = laddr;
    c->local.port = lport;
    c->remote.addr = raddr;
    c->remote.port = rport;
    conn_link(c);
    return c;
}

int conn_hash6(const uint8_t addr_a[16], const uint8_t addr_b[16], uint16_t port_a, uint16_t port_b)
{
    return ends_bucket(end6_word(addr_a, port_a), end6_word(addr_b, port_b));
}

Conn* conn_new6(int iface, int kind, const uint8_t laddr[16], uint16_t lport, const uint8_t raddr[16],
                uint16_t rport, bool blocked)
{
    Conn* c = conn_make(iface, kind, conn_hash6(laddr, raddr, lport, rport), blocked);
    if (!c)
        return nullptr;
    c->v6 = true;
    memcpy(c->addr6[0], laddr, 16);
    memcpy(c->addr6[1], raddr, 16);
    c->local.port = lport;
    c->remote.port = rport;
    conn_link(c);
    return c;
}

Conn* conn_lookup6(const uint8_t src[16], const uint8_t dst[16], uint16_t sport, uint16_t dport, int kind,
                   int* dir)
{
    for (Conn* c = conn_table[conn_hash6(src, dst, sport, dport)].load(); c; c = c->next.load()) {
        if (c->kind != kind || !c->v6 || c->gone.load(std::memory_order_relaxed))
            continue;
        if (c->local.port == sport && c->remote.port == dport && memcmp(c->addr6[0], src, 16) == 0 &&
            memcmp(c->addr6[1], dst, 16) == 0) {
            *dir = 0;
            return c;
        }
        if (c->local.port == dport && c->remote.port == sport && memcmp(c->addr6[0], dst, 16) == 0 &&
            memcmp(c->addr6[1], src, 16) == 0) {
            *dir = 1;
            return c;
        }
    }
    return nullptr;
}

ConnAddrText conn_addr_text(const Conn* c, bool remote)
{
    ConnAddrText t;
    if (c->v6)
        snprintf(t.s, sizeof t.s, "%s", ip6_text(c->addr6[remote ? 1 : 0]).s);
    else
        snprintf(t.s, sizeof t.s, "%s", ip_text(remote ? c->remote.addr : c->local.addr).s);
    return t;
}

Conn* conn_find(uint32_t addr_a, uint32_t addr_b, uint16_t port_a, uint16_t port_b, int kind)
{
    for (Conn* c = conn_table[conn_hash(addr_a, addr_b, port_a, port_b)].load(); c; c = c->next.load()) {
        if (c->local.addr == addr_a && c->remote.addr == addr_b && c->local.port == port_a &&
            c->remote.port == port_b && c->kind == kind && !c->v6 && !c->gone.load(std::memory_order_relaxed))
            return c;
    }
    return nullptr;
}

Conn* conn_lookup(uint32_t src, uint32_t dst, uint16_t sport, uint16_t dport, int kind, int* dir)
{
    for (Conn* c = conn_table[conn_hash(src, dst, sport, dport)].load(); c; c = c->next.load()) {
        if (c->kind != kind || c->v6)
            continue;
        if (c->local.addr == src && c->remote.addr == dst && c->local.port == sport && c->remote.port == dport &&
            !c->gone.load(std::memory_order_relaxed)) {
            if (dir)
                *dir = 0;
            return c;
        }
        if (c->local.addr == dst && c->remote.addr == src && c->local.port == dport && c->remote.port == sport &&
            !c->gone.load(std::memory_order_relaxed)) {
            if (dir)
                *dir = 1;
            return c;
        }
    }
    return nullptr;
}

Conn* conn_unlink(Conn* c, int bucket)
{
    if (!c || bucket < 0 || bucket >= conn_buckets) {
        trap();
        return nullptr;
    }
    Conn* succ;
    if (bucket_unlink(g_link_mu, &conn_table[bucket], c, &succ) == Unlink::absent) {
        trap();
        return nullptr;
    }
    if (c->iface >= 0 && c->iface < MAXNETS)
        lanstate[c->iface].conns.fetch_sub(1);
    conns_by_kind[(unsigned)c->kind < CONN_KIND_SLOTS ? c->kind : 0].fetch_sub(1, std::memory_order_relaxed);
    IpHost* l = c->local.iphost.load();
    IpHost* r = c->remote.iphost.load();
    conns_drop(l);
    if (r != l)
        conns_drop(r);
    retire_conn(c);
    return succ;
}

Conn* conn_delete(Conn* c, int bucket)
{
    if (readers_wait() != 0)
        return c ? c->next.load() : nullptr;
    lock_enter(lk_conns);
    Conn* succ = conn_unlink(c, bucket);
    reclaim_conns();
    lock_leave(lk_conns);
    return succ;
}

void conns_clear()
{
    lock_enter(lk_conns);
    for (int b = 0; b < conn_buckets; b++) {
        for (Conn* c = conn_table[b].load(); c;)
            c = conn_unlink(c, b);
    }
    reclaim_conns();
    lock_leave(lk_conns);
}

Conn* conn_valid(uint64_t id)
{
    uint64_t b = id & ID_BUCKET_MASK;
    if (b >= (uint64_t)conn_buckets)
        return nullptr;
    for (Conn* c = conn_table[b].load(); c; c = c->next.load()) {
        if (c->id == id && !c->gone.load())
            return c;
    }
    return nullptr;
}

int conn_kill(uint64_t id)
{
    int slot = readers_enter();
    Conn* c = conn_valid(id);
    if (c)
        c->state.store(TCPS_KILLED);
    readers_leave(slot);
    return c ? 0 : RC_NOTFOUND;
}

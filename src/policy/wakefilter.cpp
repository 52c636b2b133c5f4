// The wake-up filter of a busy capture, made from the block lists: the
// segments of blocked addresses and ports, the HTTP requests URL patterns
// judge, the answers of port 80 content scoring reads, and the DNS answers
// that give blocked names their addresses.
#include "policy/wakefilter.h"

#include "policy/block6.h"
#include "policy/blocklist.h"
#include "runtime/addrtext.h"
#include "runtime/lock.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

const char WAKE_EVERY_FRAME[] = "ip or ip6 or vlan";

namespace {
// A request with data: the IPv4 total length is more than both headers.
const char HTTP_REQUEST4[] =
    "(ip and tcp dst port 80 and ip[2:2] - ((ip[0] & 0xf) << 2) - ((tcp[12] & 0xf0) >> 2) != 0)";
const char HTTP_REQUEST6[] = "(ip6 and tcp dst port 80)";
const char HTTP_ANSWER4[] = "(ip and tcp src port 80)";
const char DNS_ANSWER[] = "udp src port 53";

struct Terms {
    char* p;
    size_t cap;
    size_t len;
    int ips;
    int ports;
    bool over;  // more than the text or the limits hold
};

void add(Terms* t, const char* fmt, ...)
{
    if (t->over)
        return;
    va_list ap;
    va_start(ap, fmt);
    const char* sep = t->len ? " or " : "";
    int n = snprintf(t->p + t->len, t->cap - t->len, "%s", sep);
    if (n >= 0 && (size_t)n < t->cap - t->len) {
        t->len += (size_t)n;
        n = vsnprintf(t->p + t->len, t->cap - t->len, fmt, ap);
    }
    va_end(ap);
    if (n < 0 || (size_t)n >= t->cap - t->len)
        t->over = true;
    else
        t->len += (size_t)n;
}

// One term per address: entries chained behind it have the same one.
void add_ip(BlockEntry* e, void* ctx, int)
{
    Terms* t = static_cast<Terms*>(ctx);
    if (++t->ips > WAKE_ADDRS_MAX)
        t->over = true;
    add(t, "ip host %s", ip_text(static_cast<BlockedIp*>(e)->addr).s);
}

void add_port(BlockEntry* e, void* ctx, int)
{
    Terms* t = static_cast<Terms*>(ctx);
    const BlockedPort* bp = static_cast<BlockedPort*>(e);
    if (!(bp->flags & BP_TCP))
        return;  // UDP is not cut
    if (++t->ports > WAKE_PORTS_MAX)
        t->over = true;
    add(t, "tcp port %u", bp->port);
}

void build(char* text, size_t cap)
{
    Terms t = {text, cap, 0, 0, 0, false};
    text[0] = '\0';
    if (blocklist_entries[BK_NAME].load(std::memory_order_relaxed) > 0)
        add(&t, "%s", DNS_ANSWER);
    if (blocklist_entries[BK_PATH].load(std::memory_order_relaxed) > 0) {
        add(&t, "%s", HTTP_REQUEST4);
        add(&t, "%s", HTTP_REQUEST6);
    }
    if (blocklist_entries[BK_WORD].load(std::memory_order_relaxed) > 0)
        add(&t, "%s", HTTP_ANSWER4);
    lock_enter(lk_blockindex);
    blocklist_walk(BK_PORT, add_port, &t);
    blocklist_walk(BK_IPADDR, add_ip, &t);
    uint8_t v6[WAKE_ADDRS6_MAX + 1][16];
    int n6 = block6_addrs(v6, WAKE_ADDRS6_MAX + 1);
    lock_leave(lk_blockindex);
    if (n6 > WAKE_ADDRS6_MAX)
        t.over = true;
    for (int i = 0; i < n6 && !t.over; i++)
        add(&t, "ip6 host %s", ip6_text(v6[i]).s);

    if (t.len == 0 && !t.over)
        return;
    // The terms, then the same behind a VLAN tag: "(T) or (vlan and (T))".
    static const char MID[] = ") or (vlan and (";
    size_t whole = 1 + t.len + (sizeof MID - 1) + t.len + 2;
    if (t.over || whole >= cap) {
        snprintf(text, cap, "%s", WAKE_EVERY_FRAME);
        return;
    }
    memmove(text + 1, text, t.len);
    text[0] = '(';
    memcpy(text + 1 + t.len, MID, sizeof MID - 1);
    memcpy(text + 1 + t.len + sizeof MID - 1, text + 1, t.len);
    memcpy(text + whole - 2, "))", 3);
}
}  // namespace

bool wake_filter(uint64_t* seen, char* text, size_t cap)
{
    // Read before the lists: a change made meanwhile is seen at the next call.
    uint64_t now = (uint64_t)blocklist_generation.load(std::memory_order_acquire) << 32 |
                   block6_generation.load(std::memory_order_acquire);
    if (now == *seen || cap == 0)
        return false;
    build(text, cap);
    *seen = now;
    return true;
}

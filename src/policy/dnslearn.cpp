// Addresses of blocked names, learned from DNS answers.
#include "policy/dnslearn.h"

#include "policy/blocklist.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"
#include "runtime/lock.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <cstdint>

std::atomic<uint32_t> dns_crossmatches;

namespace {
constexpr uint32_t LINE_EVERY = 1080;  // ticks: one cross-match line a minute at most
std::atomic<uint32_t> g_last_line;
std::atomic<bool> g_lined;

bool line_due()
{
    uint32_t now = ticks.load(std::memory_order_relaxed);
    uint32_t last = g_last_line.load(std::memory_order_relaxed);
    if (g_lined.load(std::memory_order_relaxed) && now - last < LINE_EVERY)
        return false;
    if (!g_last_line.compare_exchange_strong(last, now))
        return false;
    g_lined.store(true, std::memory_order_relaxed);
    return true;
}
}  // namespace

uint32_t dns_holdtime(uint32_t ttl)
{
    if (ttl == 0)
        return DNS_HOLD_ZERO_TTL;
    uint64_t t = (uint64_t)ttl * DNS_HOLD_PER_TTL + DNS_HOLD_BASE;
    return t < DNS_HOLD_MAX ? (uint32_t)t : DNS_HOLD_MAX;
}

int tvdn_ckdnp(BlockedName* n, uint32_t addr, uint32_t ttl)
{
    if (!n || addr == 0) {
        trap();
        return RC_FAILED;
    }
    // The index lock keeps the name and the address entry alive from the
    // lookup to the link; the additions take the other two after it.
    lock_enter(lk_blockindex);
    int rc = 0;
    BlockedIp* ip = nullptr;
    if ((n->bi.status & BK_KIND_MASK) != BK_NAME) {
        rc = RC_FAILED;  // deleted since the answer's lookup found it
    } else if ((ip = tv_findip(addr)) == nullptr) {
        ip = tv_newip(addr, &n->bi, BO_DNS, n->bi.community);
        if (!ip)
            rc = RC_FAILED;
    } else if (ip->owner && ip->owner != n) {
        dns_crossmatches.fetch_add(1, std::memory_order_relaxed);
        if (line_due()) {
            trace_printf("tvdn_ckdnp: cross-matched IP address %s\n", ip_text(addr).s);
            trace_printf("tvdn_ckdnp: dnp name %s  cip name %s \n", n->name, ip->owner->name);
        }
        ip = nullptr;
    }
    if (ip && tv_linkip(n, ip) != 0) {
        trap();
        rc = RC_FAILED;
        ip = nullptr;
    }
    if (ip) {
        int32_t t = ttl > (uint32_t)INT32_MAX ? INT32_MAX : (int32_t)ttl;
        if (n->ttl != -1 && n->ttl < t)
            n->ttl = t;
        // Only a learned address ages; one the user or a file put there stays.
        if (ip->origin & BO_DNS)
            ip->timeout = dns_holdtime(ttl);
    }
    lock_leave(lk_blockindex);
    return rc;
}

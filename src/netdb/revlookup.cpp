#include "netdb/revlookup.h"

#include "runtime/result.h"

#include <atomic>

namespace {
std::atomic<RevLookupFn> g_fn{nullptr};
}

void revlookup_set(RevLookupFn fn) { g_fn.store(fn); }

int dns_reverse_lookup(IpHost* h)
{
    RevLookupFn fn = g_fn.load();
    return fn ? fn(h) : RC_NOOPEN;
}

bool revlookup_wanted(uint32_t addr)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&addr);
    if (addr == 0 || p[0] == 10 || p[0] == 127 || p[0] >= 224)
        return false;
    if ((p[0] == 172 && (p[1] & 0xF0) == 16) || (p[0] == 192 && p[1] == 168) || (p[0] == 169 && p[1] == 254))
        return false;
    return true;
}

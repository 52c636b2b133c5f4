// Reverse DNS lookups that the ageing pass starts. DNS observation sits above
// the tables and registers the routine that sends them at start-up.
#pragma once
#include <cstdint>

struct IpHost;

using RevLookupFn = int (*)(IpHost* h);
void revlookup_set(RevLookupFn fn);

// Sends a reverse DNS lookup for the host's address; the answer names it.
// The routine's result; RC_NOOPEN while none is registered.
int dns_reverse_lookup(IpHost* h);

// Whether an address is looked up at all: not 0, not the private ranges
// (10/8, 172.16/12, 192.168/16), loopback (127/8), link-local (169.254/16),
// nor group and reserved addresses (224.0.0.0 and above).
bool revlookup_wanted(uint32_t addr);

// Reverse DNS lookups that the ageing pass starts. Not built yet.
#pragma once

struct IpHost;

// Sends a reverse DNS lookup for the host's address; the answer names it.
// Does nothing yet.
void dns_reverse_lookup(IpHost* h);

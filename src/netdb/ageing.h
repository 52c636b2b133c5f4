// The periodic passes over the network database, run by the housekeeping.
#pragma once
#include <atomic>
#include <cstdint>

struct IpHost;

// Connections, by kind and state, with the SYN-flood accounting of half-open
// ones (every tenth pass).
void conns_age();
// Idle IP hosts, and the reverse lookups of unnamed remote ones (at most four).
void iphosts_age();
// Idle MAC hosts, and the per-second step of their traffic history.
void machosts_age();

// The IP host that received the last reverse lookup; none when the last pass
// made none.
extern std::atomic<IpHost*> lookup_cursor;

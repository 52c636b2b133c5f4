// The bounds of the host tables ("Max MAC hosts" per interface, "Max IP
// hosts" in all), the MAC flood check at MAC host creation, and the trim
// that makes room again: oldest idle first.
//
// Capture threads cannot delete (a deletion waits for the frames inside the
// decoder), so at a limit a new host is refused and counted; the once-a-second
// housekeeping then removes the oldest idle hosts down to 7/8 of the limit.
#pragma once
#include <atomic>
#include <cstdint>

// Hosts refused because their table was at its limit.
extern std::atomic<uint32_t> machosts_refused, iphosts_refused;

// False (and counted) when the interface holds "Max MAC hosts" already.
bool machost_room(int iface);
// False (and counted) when the table holds "Max IP hosts" already.
bool iphost_room();
// Whether the IP host table is at its limit (nothing counted).
bool iphost_table_full();

// A new MAC address on the interface. True while new addresses arrive at
// "MAC flood" or more per "Detect window": the LAN is being flooded. The
// first crossing raises one "text" alert, under the interface's own
// suppression; new computers are not reported one by one meanwhile.
bool macflood_note(int iface);
// Forgets every interface's flood window (tests, tables_clear).
void macflood_reset();

// Whether a MAC address or an IPv4 address is one of the agent's own adapters'.
bool own_adapter_mac(const uint8_t mac[6]);
bool own_adapter_addr(uint32_t addr);

// The housekeeping's trim: every interface's MAC hosts and the IP hosts
// above 7/8 of their limit once the limit is reached. MAC hosts go idle
// longest first, never the agent's own, the router or one of the LAN file;
// IP hosts go unconfirmed remote ones first (seen only opening half-open
// connections), then those without owner, idle longest first.
void hosts_trim();

// The once-a-second housekeeping: the agent's only periodic driver. The clock
// task runs it every second, and start-up once on the main thread.
#pragma once
#include <atomic>
#include <cstdint>

void tv_housekeeping();

// Runs completed so far; the cadences count from 0.
extern std::atomic<uint32_t> housekeeping_runs;

// What a run with the given counter (before its increment) does besides the
// passes made on every run.
enum HousekeepingPass : unsigned {
    HK_TRAFFIC = 0x01,  // halve the interfaces' traffic figures
    HK_CONNS = 0x02,    // ARP ageing, then connection ageing
    HK_IPHOSTS = 0x04,  // IP host ageing and the reverse lookups
    HK_LANFILE = 0x08,  // the LAN file and the timed block entries
    HK_IFADDR = 0x10,   // the interfaces' address settings read again
};
unsigned housekeeping_due(uint32_t run);

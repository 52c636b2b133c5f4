// The name servers this computer uses, learned from its settings and from
// the traffic: up to three, in order of discovery, never removed.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int MAXDNS = 3;
extern std::atomic<uint32_t> dnsservers[MAXDNS];  // network order, 0 for an empty slot

// Adds ip unless it is 0, already present, or the list is full.
void dnsservers_add(uint32_t ip);

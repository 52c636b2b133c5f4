// ARP spoofing: an ARP message that binds an address to another MAC than the
// one on record, while that one is still answering (the router first of all),
// is the duplicate-address alert naming both MACs, whichever came first.
#pragma once
#include <cstdint>

struct NetIface;

// A message from sha for addr while the ARP table holds held for it.
void arp_claim(NetIface* ni, uint32_t addr, const uint8_t held[6], const uint8_t sha[6]);
// Forgets the repeat suppression of every address (tests).
void arpwatch_reset();

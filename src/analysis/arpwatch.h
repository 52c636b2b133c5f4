// ARP spoofing, and its IPv6 form in neighbour discovery: an ARP message that binds an address to another MAC than the
// one on record, while that one is still answering (the router first of all),
// is the duplicate-address alert naming both MACs, whichever came first.
#pragma once
#include <cstdint>

struct NetIface;

// A message from sha for addr while the ARP table holds held for it.
void arp_claim(NetIface* ni, uint32_t addr, const uint8_t held[6], const uint8_t sha[6]);
// The same for IPv6 neighbour discovery: claimer advertised addr (how is
// "claimed in neighbour discovery" or "probed in duplicate address
// detection") while the MAC held answers for it. True when held answers
// (and the alert was raised).
bool nd_claim(NetIface* ni, const uint8_t addr[16], const uint8_t held[6], const uint8_t claimer[6], const char* how);
// Forgets the repeat suppression of every address (tests).
void arpwatch_reset();

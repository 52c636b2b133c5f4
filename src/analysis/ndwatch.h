// IPv6 neighbour discovery from the link (RFC 4861, hop limit 255): which MAC
// holds each address, a second MAC claiming one (the duplicate-address
// alert), and routers marked from their router advertisements.
#pragma once
#include <cstdint>

struct Datagram;
struct MacHost;

// h sent from addr, an address it did not have before.
void nd_addr_seen(int iface, const uint8_t addr[16], const MacHost* h);
// An ICMPv6 message from the MAC host sender (none when unknown).
void nd_input(int iface, const Datagram* d, MacHost* sender);
// Forgets every holder (tests).
void ndwatch_reset();

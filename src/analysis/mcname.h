// Names hosts give themselves on the LAN by multicast name resolution: mDNS
// (RFC 6762, UDP 5353, ".local" names) and LLMNR (RFC 4795, UDP 5355).
#pragma once
#include <cstdint>

struct Datagram;
struct MacHost;

constexpr uint16_t PORT_MDNS = 5353;
constexpr uint16_t PORT_LLMNR = 5355;

// A datagram from port 5353 or 5355 sent by the MAC host sender (may be
// none). A response naming the sender's own address (an A answer for it, or
// a PTR answer for its reversed address) names that MAC host, unless a
// stronger source (DHCP, NetBIOS, the user) named it; answers for other
// addresses are not taken, as anyone may send them. An mDNS response that
// also holds an SRV record whose target is that own name names the host by
// the service's instance name instead ("Living Room TV" of
// "Living Room TV._airplay._tcp.local"), which plain names do not replace.
// Queries name nothing; a malformed record names nobody.
// 1 when the host was (re)named, 0 otherwise. Never keeps anything of the frame.
int mcname_input(const Datagram* d, int iface, MacHost* sender);

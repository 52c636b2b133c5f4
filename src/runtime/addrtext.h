// The text forms of addresses: dotted IPv4 text, read and written, and the
// forms a MAC address is written in. IPv4 addresses are network order.
#pragma once
#include <cstdint>

// Dotted text "a.b.c.d" (also "a.b" for a.0.0.b and "a.b.c" for a.b.0.c) into
// *out. Null on success, else the message saying what is wrong; *out is then
// left alone.
const char* ipparse(const char* text, uint32_t* out);

// The dotted form of a network-order address, first byte first: "10.0.0.1".
// Held in the result, so a line can print several: "%s", ip_text(a).s.
struct IpText {
    char s[16];
};
IpText ip_text(uint32_t addr);

// The text form of an IPv6 address (RFC 5952): lower-case groups without
// leading zeros, the longest run of two or more zero groups (the first of
// equal runs) as "::", and an IPv4-mapped address as "::ffff:a.b.c.d".
struct Ip6Text {
    char s[46];
};
Ip6Text ip6_text(const uint8_t addr[16]);
// IPv6 text (any of the forms RFC 4291 allows) into out; false, out left
// alone, when it is none.
bool ip6parse(const char* text, uint8_t out[16]);

// The forms a MAC address 02:00:00:00:00:01 is written in, and who uses each.
enum class MacForm {
    Dashed,        // "02-00-00-00-00-01": the pages
    Halves,        // "02 00 00-00 00 01": the decoder's alerts and NetBIOS trace
    SpacedHalves,  // "02 00 00 - 00 00 01": the host-table trace and the ARP dump
    Colons,        // "02:00:00:00:00:01": the console's host list
    Bare,          // "020000000001": the block-list file's image records
    Bytes,         // "02 00 00 00 00 01 ": the new-MAC alert, a blank after each byte
};
struct MacText {
    char s[24];
};
MacText mac_text(const uint8_t mac[6], MacForm form);

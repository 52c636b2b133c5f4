// Address tests against an interface's settings, and the parser of dotted
// IPv4 text. Addresses are network order throughout.
#pragma once
#include <cstdint>

// 255.255.255.255, or the interface's network address (own address AND mask).
bool is_bcast(int iface, uint32_t addr);
// 10.0.0.0/8 and 192.168.0.0/16.
bool is_private(uint32_t addr);
// On the interface's network (judged by its address, else its router, else the
// private ranges), or a broadcast address of it.
bool is_local(int iface, uint32_t addr);
// On the interface's own network: address AND mask equals own address AND mask.
bool on_lan(int iface, uint32_t addr);

// Dotted text "a.b.c.d" (also "a.b" for a.0.0.b and "a.b.c" for a.b.0.c) into
// *out. Null on success, else the message saying what is wrong; *out is then
// left alone.
const char* ipparse(const char* text, uint32_t* out);

// The dotted form of a network-order address, first byte first.
struct Dotted {
    unsigned a, b, c, d;
};
inline Dotted dotted(uint32_t ip)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&ip);
    return {p[0], p[1], p[2], p[3]};
}

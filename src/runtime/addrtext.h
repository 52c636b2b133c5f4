// The text forms of addresses: dotted IPv4 text, read and written. Addresses
// are network order.
#pragma once
#include <cstdint>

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

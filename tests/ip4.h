// An IPv4 address from its four bytes, in network order as the tables keep it.
#pragma once
#include <cstdint>
#include <cstring>

inline uint32_t ip4(int a, int b, int c, int d)
{
    uint8_t p[4] = {(uint8_t)a, (uint8_t)b, (uint8_t)c, (uint8_t)d};
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

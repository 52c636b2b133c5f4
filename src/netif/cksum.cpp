#include "netif/cksum.h"

uint16_t inet_sum(const void* p, size_t n, uint32_t start)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    uint64_t sum = start;
    size_t i = 0;
    for (; i + 1 < n; i += 2)
        sum += (uint32_t)(b[i] << 8 | b[i + 1]);
    if (i < n)
        sum += (uint32_t)(b[i] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return (uint16_t)sum;
}

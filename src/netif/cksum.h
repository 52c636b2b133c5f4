// The Internet checksum (RFC 1071).
#pragma once
#include <cstddef>
#include <cstdint>

// The folded one's-complement sum of the big-endian 16-bit words of p (an odd
// last byte is padded with zero), added to start; not complemented. Callers
// store the complement big-endian.
uint16_t inet_sum(const void* p, size_t n, uint32_t start = 0);

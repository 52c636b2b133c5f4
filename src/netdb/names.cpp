// Bounded, printable names from traffic.
#include "netdb/names.h"

#include <cstdint>

size_t name_set(char* dst, size_t cap, const void* src, size_t len)
{
    if (!dst || cap == 0)
        return 0;
    // The last byte stays a terminator throughout, so a page reading the
    // name while it changes never runs past it.
    dst[cap - 1] = '\0';
    const uint8_t* s = static_cast<const uint8_t*>(src);
    size_t n = 0;
    for (size_t i = 0; s && i < len && n + 1 < cap; i++) {
        uint8_t c = s[i];
        if (c == 0)
            break;
        if (c < 32 || c == 127)
            continue;
        dst[n++] = (char)c;
    }
    dst[n] = '\0';
    return n;
}

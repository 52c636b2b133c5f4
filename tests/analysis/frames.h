// Frames written out as hex, the way a capture listing shows them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/bytes.h"

// Hex digits to bytes; blanks and newlines between them are ignored.
inline std::vector<uint8_t> hexbytes(const char* text)
{
    std::vector<uint8_t> out;
    int hi = -1;
    for (const char* s = text; *s; s++) {
        int v;
        if (*s >= '0' && *s <= '9')
            v = *s - '0';
        else if (*s >= 'a' && *s <= 'f')
            v = *s - 'a' + 10;
        else if (*s >= 'A' && *s <= 'F')
            v = *s - 'A' + 10;
        else
            continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back((uint8_t)(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

inline Bytes view(const std::vector<uint8_t>& v) { return {v.data(), (uint32_t)v.size()}; }

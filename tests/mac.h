// A MAC address as the frames and the tables hold it: six bytes, handed on
// as m.b, compared whole, printed as 00:1a:2b:3c:4d:5e when an assertion fails.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>

struct Mac {
    uint8_t b[6];
    bool operator==(const Mac&) const = default;
};

// The six bytes at p, to be compared with a Mac.
inline Mac mac_at(const uint8_t* p)
{
    Mac m;
    memcpy(m.b, p, sizeof m.b);
    return m;
}

inline void PrintTo(const Mac& m, std::ostream* os)
{
    char text[18];
    snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m.b[0], m.b[1], m.b[2], m.b[3], m.b[4], m.b[5]);
    *os << text;
}

// An IPv4 address in network order, as the tables keep it: from its four
// bytes, or from its dotted text.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

inline uint32_t ip4(int a, int b, int c, int d)
{
    uint8_t p[4] = {(uint8_t)a, (uint8_t)b, (uint8_t)c, (uint8_t)d};
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Text that is no address fails the test rather than passing for 0.0.0.0.
inline uint32_t ip4(const char* dotted)
{
    in_addr a{};
    if (inet_pton(AF_INET, dotted, &a) != 1)
        ADD_FAILURE() << "not an IPv4 address: \"" << dotted << "\"";
    return a.s_addr;
}
inline uint32_t ip4(const std::string& dotted) { return ip4(dotted.c_str()); }

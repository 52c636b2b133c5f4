// Frames built to order for the tests: Ethernet, IPv4, IPv6, UDP and TCP
// headers around a payload, in network byte order; checksums left 0.
#pragma once
#include "ip4.h"
#include "mac.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdint>
#include <vector>

using Bytes8 = std::vector<uint8_t>;

inline void put16(Bytes8& v, uint16_t x)
{
    v.push_back((uint8_t)(x >> 8));
    v.push_back((uint8_t)x);
}
inline void put32(Bytes8& v, uint32_t x)
{
    put16(v, (uint16_t)(x >> 16));
    put16(v, (uint16_t)x);
}
inline void putip(Bytes8& v, uint32_t a)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&a);
    v.insert(v.end(), p, p + 4);
}
inline Bytes8 cat(Bytes8 a, const Bytes8& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes8 eth(const Mac& dst, const Mac& src, uint16_t type, const Bytes8& payload)
{
    Bytes8 v(dst.b, dst.b + 6);
    v.insert(v.end(), src.b, src.b + 6);
    put16(v, type);
    v = cat(v, payload);
    if (v.size() < 60)
        v.resize(60);  // Ethernet padding
    return v;
}

inline Bytes8 ipv4(const char* src, const char* dst, uint8_t proto, const Bytes8& l4, uint8_t ttl = 64)
{
    Bytes8 v = {0x45, 0};
    put16(v, (uint16_t)(20 + l4.size()));
    put32(v, 0x12344000);
    v.push_back(ttl);
    v.push_back(proto);
    put16(v, 0);
    putip(v, ip4(src));
    putip(v, ip4(dst));
    return cat(v, l4);
}

inline Bytes8 addr6(const char* text)
{
    Bytes8 a(16);
    EXPECT_EQ(inet_pton(AF_INET6, text, a.data()), 1) << text;
    return a;
}

inline Bytes8 ipv6(const char* src, const char* dst, uint8_t nh, const Bytes8& l4, uint8_t hlim = 64)
{
    Bytes8 v = {0x60, 0, 0, 0};
    put16(v, (uint16_t)l4.size());
    v.push_back(nh);
    v.push_back(hlim);
    return cat(cat(cat(v, addr6(src)), addr6(dst)), l4);
}

// A neighbour advertisement or solicitation (type) for target; checksum
// not looked at.
inline Bytes8 advert(const char* target, uint8_t type = 136)
{
    return cat({type, 0, 0, 0, 0x60, 0, 0, 0}, addr6(target));
}

inline Bytes8 udp(uint16_t sp, uint16_t dp, const Bytes8& data = {})
{
    Bytes8 v;
    put16(v, sp);
    put16(v, dp);
    put16(v, (uint16_t)(8 + data.size()));
    put16(v, 0);
    return cat(v, data);
}

inline Bytes8 tcp(uint16_t sp, uint16_t dp, uint32_t seq, uint32_t ack, uint8_t flags, const Bytes8& data = {})
{
    Bytes8 v;
    put16(v, sp);
    put16(v, dp);
    put32(v, seq);
    put32(v, ack);
    v.push_back(0x50);
    v.push_back(flags);
    put16(v, 8192);
    put32(v, 0);
    return cat(v, data);
}


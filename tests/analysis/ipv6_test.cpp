// The IPv6 header and its extension-header chain: real chains decode to
// their upper layer, and every broken length, overlong or misordered chain
// is counted and read no further than the captured bytes.
#include "analysis/anomaly.h"
#include "analysis/decode.h"
#include "frames.h"

#include <gtest/gtest.h>

namespace {
using Buf = std::vector<uint8_t>;

Buf cat(std::initializer_list<Buf> parts)
{
    Buf out;
    for (const Buf& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The fixed header from fe80::1 to fe80::2; payload length the body's unless given.
Buf v6(uint8_t nh, const Buf& body, int plen = -1)
{
    uint16_t n = plen < 0 ? (uint16_t)body.size() : (uint16_t)plen;
    Buf h = {0x60, 0, 0, 0, (uint8_t)(n >> 8), (uint8_t)n, nh, 64};
    Buf a(16, 0), b(16, 0);
    a[0] = b[0] = 0xfe, a[1] = b[1] = 0x80, a[15] = 1, b[15] = 2;
    return cat({h, a, b, body});
}

// An options or routing header of (units + 1) * 8 bytes.
Buf ext(uint8_t next, uint8_t units)
{
    Buf e((units + 1u) * 8u, 0);
    e[0] = next, e[1] = units;
    return e;
}

Buf frag(uint8_t next, uint16_t offset_bytes, bool more)
{
    uint16_t f = (uint16_t)(offset_bytes | (more ? 1 : 0));
    return {next, 0, (uint8_t)(f >> 8), (uint8_t)f, 0, 0, 0, 1};
}

Buf chain(int n, uint8_t last)  // n destination-options headers, then last
{
    Buf out;
    for (int i = 0; i < n; i++)
        out = cat({out, ext(i + 1 < n ? IPPROTO_DSTOPTS_ : last, 0)});
    return out;
}

// A SYN 40000 -> 80, data offset 5.
const Buf SYN = {0x9c, 0x40, 0, 80, 0, 0, 0, 1, 0, 0, 0, 0, 0x50, 0x02, 0xff, 0xff, 0, 0, 0, 0};
const Buf UDP = {0x14, 0xe9, 0x14, 0xe9, 0, 12, 0, 0, 'a', 'b', 'c', 'd'};
const Buf ECHO6 = {128, 0, 0, 0, 0x12, 0x34, 0, 1};

struct Case {
    const char* what;
    Buf b;
    int anomaly;     // expected, -1 none
    bool ip_ok;
    bool l4ok;
    uint8_t proto;
    int exthdrs;
};

std::vector<Case> cases()
{
    Buf udp_long = UDP;
    udp_long[5] = 40;
    Buf syn_doff = SYN;
    syn_doff[12] = 0xf0;
    Buf ah = {IPPROTO_TCP_, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1};  // 12 bytes: (1 + 2) * 4
    Buf cut_len = {IPPROTO_TCP_};                            // a header cut before its length byte
    Buf long_ext = ext(IPPROTO_TCP_, 0);
    long_ext[1] = 3;  // claims 32 bytes, 28 follow
    return {
        {"TCP", v6(IPPROTO_TCP_, SYN), -1, true, true, IPPROTO_TCP_, 0},
        {"UDP", v6(IPPROTO_UDP_, UDP), -1, true, true, IPPROTO_UDP_, 0},
        {"ICMPv6 echo", v6(IPPROTO_ICMPV6_, ECHO6), -1, true, true, IPPROTO_ICMPV6_, 0},
        {"Ethernet padding", cat({v6(IPPROTO_TCP_, SYN), Buf(6, 0xee)}), -1, true, true, IPPROTO_TCP_, 0},
        {"hop, dst, routing, first fragment",
         v6(IPPROTO_HOPOPTS_, cat({ext(IPPROTO_DSTOPTS_, 0), ext(IPPROTO_ROUTING_, 1),
                                   ext(IPPROTO_FRAGMENT_, 0), frag(IPPROTO_TCP_, 0, true), SYN})),
         -1, true, true, IPPROTO_TCP_, 4},
        {"authentication header", v6(IPPROTO_AH_, cat({ah, SYN})), -1, true, true, IPPROTO_TCP_, 1},
        {"eight extension headers", v6(IPPROTO_DSTOPTS_, cat({chain(8, IPPROTO_TCP_), SYN})), -1, true, true,
         IPPROTO_TCP_, 8},
        {"ESP: no transport to read", v6(IPPROTO_ESP_, Buf(24, 1)), -1, true, false, IPPROTO_ESP_, 0},
        {"no next header", v6(IPPROTO_NONE_, {}), -1, true, false, IPPROTO_NONE_, 0},
        {"later fragment", v6(IPPROTO_FRAGMENT_, cat({frag(IPPROTO_TCP_, 1448, false), SYN})),
         RXA_IP6_LATER_FRAGMENT, true, false, IPPROTO_TCP_, 1},
        {"39 bytes", [] { Buf b = v6(IPPROTO_TCP_, {}); b.pop_back(); return b; }(), RXA_IP6_SHORT, false, false, 0,
         0},
        {"version 4", [] { Buf b = v6(IPPROTO_TCP_, SYN); b[0] = 0x45; return b; }(), RXA_IP6_VERSION, false, false,
         0, 0},
        {"payload length past the capture", v6(IPPROTO_TCP_, SYN, 21), RXA_IP6_TRUNCATED, false, false, 0, 0},
        {"payload length 65535 in a short frame", v6(IPPROTO_TCP_, SYN, 0xffff), RXA_IP6_TRUNCATED, false, false, 0,
         0},
        {"jumbo payload", v6(IPPROTO_HOPOPTS_, cat({ext(IPPROTO_TCP_, 0), SYN}), 0), RXA_IP6_JUMBO, false, false, 0,
         0},
        {"nine extension headers", v6(IPPROTO_DSTOPTS_, cat({chain(9, IPPROTO_TCP_), SYN})), RXA_IP6_EXT_CHAIN, false,
         false, 0, 0},
        {"a chain of 600 headers", v6(IPPROTO_DSTOPTS_, chain(600, IPPROTO_DSTOPTS_)), RXA_IP6_EXT_CHAIN, false,
         false, 0, 0},
        {"hop-by-hop second", v6(IPPROTO_DSTOPTS_, cat({ext(IPPROTO_HOPOPTS_, 0), ext(IPPROTO_TCP_, 0), SYN})),
         RXA_IP6_EXT_CHAIN, false, false, 0, 0},
        {"extension length past the payload", v6(IPPROTO_DSTOPTS_, cat({long_ext, SYN})), RXA_IP6_EXT_SHORT, false,
         false, 0, 0},
        {"extension header cut before its length", v6(IPPROTO_ROUTING_, cut_len), RXA_IP6_EXT_SHORT, false, false, 0,
         0},
        {"fragment header cut", v6(IPPROTO_FRAGMENT_, Buf(7, 0)), RXA_IP6_EXT_SHORT, false, false, 0, 0},
        {"extension past the payload length, inside the capture",
         cat({v6(IPPROTO_DSTOPTS_, ext(IPPROTO_TCP_, 0), 4), Buf(40, 0)}), RXA_IP6_EXT_SHORT, false, false, 0, 0},
        {"UDP length past the datagram", v6(IPPROTO_UDP_, udp_long), RXA_UDP_LEN, true, false, IPPROTO_UDP_, 0},
        {"TCP data offset past the datagram", v6(IPPROTO_TCP_, syn_doff), RXA_TCP_DOFF, true, false, IPPROTO_TCP_, 0},
        {"ICMPv6 cut short", v6(IPPROTO_ICMPV6_, Buf(4, 128)), RXA_ICMP_SHORT, true, false, IPPROTO_ICMPV6_, 0},
    };
}

TEST(AnalysisIpv6, ChainsDecodeOrAreCountedWithinTheCapture)
{
    for (const Case& c : cases()) {
        // The datagram in a buffer of its exact size: ASan faults any read past it.
        auto* buf = new uint8_t[c.b.size() ? c.b.size() : 1];
        memcpy(buf, c.b.data(), c.b.size());
        Bytes b{buf, (uint32_t)c.b.size()};
        rx_anomalies_clear();
        Datagram d{};
        bool ok = ipv6_parse(b, &d.ip6);
        EXPECT_EQ(ok, c.ip_ok) << c.what;
        if (ok) {
            l4_parse6(&d);
            EXPECT_EQ(d.l4ok, c.l4ok) << c.what;
            EXPECT_EQ(d.ip6.proto, c.proto) << c.what;
            EXPECT_EQ(d.ip6.exthdrs, c.exthdrs) << c.what;
            // The upper layer ends where the payload length does, never in the padding.
            EXPECT_EQ(d.ip6.payload.p + d.ip6.payload.len, buf + IP6_HLEN + d.ip6.paylen) << c.what;
            EXPECT_LE(IP6_HLEN + d.ip6.paylen, b.len) << c.what;
        }
        for (int a = 0; a < RXA_COUNT; a++)
            EXPECT_EQ(rx_anomaly_count((RxAnomaly)a), a == c.anomaly ? 1u : 0u) << c.what << ": " << a;
        delete[] buf;
    }
}

TEST(AnalysisIpv6, FieldsOfAFirstFragment)
{
    Buf b = v6(IPPROTO_HOPOPTS_, cat({ext(IPPROTO_FRAGMENT_, 0), frag(IPPROTO_TCP_, 0, true), SYN, Buf(10, 'x')}));
    Datagram d{};
    ASSERT_TRUE(ipv6_parse(view(b), &d.ip6));
    l4_parse6(&d);
    ASSERT_TRUE(d.l4ok);
    EXPECT_TRUE(d.ip6.morefrags);
    EXPECT_EQ(d.ip6.fragoff, 0);
    EXPECT_EQ(d.ip6.hoplimit, 64);
    EXPECT_EQ(d.ip6.src[0], 0xfe);
    EXPECT_EQ(d.ip6.src[15], 1);
    EXPECT_EQ(d.ip6.dst[15], 2);
    EXPECT_EQ(d.sport, 40000);
    EXPECT_EQ(d.dport, 80);
    EXPECT_EQ(d.seq, 1u);
    EXPECT_EQ(d.tcpflags, TH_SYN);
    EXPECT_EQ(d.data.len, 10u);

    // ICMPv6 echo pairs up like ICMP echo; neighbour discovery shares one pseudo-port.
    uint16_t s, t;
    icmp6_ports(128, &s, &t);
    EXPECT_EQ(s, 128);
    EXPECT_EQ(t, 129);
    icmp6_ports(129, &s, &t);
    EXPECT_EQ(s, 129);
    EXPECT_EQ(t, 128);
    icmp6_ports(135, &s, &t);
    EXPECT_EQ(s, ICMP_OTHER_PORT);
    EXPECT_EQ(t, ICMP_OTHER_PORT);
}
}  // namespace

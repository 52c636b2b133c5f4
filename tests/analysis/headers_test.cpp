// The IPv4, TCP, UDP and ICMP header checks: real datagrams, and the same
// datagrams with one length field broken at a time.
#include "analysis/anomaly.h"
#include "analysis/decode.h"
#include "frames.h"

#include <gtest/gtest.h>

namespace {
// A SYN with options (from a capture of an HTTP fetch), IPv4 header on.
const char SYN[] =
    "4500 0030 0f41 4000 8006 91eb 91fe a0ed 41d0 e4df"
    "0d2c 0050 38af fe13 0000 0000 7002 2238 c30c 0000 0204 05b4 0101 0402";
// Its ACK, padded by Ethernet to 46 bytes.
const char ACK_PADDED[] =
    "4500 0028 0f44 4000 8006 91f0 91fe a0ed 41d0 e4df"
    "0d2c 0050 38af fe14 114c 618c 5010 25bc 7964 0000"
    "0000 0000 0000";
// A DNS query.
const char DNS_QUERY[] =
    "4500 004d 568a 4000 4011 301f 8b85 d03e 8b85 ccad"
    "8f49 0035 0039 d646 b96f 0100 0001 0000 0000 0000 106c 3962 6a6b 6b68 6179"
    "6377 3666 3866 340a 736f 756e 6463 6c6f 7564 0363 6f6d 0000 0100 01";
// An echo request.
const char ECHO[] =
    "4500 0054 26ef 0000 4001 57f9 c0a8 2b09 0808 0808"
    "0800 bbb3 d73b 0000 51a7 d67d 0004 51e4 0809 0a0b 0c0d 0e0f 1011 1213 1415"
    "1617 1819 1a1b 1c1d 1e1f 2021 2223 2425 2627 2829 2a2b 2c2d 2e2f 3031 3233 3435 3637";

struct Case {
    const char* what;
    const char* hex;
    int at;           // byte to overwrite, -1 none
    uint8_t value;
    int cut;          // bytes to keep, -1 all
    int anomaly;      // RxAnomaly expected, -1 none
    bool ip_ok;
};

const Case cases[] = {
    {"SYN", SYN, -1, 0, -1, -1, true},
    {"padded ACK", ACK_PADDED, -1, 0, -1, -1, true},
    {"DNS query", DNS_QUERY, -1, 0, -1, -1, true},
    {"echo request", ECHO, -1, 0, -1, -1, true},
    {"19 bytes", SYN, -1, 0, 19, RXA_IP_SHORT, false},
    {"version 6", SYN, 0, 0x65, -1, RXA_IP_VERSION, false},
    {"header length 16", SYN, 0, 0x44, -1, RXA_IP_HLEN, false},
    {"header length 60 of 48", SYN, 0, 0x4F, -1, RXA_IP_HLEN, false},
    {"total length 16", SYN, 3, 0x10, -1, RXA_IP_TOTLEN, false},
    {"total length beyond capture", SYN, 3, 0x31, -1, RXA_IP_TRUNCATED, false},
    {"cut in the TCP header", SYN, -1, 0, 36, RXA_IP_TRUNCATED, false},
    {"TCP total length leaves 12", SYN, 3, 0x20, -1, RXA_TCP_SHORT, true},
    {"TCP data offset 4", SYN, 32, 0x40, -1, RXA_TCP_DOFF, true},
    {"TCP data offset 15", SYN, 32, 0xF0, -1, RXA_TCP_DOFF, true},
    {"UDP length 7", DNS_QUERY, 25, 0x07, -1, RXA_UDP_LEN, true},
    {"UDP length beyond datagram", DNS_QUERY, 25, 0x3a, -1, RXA_UDP_LEN, true},
    {"UDP total length leaves 6", DNS_QUERY, 3, 0x1a, -1, RXA_UDP_SHORT, true},
    {"ICMP total length leaves 4", ECHO, 3, 0x18, -1, RXA_ICMP_SHORT, true},
};

TEST(AnalysisHeaders, EachLengthFieldIsCheckedInTurn)
{
    for (const Case& c : cases) {
        std::vector<uint8_t> b = hexbytes(c.hex);
        if (c.at >= 0)
            b[c.at] = c.value;
        if (c.cut >= 0)
            b.resize(c.cut);
        rx_anomalies_clear();
        Datagram d{};
        bool ok = ipv4_parse(view(b), &d.ip);
        EXPECT_EQ(ok, c.ip_ok) << c.what;
        if (ok)
            l4_parse(&d);
        for (int a = 0; a < RXA_COUNT; a++)
            EXPECT_EQ(rx_anomaly_count((RxAnomaly)a), a == c.anomaly ? 1u : 0u) << c.what << ": " << a;
        if (ok && c.anomaly < 0) {
            EXPECT_TRUE(d.l4ok) << c.what;
            // The payload view never reaches past the total length.
            EXPECT_EQ(d.ip.hlen + d.ip.payload.len, d.ip.totlen) << c.what;
            EXPECT_LE(d.ip.payload.p + d.ip.payload.len, b.data() + b.size()) << c.what;
        }
        if (ok && c.anomaly >= 0) {
            EXPECT_FALSE(d.l4ok) << c.what;
        }
    }
}

TEST(AnalysisHeaders, FieldsOfRealDatagrams)
{
    std::vector<uint8_t> b = hexbytes(SYN);
    Datagram d{};
    ASSERT_TRUE(ipv4_parse(view(b), &d.ip));
    l4_parse(&d);
    ASSERT_TRUE(d.l4ok);
    EXPECT_EQ(d.ip.proto, 6);
    EXPECT_EQ(d.ip.ttl, 128);
    EXPECT_EQ(d.sport, 3372);
    EXPECT_EQ(d.dport, 80);
    EXPECT_EQ(d.seq, 951057939u);
    EXPECT_EQ(d.tcpflags, TH_SYN);
    EXPECT_EQ(d.doff, 28);
    EXPECT_EQ(d.data.len, 0u);

    b = hexbytes(ACK_PADDED);
    d = {};
    ASSERT_TRUE(ipv4_parse(view(b), &d.ip));
    l4_parse(&d);
    EXPECT_EQ(d.ip.payload.len, 20u);  // the padding is not TCP data
    EXPECT_EQ(d.data.len, 0u);
    EXPECT_EQ(d.ack, 290218380u);

    b = hexbytes(DNS_QUERY);
    d = {};
    ASSERT_TRUE(ipv4_parse(view(b), &d.ip));
    l4_parse(&d);
    EXPECT_EQ(d.sport, 36681);
    EXPECT_EQ(d.dport, 53);
    EXPECT_EQ(d.data.len, 49u);

    b = hexbytes(ECHO);
    d = {};
    ASSERT_TRUE(ipv4_parse(view(b), &d.ip));
    l4_parse(&d);
    EXPECT_EQ(d.icmptype, 8);
    EXPECT_EQ(d.sport, 8);
    EXPECT_EQ(d.dport, 0);
}

TEST(AnalysisHeaders, IcmpPseudoPorts)
{
    struct {
        uint8_t type;
        uint16_t s, d;
    } t[] = {{8, 8, 0}, {0, 0, 8}, {13, 13, 14}, {14, 14, 13}, {3, ICMP_OTHER_PORT, ICMP_OTHER_PORT},
             {11, ICMP_OTHER_PORT, ICMP_OTHER_PORT}};
    for (auto& c : t) {
        uint16_t s, d;
        icmp_ports(c.type, &s, &d);
        EXPECT_EQ(s, c.s) << (int)c.type;
        EXPECT_EQ(d, c.d) << (int)c.type;
    }
}
}  // namespace

// Fragments: a later one has no transport header to read; a first one is
// read for what it holds.
TEST(AnalysisHeaders, FragmentsAreReadOnlyForWhatTheirHeaderHolds)
{
    struct {
        const char* what;
        uint16_t frag;       // flags and offset, bytes 6-7
        int cut;             // datagram cut to this total length, or -1
        bool l4ok;
        int anomaly;
        uint32_t data_len;
    } cases[] = {
        {"whole datagram", 0x4000, -1, true, -1, 49},
        {"first fragment, the rest to come", 0x2000, 60, true, -1, 32},
        {"later fragment", 0x0004, -1, false, RXA_IP_LATER_FRAGMENT, 0},
        {"last fragment", 0x0010, 40, false, RXA_IP_LATER_FRAGMENT, 0},
        // A datagram that claims no more fragments is held to its UDP length.
        {"cut without more fragments", 0x0000, 60, false, RXA_UDP_LEN, 0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> b = hexbytes(DNS_QUERY);
        b[6] = (uint8_t)(c.frag >> 8);
        b[7] = (uint8_t)c.frag;
        if (c.cut >= 0) {
            b.resize(c.cut);
            b[2] = 0;
            b[3] = (uint8_t)c.cut;
        }
        rx_anomalies_clear();
        Datagram d{};
        ASSERT_TRUE(ipv4_parse(view(b), &d.ip)) << c.what;
        l4_parse(&d);
        EXPECT_EQ(d.l4ok, c.l4ok) << c.what;
        for (int a = 0; a < RXA_COUNT; a++)
            EXPECT_EQ(rx_anomaly_count((RxAnomaly)a), a == c.anomaly ? 1u : 0u) << c.what << ": " << a;
        if (c.l4ok) {
            EXPECT_EQ(d.dport, 53) << c.what;
            EXPECT_EQ(d.data.len, c.data_len) << c.what;
        }
    }
}

// ARP of the one form: every field that fixes where the addresses are is
// checked before one is read.
TEST(AnalysisHeaders, ArpOfAnotherFormIsCountedNotRead)
{
    const char REQUEST[] = "0001 0800 0604 0001 0210 0000 0016 c0a8 0116 0000 0000 0000 c0a8 0105";
    struct {
        const char* what;
        int at;
        uint8_t value;
        int cut;
        int anomaly;
    } cases[] = {
        {"Ethernet/IPv4 request", -1, 0, -1, -1},
        {"hardware type 6", 1, 6, -1, RXA_ARP_FORM},
        {"protocol type IPv6", 2, 0x86, -1, RXA_ARP_FORM},
        {"hardware length 8", 4, 8, -1, RXA_ARP_FORM},
        {"protocol length 16", 5, 16, -1, RXA_ARP_FORM},
        {"cut in the target address", -1, 0, 27, RXA_ARP_SHORT},
        {"header only", -1, 0, 8, RXA_ARP_SHORT},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> b = hexbytes(REQUEST);
        if (c.at >= 0)
            b[c.at] = c.value;
        if (c.cut >= 0)
            b.resize(c.cut);
        rx_anomalies_clear();
        ArpMsg m{};
        EXPECT_EQ(arp_parse(view(b), &m), c.anomaly < 0) << c.what;
        for (int a = 0; a < RXA_COUNT; a++)
            EXPECT_EQ(rx_anomaly_count((RxAnomaly)a), a == c.anomaly ? 1u : 0u) << c.what << ": " << a;
        if (c.anomaly < 0) {
            EXPECT_EQ(m.op, 1);
            EXPECT_EQ(m.spa, 0x1601a8c0u);  // 192.168.1.22
            EXPECT_EQ(m.tpa, 0x0501a8c0u);  // 192.168.1.5
            EXPECT_EQ(m.sha[5], 0x16);
        }
    }
}

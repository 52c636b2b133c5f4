// The frame decoder's link layer: each kind of frame lands in its counter,
// the sender is learned where the frame allows it, and every buffer goes back.
#include "lan.h"

#include "analysis/arp.h"

namespace {
// A spanning-tree BPDU: 802.3 length 38, LLC 42 42 03 (not SNAP).
const char STP[] =
    "0180 c200 0000 0200 0000 0033 0026 4242 0300 0000 0000 8000 0200 0000 0033 0000"
    "0000 8000 0200 0000 0033 8001 0000 1400 0200 0f00 0000 0000 0000 0000";
// The same with a length field of 100 and 60 bytes captured.
const char STP_LEN100[] =
    "0180 c200 0000 0200 0000 0033 0064 4242 0300 0000 0000 8000 0200 0000 0033 0000"
    "0000 8000 0200 0000 0033 8001 0000 1400 0200 0f00 0000 0000 0000 0000";
// SNAP IPv4: an echo request 192.168.1.20 -> 192.168.1.5.
const char SNAP_IP[] =
    "0200 0000 0005 0210 0000 0014 0030 aaaa 0300 0000 0800"
    "4500 0024 0001 0000 4001 0000 c0a8 0114 c0a8 0105 0800 0000 1234 0001 abab abab abab abab";
// SNAP ARP: a request from 192.168.1.21 for 192.168.1.5.
const char SNAP_ARP[] =
    "ffff ffff ffff 0210 0000 0015 0024 aaaa 0300 0000 0806"
    "0001 0800 0604 0001 0210 0000 0015 c0a8 0115 0000 0000 0000 c0a8 0105";
// SNAP carrying IPv6.
const char SNAP_IPV6[] =
    "3333 0000 0001 0210 0000 0016 0030 aaaa 0300 0000 86dd 6000 0000 0008 3aff"
    "fe80 0000 0000 0000 0000 0000 0000 0001 ff02 0000 0000 0000 0000 0000 0000 0001";
// Ethernet II ARP: a request from 192.168.1.22 for 192.168.1.5.
const char ARP[] =
    "ffff ffff ffff 0210 0000 0016 0806 0001 0800 0604 0001 0210 0000 0016 c0a8 0116"
    "0000 0000 0000 c0a8 0105 0000 0000 0000 0000 0000 0000 0000 0000";
// Ethernet II ARP from another network (target 192.168.178.20): counted, not learned.
const char ARP_FOREIGN[] =
    "0027 1046 5590 9cc7 a6d0 ebf9 0806 0001 0800 0604 0001 9cc7 a6d0 ebf9 c0a8 b201"
    "0000 0000 0000 c0a8 b214";
// Ethernet II IPv4: an echo request 192.168.1.23 -> 192.168.1.5.
const char IP[] =
    "0200 0000 0005 0210 0000 0017 0800"
    "4500 0024 0001 0000 4001 0000 c0a8 0117 c0a8 0105 0800 0000 1234 0001 abab abab abab abab";
// Type 0xFFFF with an IPv4 header right after it.
const char RAW_IP[] =
    "0200 0000 0005 0210 0000 0018 ffff"
    "4500 0024 0001 0000 4001 0000 c0a8 0118 c0a8 0105 0800 0000 1234 0001 abab abab abab abab";
// Type 0xFFFF with something else (an IPX header).
const char RAW_OTHER[] =
    "0200 0000 0005 0210 0000 0019 ffff ffff 0022 0000 0000 0000 0001 0000 0000 0000"
    "0000 0000 0001 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000";
// Ethernet II IPv6 neighbour advertisement.
const char IPV6[] =
    "0007 e923 e61c 78e7 d184 4e06 86dd 6000 0000 0018 3aff fe80 0000 0000 0000 7ae7"
    "d1ff fe84 4e06 fe80 0000 0000 0000 0207 e9ff fe23 e61c 8800 38fd 4000 0000 fe80"
    "0000 0000 0000 7ae7 d1ff fe84 4e06";
// Ethernet II of a type not decoded (LLDP).
const char LLDP[] =
    "0180 c200 000e 78e7 d184 4e06 88cc 0207 0478 e7d1 844e 0604 0503 6574 6830 0602 0078 0000"
    "0000 0000 0000 0000 0000 0000 0000 0000 0000 0000";
// 802.3 from the interface's own MAC address.
const char OWN_8023[] =
    "0180 c200 0000 0200 0000 0005 0026 4242 0300 0000 0000 8000 0200 0000 0033 0000"
    "0000 8000 0200 0000 0033 8001 0000 1400 0200 0f00 0000 0000 0000 0000";

struct Case {
    const char* what;
    const char* hex;
    uint32_t ip, arp, e8023, ffff, unknown, e8023_unknown;
    const char* trace;  // a trace line it gives, or null for none
    bool learned;       // a MAC host for the frame's source exists afterwards
    uint32_t ip6 = 0;
};

const Case cases[] = {
    {"Ethernet II IPv4", IP, 1, 0, 0, 0, 0, 0, nullptr, true},
    {"Ethernet II ARP", ARP, 0, 1, 0, 0, 0, 0, nullptr, true},
    {"Ethernet II ARP of another network", ARP_FOREIGN, 0, 1, 0, 0, 0, 0, nullptr, false},
    {"802.3 spanning tree", STP, 0, 0, 1, 0, 0, 0, "Not SNAP, type==0x42 \n", false},
    {"802.3 length 100 in 60 bytes", STP_LEN100, 0, 0, 1, 0, 0, 0, "802.3 len:114 actual:60\n", false},
    {"SNAP IPv4", SNAP_IP, 1, 0, 1, 0, 0, 0, nullptr, true},
    {"SNAP ARP", SNAP_ARP, 0, 1, 1, 0, 0, 0, nullptr, true},
    {"SNAP IPv6", SNAP_IPV6, 0, 0, 1, 0, 0, 1, nullptr, false},
    {"raw 0xFFFF IPv4", RAW_IP, 0, 0, 0, 1, 0, 0, nullptr, true},
    {"raw 0xFFFF other", RAW_OTHER, 0, 0, 0, 1, 0, 0, nullptr, false},
    {"Ethernet II IPv6", IPV6, 0, 0, 0, 0, 0, 0, nullptr, true, 1},
    {"unknown type", LLDP, 0, 0, 0, 0, 1, 0, nullptr, false},
    {"802.3 from our own address", OWN_8023, 0, 0, 1, 0, 0, 0, nullptr, false},
};

TEST_F(DecoderLan, EachKindOfFrameLandsInItsCounter)
{
    for (const Case& c : cases) {
        tables_clear();
        reset_iface();
        nets[0].ipaddr = ip4("192.168.1.5");
        nets[0].netmask = ip4("255.255.255.0");
        console.clear();
        Bytes8 f = hexbytes(c.hex);
        rx(f);
        const NetIface& n = nets[0];
        EXPECT_EQ(n.rx_total, 1u) << c.what;
        EXPECT_EQ(n.rx_ip, c.ip) << c.what;
        EXPECT_EQ(n.rx_arp, c.arp) << c.what;
        EXPECT_EQ(n.rx_8023, c.e8023) << c.what;
        EXPECT_EQ(n.rx_ffff, c.ffff) << c.what;
        EXPECT_EQ(n.rx_unknown, c.unknown) << c.what;
        EXPECT_EQ(n.rx_8023_unknown, c.e8023_unknown) << c.what;
        EXPECT_EQ(n.rx_ip6, c.ip6) << c.what;
        EXPECT_EQ(n.link_state.load(), IF_UP) << c.what;
        if (c.trace) {
            EXPECT_TRUE(saw(c.trace)) << c.what << ": " << console;
        }
        EXPECT_EQ(saw("802.3 len:"), c.trace && strstr(c.trace, "len:")) << c.what;
        EXPECT_EQ(machost_find(f.data() + 6, 0) != nullptr, c.learned) << c.what;
    }
}

TEST_F(DecoderLan, KnownSenderIsRefreshedByAnyFrame)
{
    rx(hexbytes(IP));
    MacHost* h = machost_find(hexbytes(IP).data() + 6, 0);
    ASSERT_NE(h, nullptr);
    ticks.store(100500);
    // An unknown type from the same address still counts for the host.
    Bytes8 f = hexbytes(IPV6);
    memcpy(f.data() + 6, h->mac, 6);
    rx(f);
    EXPECT_EQ(h->lastseen.load(), 100500u);
    EXPECT_EQ(h->secframes.load(), 2u);
    EXPECT_EQ(h->secbytes.load(), (uint32_t)(hexbytes(IP).size() + f.size()));
}

TEST_F(DecoderLan, NothingIsLearnedWithoutAddressOrWhileSuspended)
{
    nets[0].ipaddr = 0;
    rx(hexbytes(IP));
    rx(hexbytes(IP));
    EXPECT_EQ(nets[0].rx_noaddr, 2u);
    EXPECT_EQ(machost_find(hexbytes(IP).data() + 6, 0), nullptr);
    // Suppressed after the first.
    size_t first = console.find("Viewable or active network ndis_0 has no IP address");
    ASSERT_NE(first, std::string::npos) << console;
    EXPECT_EQ(console.find("Viewable or active network", first + 1), std::string::npos);

    nets[0].ipaddr = ip4("192.168.1.5");
    lanstate[0].suspended = 1;
    rx(hexbytes(IP));
    EXPECT_EQ(nets[0].rx_disabled, 1u);
    EXPECT_EQ(machost_find(hexbytes(IP).data() + 6, 0), nullptr);
}

TEST_F(DecoderLan, OwnInjectedFramesAreDroppedBeforeLearning)
{
    // A reset from our own MAC address with another computer's source: one
    // the agent sent itself.
    Bytes8 rst = eth(ROUTER, OWN, 0x0800, ipv4("192.168.1.77", "8.8.8.8", 6, tcp(80, 1025, 1, 0, 0x04)));
    rx(rst);
    // A frame sent to its own source address likewise.
    Bytes8 loop = eth(OWN, OWN, 0x0800, ipv4("192.168.1.77", "192.168.1.5", 17, udp(1025, 2000)));
    rx(loop);
    EXPECT_EQ(nets[0].rx_ip, 2u);
    EXPECT_EQ(nets[0].rx_ipcheck, 0u);
    EXPECT_EQ(machost_find(OWN.b, 0), nullptr);
    EXPECT_EQ(conn_find(ip4("192.168.1.77"), ip4("8.8.8.8"), 80, 1025, 6), nullptr);
}

TEST_F(DecoderLan, UdpKindByTheLowerPort)
{
    struct {
        uint16_t sp, dp;
        uint32_t kind;
    } t[] = {{1025, 137, 3}, {137, 137, 3}, {68, 67, 4}, {139, 2000, 3}, {1025, 140, 5}, {5353, 5353, 5}};
    int n = 30;
    for (auto& c : t) {
        Mac m = mac_n(n);
        char src[20];
        snprintf(src, sizeof src, "192.168.1.%d", n++);
        rx(eth(BCAST, m, 0x0800, ipv4(src, "192.168.1.255", 17, udp(c.sp, c.dp))));
        MacHost* h = machost_find(m.b, 0);
        ASSERT_NE(h, nullptr) << c.sp << "->" << c.dp;
        EXPECT_EQ(h->firstkind & 0xFF, c.kind) << c.sp << "->" << c.dp;
    }
}

TEST_F(DecoderLan, UdpPortZeroIsCountedNeitherLearnedNorTracked)
{
    struct {
        uint16_t sp, dp;
    } t[] = {{0, 53}, {53, 0}, {0, 0}};
    int n = 40;
    for (auto& c : t) {
        Mac m = mac_n(n);
        char src[20];
        snprintf(src, sizeof src, "192.168.1.%d", n++);
        rx_anomalies_clear();
        rx(eth(OWN, m, 0x0800, ipv4(src, "192.168.1.5", 17, udp(c.sp, c.dp))));
        // Once per datagram, and no line.
        EXPECT_EQ(anomalies(), "UDP port 0: 1\n") << c.sp << "->" << c.dp;
        // Learned only as an unknown frame would be: not at all for a new address.
        EXPECT_EQ(machost_find(m.b, 0), nullptr) << c.sp << "->" << c.dp;
        EXPECT_EQ(conn_find(ip4(src), ip4("192.168.1.5"), c.sp, c.dp, 5), nullptr) << c.sp << "->" << c.dp;
    }
    EXPECT_FALSE(saw("trap at")) << console;
}

TEST_F(DecoderLan, RouterReplyFromAnUnseenMacIsCounted)
{
    // The router's address answering for a target off the network: the
    // sender is not learned, so no host stands behind the reply.
    Mac r = mac_n(45);
    Bytes8 m = {0, 1, 8, 0, 6, 4, 0, 2};
    m.insert(m.end(), r.b, r.b + 6);
    putip(m, ip4("192.168.1.1"));
    m.insert(m.end(), OWN.b, OWN.b + 6);
    putip(m, ip4("10.9.9.9"));
    rx(eth(OWN, r, 0x0806, m));
    EXPECT_EQ(anomalies(), "ARP reply from the router's address by an unseen MAC: 1\n");
    EXPECT_EQ(machost_find(r.b, 0), nullptr);
    EXPECT_EQ(lanstate[0].router.load(), nullptr);
    EXPECT_FALSE(saw("trap at")) << console;
}

// Frames that anyone can send without end are counted; their lines are
// written at most once a minute per kind.
TEST_F(DecoderLan, PerFrameLinesAreCountedAndWrittenOnceAMinute)
{
    auto lines = [&](const char* text) {
        size_t n = 0;
        for (size_t at = console.find(text); at != std::string::npos; at = console.find(text, at + 1))
            n++;
        return n;
    };
    Mac m = mac_n(42);
    Bytes8 popup = eth(OWN, m, 0x0800, ipv4("192.168.1.42", "192.168.1.5", 17, udp(1025, 1026, Bytes8(20, 'x'))));
    for (int minute = 0; minute < 2; minute++) {
        for (int i = 0; i < 5; i++) {
            rx(hexbytes(STP));
            rx(hexbytes(STP_LEN100));
            rx(popup);
        }
        ticks.store(ticks.load() + 60 * TICKS_PER_SEC);
    }
    EXPECT_EQ(lines("Not SNAP, type==0x42"), 2u) << console;
    EXPECT_EQ(lines("802.3 len:114 actual:60"), 2u) << console;
    std::string log = log_text();
    size_t popups = 0;
    for (size_t at = log.find("Microsoft popup"); at != std::string::npos; at = log.find("Microsoft popup", at + 1))
        popups++;
    EXPECT_EQ(popups, 2u) << log;
    EXPECT_EQ(rx_anomaly_count(RXA_NOT_SNAP), 20u);
    EXPECT_EQ(rx_anomaly_count(RXA_8023_LENGTH), 10u);
    EXPECT_EQ(rx_anomaly_count(RXA_POPUP), 10u);
}

// ARP in SNAP reaches the ARP table as Ethernet II ARP does; ARP of another
// form teaches neither the table nor the host list.
TEST_F(DecoderLan, ArpInEitherFramingTeachesTheTableAndOtherFormsNothing)
{
    rx(hexbytes(SNAP_ARP));
    rx(hexbytes(ARP));
    ArpEntry e;
    EXPECT_EQ(arp_lookup(0, ip4("192.168.1.21"), &e), 0);
    EXPECT_EQ(arp_lookup(0, ip4("192.168.1.22"), &e), 0);
    // The same request with a hardware length of 8: its addresses are elsewhere.
    Bytes8 odd = hexbytes(ARP);
    odd[14 + 4] = 8;
    odd[6 + 5] = odd[14 + 8 + 5] = 0x30;  // another sender MAC
    odd[14 + 14 + 3] = 0x30;              // and address
    rx(odd);
    EXPECT_NE(arp_lookup(0, ip4("192.168.1.48"), &e), 0);
    EXPECT_EQ(machost_find(odd.data() + 6, 0), nullptr);
    EXPECT_EQ(anomalies(), "ARP not of the Ethernet/IPv4 form: 1\n");
}

// A later fragment whose payload looks like a TCP header makes no connection.
TEST_F(DecoderLan, ALaterFragmentMakesNoConnection)
{
    Mac m = mac_n(43);
    Bytes8 seg = tcp(1, 2, 100, 0, TH_SYN);
    Bytes8 frag = ipv4("192.168.1.43", "192.168.1.44", 6, seg);
    frag[6] = 0x00;
    frag[7] = 0x64;  // offset 800 bytes
    rx(eth(OWN, m, 0x0800, frag));
    EXPECT_EQ(conn_find(ip4("192.168.1.43"), ip4("192.168.1.44"), 1, 2, 6), nullptr);
    EXPECT_EQ(conn_find(ip4("192.168.1.44"), ip4("192.168.1.43"), 2, 1, 6), nullptr);
    EXPECT_EQ(anomalies(), "IPv4 fragment after the first: 1\n");
}

TEST_F(DecoderLan, PopupPortIsLogged)
{
    Mac m = mac_n(41);
    rx(eth(OWN, m, 0x0800, ipv4("192.168.1.41", "192.168.1.5", 17, udp(1025, 1026, Bytes8(20, 'x')))));
    EXPECT_NE(log_text().find("Microsoft popup, allegedly from IP 192.168.1.41\n"), std::string::npos);
    // Both ends are local and the local port is the lower: opened by the remote end.
    Conn* c = conn_find(ip4("192.168.1.41"), ip4("192.168.1.5"), 1025, 1026, 5);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->flags.load() & (CN_OUTBOUND | CN_INBOUND), CN_INBOUND);
    EXPECT_TRUE(c->flags.load() & CN_BOTH_LOCAL);
}

// Every prefix of real frames, each in a block of exactly its size: whatever
// the length fields claim, nothing is read past the captured bytes (the
// sanitizer build checks), and every buffer goes back.
TEST_F(DecoderLan, EveryPrefixOfRealFramesIsSafe)
{
    const char* frames[] = {
        IP, ARP, SNAP_IP, SNAP_ARP, STP,
        // NetBIOS name response, DHCP request and DNS query from captures.
        "0800 27d7 f92b 0800 2783 08dc 0800 4500 005a 23cf 0000 8011 44f0 0a40 5e8d 0a40"
        "5ec7 0089 0089 0046 e87e 83e1 8500 0000 0001 0000 0000 2046 4145 4646 4346 4345"
        "4243 4143 4143 4143 4143 4143 4143 4143 4143 4143 4143 4100 0020 0001 0004 93e0"
        "0006 0000 0a40 5e8d",
        "0021 d814 ba20 5c51 4fad 364e 0800 4500 004d 568a 4000 4011 301f 8b85 d03e 8b85"
        "ccad 8f49 0035 0039 d646 b96f 0100 0001 0000 0000 0000 106c 3962 6a6b 6b68 6179"
        "6377 3666 3866 340a 736f 756e 6463 6c6f 7564 0363 6f6d 0000 0100 01",
    };
    for (const char* hex : frames) {
        Bytes8 f = hexbytes(hex);
        for (size_t n = 14; n <= f.size(); n++)
            rx(Bytes8(f.begin(), f.begin() + (long)n));
    }
}
}  // namespace

// Attacks as real tools make them, frame by frame: port scans, SYN floods
// from spoofed sources, ARP claims of a held address, MAC floods against the
// bounded host tables, ping sweeps, and frames behind VLAN tags.
#include "analysis/arp.h"
#include "analysis/arpwatch.h"
#include "analysis/synwatch.h"
#include "analysis/vlan.h"
#include "config/params.h"
#include "netdb/ageing.h"
#include "netdb/hostlimit.h"
#include "runtime/addrtext.h"

#include "lan.h"

#include <string>

namespace {
const Mac LM = mac_n(20);  // the local host under attack, 192.168.1.20

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

std::string dotted(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d);
}

Bytes8 arp_msg(uint16_t op, const Mac& sha, const char* spa, const Mac& tha, const char* tpa)
{
    Bytes8 v;
    put16(v, 1);
    put16(v, 0x0800);
    v.push_back(6);
    v.push_back(4);
    put16(v, op);
    v.insert(v.end(), sha.b, sha.b + 6);
    putip(v, ip4(spa));
    v.insert(v.end(), tha.b, tha.b + 6);
    putip(v, ip4(tpa));
    return v;
}

// The tags in front of a payload of the given type.
Bytes8 tags(std::initializer_list<std::pair<uint16_t, uint16_t>> tpid_vid, uint16_t inner, const Bytes8& payload)
{
    Bytes8 v;
    bool first = true;
    for (auto [tpid, vid] : tpid_vid) {
        if (!first)
            put16(v, tpid);
        first = false;
        put16(v, vid);
    }
    put16(v, inner);
    return cat(v, payload);
}

struct Attack : DecoderLan {
    void SetUp() override
    {
        DecoderLan::SetUp();
        params = Params{};
        synwatch_reset();
        arpwatch_reset();
        vlan_reset();
        arp_flush();
        machosts_refused = 0;
        iphosts_refused = 0;
        // The router has answered for its own address, as it does the
        // agent's request at start-up: the remote addresses it carries are not
        // taken for its own.
        for (int i = 0; i < 2; i++)
            rx(eth(OWN, ROUTER, 0x0806, arp_msg(2, ROUTER, "192.168.1.1", OWN, "192.168.1.5")));
        console.clear();
    }
    void TearDown() override
    {
        arp_flush();
        DecoderLan::TearDown();
        params = Params{};
    }

    // A bare SYN from src (behind mac) to dst:port.
    void syn(const Mac& mac, const std::string& src, const Mac& to, const std::string& dst, uint16_t port,
             uint16_t sport = 40000)
    {
        rx(eth(to, mac, 0x0800, ipv4(src.c_str(), dst.c_str(), 6, tcp(sport, port, 1000, 0, 0x02))));
    }
    size_t scans() const { return count_of(console, "ALERT: IP or port scan detected from "); }
};
}  // namespace

TEST_F(Attack, OpeningManyPortsOrHostsIsAScanNamingTheScannerOnce)
{
    struct Case {
        const char* what;
        const char* scanner;
        bool vertical;  // many ports of one host, else one port on many hosts
        int n;
        uint32_t gap;   // ticks between openings
        size_t alerts;
    } cases[] = {
        {"ports of a LAN host from inside", "192.168.1.30", true, 60, 0, 1},
        {"ports of a LAN host from outside", "10.99.0.5", true, 60, 0, 1},
        {"one port on many LAN hosts", "192.168.1.31", false, 60, 0, 1},
        {"fewer ports than the threshold", "192.168.1.32", true, 40, 0, 0},
        {"the same ports spread over minutes", "192.168.1.33", true, 60, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        console.clear();
        bool outside = c.scanner[0] == '1' && c.scanner[1] == '0';
        Mac from = outside ? ROUTER : mac_n(30);
        for (int i = 0; i < c.n; i++) {
            ticks.store(ticks.load() + c.gap);
            if (c.vertical) {
                syn(from, c.scanner, LM, "192.168.1.20", (uint16_t)(1 + i * 7));
            } else {
                syn(from, c.scanner, mac_n(100 + i), dotted(192, 168, 1, 100 + i), 22);
            }
        }
        EXPECT_EQ(scans(), c.alerts) << console;
        if (c.alerts) {
            EXPECT_TRUE(saw(std::string("IP or port scan detected from ") + c.scanner)) << console;
        }
        ticks.store(ticks.load() + 2000);  // past the window and the repeat suppression
    }
}

TEST_F(Attack, AScanGoingOnIsReportedAgainOnlyAfterAMinute)
{
    for (int i = 0; i < 400; i++)
        syn(mac_n(30), "192.168.1.30", LM, "192.168.1.20", (uint16_t)(100 + i));
    EXPECT_EQ(scans(), 1u);
    ticks.store(ticks.load() + 1100);
    for (int i = 0; i < 60; i++)
        syn(mac_n(30), "192.168.1.30", LM, "192.168.1.20", (uint16_t)(1000 + i));
    EXPECT_EQ(scans(), 2u) << console;
}

TEST_F(Attack, SynFloodFromSpoofedSourcesNamesItsTargetAndKeepsNoSource)
{
    for (int i = 0; i < 250; i++)
        syn(ROUTER, dotted(10, 200, (uint32_t)i / 200, (uint32_t)i % 200 + 1), LM, "192.168.1.20", 80,
            (uint16_t)(2000 + i));
    EXPECT_EQ(count_of(console, "ALERT: Apparent \"SYN\" flood detected from "), 1u) << console;
    EXPECT_TRUE(saw("Apparent \"SYN\" flood detected from many sources toward 192.168.1.20 port 80")) << console;
    EXPECT_EQ(scans(), 0u);
    IpHost* spoofed = iphost_find(0, ip4("10.200.0.7"));
    ASSERT_NE(spoofed, nullptr);
    EXPECT_TRUE(spoofed->flags.load() & IH_UNCONFIRMED);

    // A source that completes its handshake is a real computer and stays.
    const char* real = "10.55.0.9";
    rx(eth(LM, ROUTER, 0x0800, ipv4(real, "192.168.1.20", 6, tcp(3000, 80, 500, 0, 0x02))));
    rx(eth(ROUTER, LM, 0x0800, ipv4("192.168.1.20", real, 6, tcp(80, 3000, 9000, 501, 0x12))));
    rx(eth(LM, ROUTER, 0x0800, ipv4(real, "192.168.1.20", 6, tcp(3000, 80, 501, 9001, 0x10))));
    IpHost* confirmed = iphost_find(0, ip4(real));
    ASSERT_NE(confirmed, nullptr);
    EXPECT_FALSE(confirmed->flags.load() & IH_UNCONFIRMED);

    // The half-open connections age out, and their sources with them, long
    // before an idle host would.
    ticks.store(ticks.load() + 600);
    conns_age();
    iphosts_age();
    EXPECT_EQ(iphost_find(0, ip4("10.200.0.7")), nullptr);
    EXPECT_EQ(iphost_find(0, ip4("10.200.1.50")), nullptr);
    EXPECT_NE(iphost_find(0, ip4(real)), nullptr);
}

TEST_F(Attack, CompletedConnectionsToABusyServerAreNoFlood)
{
    for (int i = 0; i < 250; i++) {
        std::string c = dotted(192, 168, 1, 100 + (uint32_t)i % 50);
        Mac m = mac_n(100 + i % 50);
        uint16_t sp = (uint16_t)(5000 + i);
        rx(eth(LM, m, 0x0800, ipv4(c.c_str(), "192.168.1.20", 6, tcp(sp, 80, 100, 0, 0x02))));
        rx(eth(m, LM, 0x0800, ipv4("192.168.1.20", c.c_str(), 6, tcp(80, sp, 7000, 101, 0x12))));
        rx(eth(LM, m, 0x0800, ipv4(c.c_str(), "192.168.1.20", 6, tcp(sp, 80, 101, 7001, 0x10))));
    }
    EXPECT_FALSE(saw("flood detected")) << console;
    EXPECT_EQ(scans(), 0u);
}

TEST_F(Attack, PingsOfOneRemoteAddressByLocalComputersAreNoSweep)
{
    // Two LAN computers each ping 8.8.8.8 ten times and get their replies.
    for (int round = 0; round < 10; round++) {
        for (int n : {30, 31}) {
            std::string local = dotted(192, 168, 1, (uint32_t)n);
            rx(eth(ROUTER, mac_n(n), 0x0800, ipv4(local.c_str(), "8.8.8.8", 1, icmp(8, (uint16_t)round))));
            rx(eth(mac_n(n), ROUTER, 0x0800, ipv4("8.8.8.8", local.c_str(), 1, icmp(0, (uint16_t)round))));
        }
    }
    EXPECT_EQ(scans(), 0u) << console;
    // A remote host pinging three local hosts still is a sweep.
    for (int n : {20, 21, 22})
        rx(eth(mac_n(n), ROUTER, 0x0800, ipv4("10.99.0.5", dotted(192, 168, 1, (uint32_t)n).c_str(), 1, icmp(8))));
    EXPECT_TRUE(saw("IP or port scan detected from 10.99.0.5")) << console;
}

TEST_F(Attack, ArpClaimOfAnAnsweringHoldersAddressNamesBothMacs)
{
    const Mac attacker = mac_n(66);
    struct Case {
        const char* what;
        const Mac* first;
        const Mac* second;
    } cases[] = {
        {"the router first, then the spoofer", &ROUTER, &attacker},
        {"the spoofer first, then the router", &attacker, &ROUTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arp_flush();
        arpwatch_reset();
        tables_clear();
        console.clear();
        rx(eth(OWN, *c.first, 0x0806, arp_msg(2, *c.first, "192.168.1.1", OWN, "192.168.1.5")));
        rx(eth(OWN, *c.second, 0x0806, arp_msg(2, *c.second, "192.168.1.1", OWN, "192.168.1.5")));
        std::string want = "IP address 192.168.1.1 claimed in ARP by MAC " + std::string(mac_text(c.second->b, MacForm::Colons).s) + " while MAC " +
                           std::string(mac_text(c.first->b, MacForm::Colons).s) + " holds it";
        EXPECT_EQ(count_of(console, "ALERT: " + want), 1u) << console;
        MacHost* a = machost_find(c.first->b, 0);
        MacHost* b = machost_find(c.second->b, 0);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(a->flags.load() & MH_DUPADDR);
        EXPECT_TRUE(b->flags.load() & MH_DUPADDR);
        // The spoofer repeats itself every few seconds: one alert, not one each.
        for (int i = 0; i < 5; i++) {
            ticks.store(ticks.load() + 36);
            rx(eth(OWN, *c.second, 0x0806, arp_msg(2, *c.second, "192.168.1.1", OWN, "192.168.1.5")));
        }
        EXPECT_EQ(count_of(console, "ALERT: IP address 192.168.1.1 claimed"), 1u) << console;
    }
}

TEST_F(Attack, AnAddressTakenOverFromAHostLongSilentIsNoClaim)
{
    rx(eth(OWN, mac_n(40), 0x0806, arp_msg(2, mac_n(40), "192.168.1.40", OWN, "192.168.1.5")));
    ticks.store(ticks.load() + 1200);  // silent for over a minute
    rx(eth(OWN, mac_n(41), 0x0806, arp_msg(2, mac_n(41), "192.168.1.40", OWN, "192.168.1.5")));
    EXPECT_FALSE(saw("claimed in ARP")) << console;
}

TEST_F(Attack, MacFloodIsOneAlertAndTheTableStaysAtItsLimitOldestGoingFirst)
{
    params.max_mac_hosts = 32;
    params.mac_flood = 10;
    // A real computer, quiet since before the flood.
    for (int i = 0; i < 2; i++)
        rx(eth(OWN, mac_n(50), 0x0800, ipv4("192.168.1.50", "192.168.1.5", 17, udp(4000, 4001, Bytes8(8, 0)))));
    for (int i = 0; i < 40; i++) {
        ticks.store(ticks.load() + 1);
        Mac m = {{0x02, 0x33, 0x00, 0x00, (uint8_t)(i >> 8), (uint8_t)i}};
        rx(eth(OWN, m, 0x0800, ipv4(dotted(192, 168, 1, 100 + (uint32_t)i).c_str(), "192.168.1.5", 17,
                                    udp(4000, 4001, Bytes8(8, 0)))));
    }
    EXPECT_EQ(lanstate[0].hosts.load(), 32);
    EXPECT_GT(machosts_refused.load(), 0u);
    EXPECT_EQ(count_of(console, "ALERT: MAC flood on network ndis_0: 10 new MAC addresses within 10 seconds"), 1u)
        << console;
    EXPECT_LT(count_of(console, "A new computer has appeared"), 10u);

    // The housekeeping makes room: the longest idle go, down to 7/8 of the limit.
    hosts_trim();
    EXPECT_EQ(lanstate[0].hosts.load(), 28);
    EXPECT_NE(machost_find(ROUTER.b, 0), nullptr);  // the oldest, but the router
    EXPECT_NE(machost_find(mac_n(50).b, 0), nullptr);  // idle longer, but seen more than once
    for (int i = 0; i < 30; i++) {
        Mac m = {{0x02, 0x33, 0x00, 0x00, (uint8_t)(i >> 8), (uint8_t)i}};
        EXPECT_EQ(machost_find(m.b, 0) != nullptr, i >= 4) << i;
    }
}

TEST_F(Attack, IpHostTableStaysBoundedUnconfirmedSourcesGoingFirst)
{
    params.max_ip_hosts = 64;
    params.flood_syns = 1000000;
    // Real remote servers the LAN talks with.
    for (int i = 0; i < 8; i++) {
        std::string r = dotted(93, 184, 0, 1 + (uint32_t)i);
        rx(eth(ROUTER, LM, 0x0800, ipv4("192.168.1.20", r.c_str(), 17, udp(5000, 53))));
        rx(eth(LM, ROUTER, 0x0800, ipv4(r.c_str(), "192.168.1.20", 17, udp(53, 5000))));
    }
    for (int i = 0; i < 200; i++)
        syn(ROUTER, dotted(10, 200, 0, 1 + (uint32_t)i), LM, "192.168.1.20", 80, (uint16_t)(2000 + i));
    EXPECT_EQ(iphost_count.load(), 64);
    EXPECT_GT(iphosts_refused.load(), 0u);
    hosts_trim();
    EXPECT_EQ(iphost_count.load(), 56);
    for (int i = 0; i < 8; i++)
        EXPECT_NE(iphost_find(0, ip4(dotted(93, 184, 0, 1 + (uint32_t)i).c_str())), nullptr) << i;
    EXPECT_NE(iphost_find(0, ip4("192.168.1.20")), nullptr);
}

TEST_F(Attack, FramesBehindVlanTagsAreDecodedAndCountedUnderTheirVlan)
{
    uint32_t ip0 = nets[0].rx_ip, arp0 = nets[0].rx_arp;
    Bytes8 dgram = ipv4("192.168.1.30", "192.168.1.5", 17, udp(4000, 4001, Bytes8(4, 1)));
    rx(eth(OWN, mac_n(30), ETHERTYPE_VLAN, tags({{ETHERTYPE_VLAN, 10}}, 0x0800, dgram)));
    rx(eth(OWN, mac_n(31), ETHERTYPE_QINQ,
           tags({{ETHERTYPE_QINQ, 100}, {ETHERTYPE_VLAN, 10}}, 0x0800,
                ipv4("192.168.1.31", "192.168.1.5", 17, udp(4000, 4001, Bytes8(4, 1))))));
    rx(eth(OWN, mac_n(32), ETHERTYPE_VLAN,
           tags({{ETHERTYPE_VLAN, 10}}, 0x0806, arp_msg(1, mac_n(32), "192.168.1.32", Mac{}, "192.168.1.5"))));
    EXPECT_EQ(nets[0].rx_ip, ip0 + 2);
    EXPECT_EQ(nets[0].rx_arp, arp0 + 1);
    EXPECT_EQ(nets[0].rx_unknown, 0u);
    EXPECT_NE(conn_find(ip4("192.168.1.30"), ip4("192.168.1.5"), 4000, 4001, KIND_UDP), nullptr);
    EXPECT_NE(conn_find(ip4("192.168.1.31"), ip4("192.168.1.5"), 4000, 4001, KIND_UDP), nullptr);
    EXPECT_NE(machost_find(mac_n(32).b, 0), nullptr);  // the tagged ARP's sender is learned
    EXPECT_EQ(vlan_frames(0, 10), 2u);
    EXPECT_EQ(vlan_frames(0, 100), 1u);
    ArpEntry e;
    EXPECT_EQ(arp_lookup(0, ip4("192.168.1.32"), &e), RC_NOTFOUND);  // the ARP table serves untagged frames

    // A tag cut short, and three stacked tags, are refused and counted.
    uint32_t total = nets[0].rx_total;
    rx(Bytes8{0x02, 0, 0, 0, 0, 5, 0x02, 0x10, 0, 0, 0, 30, 0x81, 0x00, 0x00});
    rx(eth(OWN, mac_n(33), ETHERTYPE_QINQ,
           tags({{ETHERTYPE_QINQ, 1}, {ETHERTYPE_QINQ, 2}, {ETHERTYPE_VLAN, 3}}, 0x0800, dgram)));
    EXPECT_EQ(nets[0].rx_total, total + 2);
    EXPECT_EQ(vlan_refused(0), 2u);
    EXPECT_EQ(nets[0].rx_ip, ip0 + 2);
}

// The senders of IPv6 frames: a computer seen only over IPv6 becomes a host
// with the addresses it uses, a dual-stack host keeps its IPv4 address (and is
// no longer idle), and a neighbour advertisement teaches its target only when
// it came from the link.
#include "lan.h"

#include "netdb/netdb_cmds.h"
#include "netif/wire.h"
#include "runtime/addrtext.h"

#include <arpa/inet.h>

namespace {
const Mac PC6 = {{0x02, 0x00, 0x00, 0x00, 0x06, 0x01}};
const Mac DUAL = {{0x02, 0x00, 0x00, 0x00, 0x06, 0x02}};

std::vector<std::string> addrs_of(const Mac& m)
{
    std::vector<std::string> out;
    MacHost* h = machost_find(m.b, 0);
    if (!h)
        return out;
    uint8_t six[HOST_IP6_MAX][16];
    int n = ip6_copy(&h->ip6, six);
    for (int i = 0; i < n; i++)
        out.push_back(ip6_text(six[i]).s);
    return out;
}

using Addrs = std::vector<std::string>;

TEST_F(DecoderLan, ComputerSeenOnlyOverIpv6IsAHostWithItsAddresses)
{
    rx(eth(ROUTER, PC6, ETHERTYPE_IPV6, ipv6("2001:db8:1::10", "2001:db8:2::1", IPPROTO_TCP_, tcp(40000, 80, 1, 0, TH_SYN))));
    rx(eth(ROUTER, PC6, ETHERTYPE_IPV6, ipv6("fe80::10", "fe80::1", IPPROTO_UDP_, udp(546, 547))));
    // Its own solicitation from the unspecified address, and multicast to it: no address of its.
    rx(eth(ROUTER, PC6, ETHERTYPE_IPV6, ipv6("::", "ff02::1:ff00:10", IPPROTO_ICMPV6_, icmp(ND_NEIGHBOR_SOLICIT), 255)));
    EXPECT_EQ(nets[0].rx_ip6, 3u);
    EXPECT_EQ(addrs_of(PC6), (Addrs{"2001:db8:1::10", "fe80::10"}));
    MacHost* h = machost_find(PC6.b, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->firstkind & 0xFF, (uint32_t)KIND_TCP);
    EXPECT_TRUE(saw("02 00 00 00 06 01")) << console;  // the new-computer alert names it

    cmd_nodes(nullptr, "");
    console += OutputCapture::console();
    EXPECT_TRUE(saw("Ethernet: 02:00:00:00:06:01 IP: 0.0.0.0 via TCP IPv6: 2001:db8:1::10 fe80::10")) << console;
}

TEST_F(DecoderLan, DualStackHostKeepsItsIpv4Address)
{
    // One IPv4 frame: nothing has confirmed the address yet, so any other the host used would replace it.
    rx(eth(OWN, DUAL, ETHERTYPE_IP, ipv4("192.168.1.30", "192.168.1.5", IPPROTO_ICMP_, icmp(8))));
    MacHost* h = machost_find(DUAL.b, 0);
    ASSERT_NE(h, nullptr);
    h->flags.fetch_or(MH_IDLE);
    rx(eth(ROUTER, DUAL, ETHERTYPE_IPV6, ipv6("fe80::30", "fe80::1", IPPROTO_ICMPV6_, icmp(128))));
    EXPECT_FALSE(h->flags.load() & MH_IDLE);  // it is seen again
    IpHost* ih = h->iphost.load();
    ASSERT_NE(ih, nullptr);
    EXPECT_EQ(ih->addr, ip4("192.168.1.30"));
    EXPECT_EQ(addrs_of(DUAL), (Addrs{"fe80::30"}));
}

TEST_F(DecoderLan, AdvertisementTeachesItsTargetOnlyFromTheLink)
{
    rx(eth(ROUTER, PC6, ETHERTYPE_IPV6, ipv6("fe80::10", "fe80::1", IPPROTO_ICMPV6_, advert("2001:db8:1::99"), 64)));
    EXPECT_EQ(addrs_of(PC6), (Addrs{"fe80::10"}));
    rx(eth(ROUTER, PC6, ETHERTYPE_IPV6, ipv6("fe80::10", "fe80::1", IPPROTO_ICMPV6_, advert("2001:db8:1::99"), 255)));
    EXPECT_EQ(addrs_of(PC6), (Addrs{"fe80::10", "2001:db8:1::99"}));
    // An advertisement cut before the end of its target teaches nothing more.
    Bytes8 cut = advert("2001:db8:1::77");
    cut.resize(20);
    rx(eth(ROUTER, PC6, ETHERTYPE_IPV6, ipv6("fe80::10", "fe80::1", IPPROTO_ICMPV6_, cut, 255)));
    EXPECT_EQ(addrs_of(PC6).size(), 2u);
}

TEST_F(DecoderLan, AddressListIsBoundedAndGivesUpTheLeastRecentlySeen)
{
    const char* a[] = {"2001:db8::1", "2001:db8::2", "2001:db8::3", "2001:db8::4"};
    for (const char* s : a) {
        ticks.store(ticks.load() + 10);
        rx(eth(ROUTER, PC6, ETHERTYPE_IPV6, ipv6(s, "2001:db8:2::1", IPPROTO_UDP_, udp(5000, 5000))));
    }
    ticks.store(ticks.load() + 10);
    rx(eth(ROUTER, PC6, ETHERTYPE_IPV6, ipv6("2001:db8::1", "2001:db8:2::1", IPPROTO_UDP_, udp(5000, 5000))));
    ticks.store(ticks.load() + 10);
    rx(eth(ROUTER, PC6, ETHERTYPE_IPV6, ipv6("2001:db8::5", "2001:db8:2::1", IPPROTO_UDP_, udp(5000, 5000))));
    // ::2 was seen least recently; ::1 was seen again before ::5 came.
    EXPECT_EQ(addrs_of(PC6), (Addrs{"2001:db8::1", "2001:db8::5", "2001:db8::3", "2001:db8::4"}));
}

TEST_F(DecoderLan, MalformedIpv6TeachesNoAddress)
{
    Bytes8 f = eth(ROUTER, PC6, ETHERTYPE_IPV6, ipv6("2001:db8::1", "2001:db8:2::1", IPPROTO_UDP_, udp(5000, 5000)));
    f[14 + 5] = 200;  // payload length past the frame
    rx(f);
    EXPECT_EQ(rx_anomaly_count(RXA_IP6_TRUNCATED), 1u);
    EXPECT_EQ(machost_find(PC6.b, 0), nullptr);
}
}  // namespace

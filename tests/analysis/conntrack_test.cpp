// Connection tracking: TCP states, one record for both directions, round-trip
// samples and forged resets, ping sweeps, and the address state machine of
// the MAC hosts.
#include "analysis/decode.h"
#include "analysis/track.h"
#include "lan.h"

namespace {
const char* L = "192.168.1.20";  // a local computer
const char* R = "8.8.4.4";       // a server beyond the router
const Mac LM = mac_n(20);

Bytes8 from_local(uint8_t flags, uint32_t seq, uint32_t ack, const Bytes8& data = {})
{
    return eth(ROUTER, LM, 0x0800, ipv4(L, R, 6, tcp(1025, 80, seq, ack, flags, data)));
}
Bytes8 from_remote(uint8_t flags, uint32_t seq, uint32_t ack, const Bytes8& data = {}, uint8_t ttl = 50)
{
    return eth(LM, ROUTER, 0x0800, ipv4(R, L, 6, tcp(80, 1025, seq, ack, flags, data), ttl));
}

Conn* the_conn() { return conn_find(ip4(L), ip4(R), 1025, 80, 6); }

TEST_F(DecoderLan, HandshakeDataAndCloseMoveTheTcpStates)
{
    struct Step {
        bool local;
        uint8_t flags;
        int state;
    } steps[] = {
        {true, TH_SYN, TCPS_SYN_SENT},
        {false, TH_SYN | TH_ACK, TCPS_SYN_RECD},
        {true, TH_ACK, TCPS_ESTABLISHED},
        {true, TH_ACK | TH_PSH, TCPS_ESTABLISHED},   // data
        {false, TH_ACK, TCPS_ESTABLISHED},
        {false, TH_RST | TH_ACK, TCPS_ESTABLISHED},  // RST+ACK changes nothing
        {true, TH_FIN | TH_ACK, TCPS_CLOSE_WAIT},
        {false, TH_FIN, TCPS_CLOSING},
        {true, TH_FIN, TCPS_LAST_ACK},
        {false, TH_ACK, TCPS_CLOSED},
    };
    uint32_t lseq = 1000, rseq = 5000;
    for (const Step& s : steps) {
        Bytes8 data = (s.flags & TH_PSH) ? Bytes8(100, 'a') : Bytes8();
        if (s.local)
            rx(from_local(s.flags, lseq, rseq, data));
        else
            rx(from_remote(s.flags, rseq, lseq, data));
        Conn* c = the_conn();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->state.load(), s.state) << "flags " << (int)s.flags;
        if (s.local)
            lseq += (uint32_t)data.size() + ((s.flags & (TH_SYN | TH_FIN)) ? 1 : 0);
        else
            rseq += (s.flags & (TH_SYN | TH_FIN)) ? 1 : 0;
    }
    Conn* c = the_conn();
    EXPECT_EQ(c->flags.load() & (CN_OUTBOUND | CN_INBOUND), CN_OUTBOUND);
    EXPECT_EQ(c->lfins, 2u);
    EXPECT_EQ(c->rfins, 1u);
    EXPECT_EQ(c->local.pkts, 5u);
    EXPECT_EQ(c->remote.pkts, 5u);
    EXPECT_EQ(c->local.nextseq, 1000u + 1 + 100 + 1);  // a FIN does not advance it
    EXPECT_EQ(c->hops, 50u);
    // The remote end offers a service; the router was seen sending for it.
    IpHost* ri = c->remote.iphost.load();
    ASSERT_NE(ri, nullptr);
    EXPECT_TRUE(ri->flags.load() & IH_SERVICE);
    MacHost* rm = machost_find(ROUTER.b, 0);
    ASSERT_NE(rm, nullptr);
    EXPECT_TRUE(rm->flags.load() & MH_MULTIADDR);
    EXPECT_EQ(c->remote.machost.load(), nullptr);
    EXPECT_EQ(c->local.machost.load(), machost_find(LM.b, 0));
}

TEST_F(DecoderLan, BareResetSetsResetUnlessKilled)
{
    rx(from_local(TH_SYN, 1, 0));
    rx(from_remote(TH_RST, 0, 0));
    EXPECT_EQ(the_conn()->state.load(), TCPS_RESET);
    EXPECT_EQ(the_conn()->rresets, 1u);
    the_conn()->state.store(TCPS_KILLED);
    rx(from_local(TH_RST | TH_FIN, 2, 0));
    EXPECT_EQ(the_conn()->state.load(), TCPS_KILLED);
    EXPECT_EQ(the_conn()->lresets, 1u);
}

TEST_F(DecoderLan, BothDirectionsOfUdpAreOneConnection)
{
    // The reply first: the record's local end is still the local computer.
    rx(eth(LM, ROUTER, 0x0800, ipv4("10.0.0.1", "192.168.1.10", 17, udp(53, 1025, Bytes8(40, 1)))));
    rx(eth(ROUTER, LM, 0x0800, ipv4("192.168.1.10", "10.0.0.1", 17, udp(1025, 53, Bytes8(20, 1)))));
    Conn* c = conn_find(ip4("192.168.1.10"), ip4("10.0.0.1"), 1025, 53, 5);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(conn_find(ip4("10.0.0.1"), ip4("192.168.1.10"), 53, 1025, 5), nullptr);
    EXPECT_EQ(c->remote.pkts, 1u);
    EXPECT_EQ(c->local.pkts, 1u);
    EXPECT_EQ(c->remote.bytes, 20u + 8 + 40);
    EXPECT_EQ(lanstate[0].conns.load(), 1);
    // The local port is the higher.
    EXPECT_EQ(c->flags.load() & (CN_OUTBOUND | CN_INBOUND), CN_OUTBOUND);
}

TEST_F(DecoderLan, RoundTripSampleAndForgedReset)
{
    rx(from_local(TH_SYN, 100, 0));
    rx(from_remote(TH_SYN | TH_ACK, 900, 101));
    rx(from_local(TH_ACK, 101, 901));  // awaits 101
    Conn* c = the_conn();
    EXPECT_EQ(c->rttseq, 101u);
    rx(from_remote(TH_ACK, 901, 101));
    EXPECT_EQ(c->rttseq, 0u);
    // A long measured round trip: a reset that acknowledges the data at once
    // cannot have come from the far end.
    c->rtt = 10000000;
    rx(from_local(TH_ACK | TH_PSH, 101, 901, Bytes8(10, 'q')));
    EXPECT_EQ(c->rttseq, 101u);
    EXPECT_FALSE(saw("Suspicious RESET packet from remote"));
    rx(from_remote(TH_RST, 901, 111));
    EXPECT_TRUE(c->flags.load() & CN_FORGERY);
    EXPECT_TRUE(saw("Suspicious RESET packet from remote;\nremote: 8.8.4.4:80\nlocal: 192.168.1.20:1025")) << console;
}

TEST_F(DecoderLan, RoundTripsAreTimedByTheCaptureStamps)
{
    const int64_t t0 = 1767225600000000;
    capture_usec = t0;
    rx(from_local(TH_SYN, 100, 0));
    rx(from_remote(TH_SYN | TH_ACK, 900, 101));
    rx(from_local(TH_ACK, 101, 901));
    Conn* c = the_conn();
    capture_usec = t0 + 1500;
    rx(from_remote(TH_ACK, 901, 101));
    EXPECT_EQ(c->rtt, 1500u);
    // Answers stamped before their segment (the wall clock set back 2 s) or
    // a minute after it are no round trips.
    const struct {
        int64_t answer_after;
        uint32_t rtt;
    } steps[] = {{-2000000, 1500}, {61000000, 1500}, {1502, 1501}};
    uint32_t seq = 101;
    int64_t t = t0 + 10000;
    for (const auto& s : steps) {
        capture_usec = t;
        rx(from_local(TH_ACK | TH_PSH, seq, 901, Bytes8(10, 'q')));
        ASSERT_EQ(c->rttseq, seq);
        seq += 10;
        capture_usec = t + s.answer_after;
        rx(from_remote(TH_ACK, 901, seq));
        EXPECT_EQ(c->rtt, s.rtt) << "answer after " << s.answer_after << " us";
        t += 100000000;
    }
    // Nor is a reset stamped before the data it acknowledges an answer too
    // quick to have come from the far end.
    c->rtt = 10000000;
    capture_usec = t;
    rx(from_local(TH_ACK | TH_PSH, seq, 901, Bytes8(10, 'q')));
    capture_usec = t - 2000000;
    rx(from_remote(TH_RST, 901, seq + 10));
    EXPECT_FALSE(c->flags.load() & CN_FORGERY);
    EXPECT_FALSE(saw("Suspicious RESET"));
}

TEST_F(DecoderLan, ResetAfterUnmeasuredRoundTripIsNotForgery)
{
    rx(from_local(TH_SYN, 100, 0));
    rx(from_remote(TH_SYN | TH_ACK, 900, 101));
    rx(from_local(TH_ACK, 101, 901));
    rx(from_remote(TH_RST, 901, 101));
    EXPECT_FALSE(the_conn()->flags.load() & CN_FORGERY);
    EXPECT_FALSE(saw("Suspicious RESET"));
}

TEST_F(DecoderLan, PingSweepFromRemoteHostRaisesScan)
{
    const Mac sweeper = mac_n(99);
    rx(eth(LM, sweeper, 0x0800, ipv4("10.99.0.5", "192.168.1.20", 1, icmp(8, 1))));
    EXPECT_FALSE(saw("IP or port scan detected"));
    rx(eth(LM, sweeper, 0x0800, ipv4("10.99.0.5", "192.168.1.20", 1, icmp(8, 2))));
    EXPECT_FALSE(saw("IP or port scan detected"));  // one target pinged twice is no sweep
    rx(eth(mac_n(21), sweeper, 0x0800, ipv4("10.99.0.5", "192.168.1.21", 1, icmp(8, 3))));
    EXPECT_TRUE(saw("IP or port scan detected from 10.99.0.5")) << console;
    IpHost* s = iphost_find(0, ip4("10.99.0.5"));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->image, "msworm.gif");
    EXPECT_EQ(s->icmpcount.load(), 3u);
    Conn* c = conn_find(ip4("192.168.1.21"), ip4("10.99.0.5"), 0, 8, 7);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->flags.load() & CN_INBOUND);
    EXPECT_EQ(c->remote.lasticmp[0], 8);
}

TEST_F(DecoderLan, LocalPingsAreNoSweep)
{
    rx(eth(mac_n(20), mac_n(30), 0x0800, ipv4("192.168.1.30", "192.168.1.20", 1, icmp(8, 1))));
    rx(eth(mac_n(21), mac_n(30), 0x0800, ipv4("192.168.1.30", "192.168.1.21", 1, icmp(8, 2))));
    EXPECT_FALSE(saw("IP or port scan detected"));
}

// Frames of protocol 47 from one MAC address with the given source.
Bytes8 gre_from(const Mac& m, const char* src)
{
    return eth(OWN, m, 0x0800, ipv4(src, "192.168.1.5", 47, Bytes8(8, 0)));
}

TEST_F(DecoderLan, SecondAddressThenSwapThenThird)
{
    const Mac m = mac_n(50);
    rx(gre_from(m, "192.168.1.50"));
    MacHost* h = machost_find(m.b, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->curcount, 0u);  // the creating frame does not count
    rx(gre_from(m, "192.168.1.50"));
    EXPECT_EQ(h->curcount, 1u);
    rx(gre_from(m, "192.168.1.77"));
    EXPECT_EQ(h->iphost.load()->addr, ip4("192.168.1.50"));
    EXPECT_EQ(h->altaddr, ip4("192.168.1.77"));
    EXPECT_TRUE(h->flags.load() & MH_LOCAL2ND);
    rx(gre_from(m, "192.168.1.77"));
    EXPECT_EQ(h->altcount, 2u);
    rx(gre_from(m, "192.168.1.77"));  // altcount 2 > curcount 1: swapped
    EXPECT_EQ(h->iphost.load()->addr, ip4("192.168.1.77"));
    EXPECT_EQ(h->iphost.load()->owner.load(), h);
    EXPECT_EQ(h->altaddr, ip4("192.168.1.50"));
    EXPECT_EQ(h->curcount, 2u);
    EXPECT_EQ(h->altcount, 1u);
    EXPECT_FALSE(h->flags.load() & MH_MULTIADDR);
    rx(gre_from(m, "10.1.2.3"));  // a third address
    EXPECT_TRUE(h->flags.load() & MH_MULTIADDR);
    EXPECT_EQ(h->thirdcount, 1u);
    EXPECT_EQ(h->iphost.load()->addr, ip4("192.168.1.77"));
}

TEST_F(DecoderLan, UnconfirmedAddressIsReplacedNotKeptAsSecond)
{
    const Mac m = mac_n(51);
    rx(gre_from(m, "192.168.1.60"));
    rx(gre_from(m, "192.168.1.61"));
    MacHost* h = machost_find(m.b, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->iphost.load()->addr, ip4("192.168.1.61"));
    EXPECT_EQ(h->iphost.load()->owner.load(), h);
    EXPECT_EQ(h->altaddr, 0u);
    EXPECT_FALSE(h->flags.load() & MH_LOCAL2ND);
}

TEST_F(DecoderLan, BroadcastAndMulticastDestinationsAreNamed)
{
    rx(eth(BCAST, mac_n(52), 0x0800, ipv4("192.168.1.52", "255.255.255.255", 17, udp(5000, 5001))));
    IpHost* b = iphost_find(0, ip4("255.255.255.255"));
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->name, "Broadcast");
    EXPECT_TRUE(b->flags.load() & IH_BCAST);
    // A group address seen on a connection of the host.
    Conn* c = conn_find(ip4("192.168.1.52"), ip4("255.255.255.255"), 5000, 5001, 5);
    ASSERT_NE(c, nullptr);
    Mac mc = {{0x01, 0x00, 0x5e, 0x00, 0x00, 0xfb}};
    IpHost* g = tv_ipupdate(ip4("224.0.0.251"), c, mc.b);
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->name, "Multicast");
    EXPECT_TRUE(g->flags.load() & IH_MCAST);
    EXPECT_EQ(g->owner.load(), nullptr);
}

TEST_F(DecoderLan, DatagramsWithTheSameAddressAtBothEndsAreCounted)
{
    const Mac m = mac_n(62);
    rx(gre_from(m, "192.168.1.62"));
    struct {
        const char* what;
        uint8_t proto;
        Bytes8 l4;
        int kind;
    } t[] = {
        {"UDP", 17, udp(5000, 5000), KIND_UDP},
        {"TCP", 6, tcp(5001, 5001, 1, 0, TH_SYN), KIND_TCP},
        {"ICMP", 1, icmp(8), KIND_ICMP},
    };
    for (auto& c : t) {
        rx_anomalies_clear();
        console.clear();
        rx(eth(OWN, m, 0x0800, ipv4("192.168.1.62", "192.168.1.62", c.proto, c.l4)));
        EXPECT_EQ(anomalies(), "datagram from a remote end without its IP host: 1\n") << c.what;
        EXPECT_FALSE(saw("trap at")) << c.what << ": " << console;
        // Tracked as before, the remote end now with its IP host.
        Conn* conn = nullptr;
        for (int b = 0; b < conn_buckets && !conn; b++) {
            for (Conn* k = conn_table[b].load(); k && !conn; k = k->next.load()) {
                if (k->kind == c.kind && k->local.addr == ip4("192.168.1.62") && k->remote.addr == k->local.addr)
                    conn = k;
            }
        }
        ASSERT_NE(conn, nullptr) << c.what;
        EXPECT_EQ(conn->remote.iphost.load(), iphost_find(0, ip4("192.168.1.62"))) << c.what;
    }
}

TEST_F(DecoderLan, BroadcastsToAnUnseenUnicastMacAreCounted)
{
    const Mac m = mac_n(63);
    rx(gre_from(m, "192.168.1.63"));
    struct {
        const char* what;
        const char* dst;
        uint8_t proto;
        Bytes8 l4;
        bool host_made;  // UDP makes the host as it would for a broadcast sender
    } t[] = {
        {"UDP to 255.255.255.255", "255.255.255.255", 17, udp(5000, 5001), true},
        {"ICMP to the network address", "192.168.1.0", 1, icmp(8), false},
        {"TCP to 255.255.255.255", "255.255.255.255", 6, tcp(5002, 5003, 1, 0, TH_SYN), false},
    };
    int n = 64;
    for (auto& c : t) {
        Mac u = mac_n(n++);
        iphost_delete(iphost_find(0, ip4(c.dst)), iphost_bucket(ip4(c.dst)));
        rx_anomalies_clear();
        console.clear();
        rx(eth(u, m, 0x0800, ipv4("192.168.1.63", c.dst, c.proto, c.l4)));
        EXPECT_EQ(anomalies(), "address first seen behind an unseen unicast MAC: 1\n") << c.what;
        EXPECT_EQ(machost_find(u.b, 0) != nullptr, c.host_made) << c.what;
        EXPECT_FALSE(saw("trap at")) << c.what << ": " << console;
    }
}

TEST_F(DecoderLan, AHostWhoseIpHostWentIsCountedAndGetsItBack)
{
    const Mac m = mac_n(66);
    rx(gre_from(m, "192.168.1.66"));
    rx(gre_from(m, "192.168.1.66"));
    rx(gre_from(m, "192.168.1.67"));  // a second address: the first is no longer a guess
    MacHost* h = machost_find(m.b, 0);
    ASSERT_NE(h, nullptr);
    IpHost* ih = h->iphost.load();
    iphost_delete(ih, iphost_bucket(ih->addr));
    ASSERT_EQ(h->iphost.load(), nullptr);
    rx_anomalies_clear();
    console.clear();
    rx(eth(OWN, m, 0x0800, ipv4("192.168.1.66", "192.168.1.5", 17, udp(4000, 4001))));
    EXPECT_EQ(anomalies(), "frame from a MAC host without its IP host: 1\n");
    ASSERT_NE(h->iphost.load(), nullptr);
    EXPECT_EQ(h->iphost.load()->addr, ip4("192.168.1.66"));
    EXPECT_FALSE(saw("trap at")) << console;
}

TEST_F(DecoderLan, ANewConnectionFromTheBusierSecondAddressIsCounted)
{
    const Mac x = mac_n(72), y = mac_n(73);
    rx(gre_from(y, "192.168.1.81"));  // the second address's IP host is another's
    rx(gre_from(x, "192.168.1.80"));
    rx(gre_from(x, "192.168.1.80"));
    rx_anomalies_clear();
    console.clear();
    rx(eth(OWN, x, 0x0800, ipv4("192.168.1.81", "192.168.1.5", 17, udp(4000, 4001))));
    rx(eth(OWN, x, 0x0800, ipv4("192.168.1.81", "192.168.1.5", 17, udp(4002, 4003))));
    EXPECT_EQ(anomalies(), "connection from a host's busier second address: 1\n");
    MacHost* h = machost_find(x.b, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->iphost.load()->addr, ip4("192.168.1.81"));
    EXPECT_EQ(h->altaddr, ip4("192.168.1.80"));
    EXPECT_FALSE(saw("trap at")) << console;
}
}  // namespace

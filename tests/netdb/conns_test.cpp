#include "fixture.h"

#include "netdb/ageing.h"
#include "netdb/kinds.h"

#include <set>

TEST_F(NetDb, BothDirectionsOfAnExchangeFindOneRecord)
{
    uint32_t a = ip4(192, 168, 1, 10), b = ip4(10, 0, 0, 1);
    int bucket = conn_hash(a, b, 1025, 53);
    EXPECT_EQ(bucket, conn_hash(b, a, 53, 1025));
    Conn* c = conn_new(1, KIND_UDP, a, 1025, b, 53);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->bucket, bucket);
    EXPECT_EQ(c->iface, 1);
    EXPECT_EQ(c->kind, KIND_UDP);
    EXPECT_EQ(c->created, 100000u);
    EXPECT_EQ(lanstate[1].conns.load(), 1);
    int dir = -1;
    EXPECT_EQ(conn_lookup(a, b, 1025, 53, KIND_UDP, &dir), c);
    EXPECT_EQ(dir, 0);
    EXPECT_EQ(conn_lookup(b, a, 53, 1025, KIND_UDP, &dir), c);  // the reply
    EXPECT_EQ(dir, 1);
    EXPECT_EQ(conn_lookup(a, b, 1025, 53, KIND_TCP, &dir), nullptr);
    EXPECT_EQ(conn_lookup(a, b, 1025, 54, KIND_UDP, &dir), nullptr);
    // conn_find takes the ends as they are recorded.
    EXPECT_EQ(conn_find(a, b, 1025, 53, KIND_UDP), c);
    EXPECT_EQ(conn_find(b, a, 53, 1025, KIND_UDP), nullptr);
    // A later record of the same bucket goes behind it.
    uint16_t port = 1026;
    while (conn_hash(a, b, port, 53) != bucket)
        port++;
    Conn* d = conn_new(1, KIND_UDP, a, port, b, 53);
    ASSERT_EQ(d->bucket, bucket);
    EXPECT_EQ(conn_table[bucket].load(), c);
    EXPECT_EQ(c->next.load(), d);
}

TEST_F(NetDb, MaxConnsIsAPerInterfaceLimit)
{
    ASSERT_EQ(params.max_conns, 10000);
    for (int i = 0; i < 10000; i++)
        ASSERT_NE(conn_new(2, KIND_UDP, ip4(192, 168, 2, 1 + i % 200), 1024 + i, ip4(203, 0, 113, 5), 53), nullptr)
            << i;
    EXPECT_EQ(lanstate[2].conns.load(), 10000);
    deliver();
    EXPECT_EQ(conn_new(2, KIND_UDP, ip4(192, 168, 2, 1), 60000, ip4(203, 0, 113, 5), 53), nullptr);
    EXPECT_EQ(count_of(deliver(), "ALERT: Too many connections, exceeding system limit (Max conns 10000); "
                                 "blocked addresses and ports are still cut\n"), 1u);
    EXPECT_EQ(lanstate[2].conns.load(), 10000);
    // Another interface has its own count; a freed place can be taken again.
    EXPECT_NE(conn_new(3, KIND_UDP, ip4(192, 168, 3, 1), 60000, ip4(203, 0, 113, 5), 53), nullptr);
    Conn* first = conn_lookup(ip4(192, 168, 2, 1), ip4(203, 0, 113, 5), 1024, 53, KIND_UDP, nullptr);
    ASSERT_NE(first, nullptr);
    conn_delete(first, first->bucket);
    EXPECT_NE(conn_new(2, KIND_UDP, ip4(192, 168, 2, 1), 60000, ip4(203, 0, 113, 5), 53), nullptr);
}

TEST_F(NetDb, AgeingByKindAndState)
{
    params.tcp_timeout = 32400;
    params.udp_timeout = 20000;
    struct Case {
        int kind, state;
        uint32_t idle;
        bool deleted;
        bool traps;
    } cases[] = {
        {KIND_TCP, TCPS_CLOSED, 0, true, false},
        {KIND_TCP, TCPS_SYN_SENT, 540, false, false},
        {KIND_TCP, TCPS_SYN_SENT, 541, true, false},
        {KIND_TCP, TCPS_SYN_RECD, 541, true, false},
        {KIND_TCP, TCPS_ESTABLISHED, 129600, false, false},
        {KIND_TCP, TCPS_ESTABLISHED, 129601, true, false},
        {KIND_TCP, TCPS_CLOSE_WAIT, 32400, false, false},
        {KIND_TCP, TCPS_CLOSE_WAIT, 32401, true, false},
        {KIND_TCP, TCPS_RESET, 32401, true, false},
        {KIND_TCP, TCPS_KILLED, 32401, true, false},
        {KIND_TCP, TCPS_LISTEN, 32401, false, true},  // as established
        {KIND_TCP, 13, 129601, true, true},
        {KIND_UDP, 0, 20000, false, false},
        {KIND_UDP, 0, 20001, true, false},
        {KIND_ICMP, 0, 20001, true, false},
        {KIND_NETBIOS, 0, 20001, true, false},
        {KIND_DHCP, 0, 999999, false, true},  // never aged
    };
    const uint32_t now = 1000000;
    // IPv6 records age by the same rules.
    const uint8_t a6[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
    const uint8_t b6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (bool v6 : {false, true})
    for (const Case& c : cases) {
        ticks.store(now - c.idle);
        Conn* r = v6 ? conn_new6(1, c.kind, a6, 1025, b6, 80)
                     : conn_new(1, c.kind, ip4(192, 168, 1, 5), 1025, ip4(203, 0, 113, 1), 80);
        ASSERT_NE(r, nullptr);
        r->state.store(c.state);
        r->flags |= CN_OUTBOUND;
        uint64_t id = r->id;
        ticks.store(now);
        console();
        conns_age();
        std::string out = console();
        EXPECT_EQ(conn_valid(id) == nullptr, c.deleted) << c.kind << "/" << c.state << " idle " << c.idle << " v6 " << v6;
        EXPECT_EQ(out.find("warning: trap at file") != std::string::npos, c.traps) << c.kind << "/" << c.state;
        conns_clear();
    }
}

TEST_F(NetDb, HalfOpenConnectionsAgedOutCountAsASynFlood)
{
    params.syn_threshold = 20;
    const uint32_t t0 = 200000;
    uint32_t attacker = ip4(203, 0, 113, 9), victim = ip4(192, 168, 1, 5);
    struct Case {
        uint32_t age_at;  // ticks after the attacker's record was created
        bool flood;
    } cases[] = {
        {1079, false},  // within its first minute: nothing
        {2 * 1080, true},  // 50 packets in 2 minutes: 25 > 20
        {3 * 1080, false},  // 50 in 3 minutes: 16
    };
    for (const Case& c : cases) {
        tables_clear();
        ticks.store(t0);
        IpHost* h = iphost_new(1, attacker);
        ticks.store(t0 + c.age_at - 600);
        for (int i = 0; i < 25; i++) {
            Conn* r = conn_new(1, KIND_TCP, victim, 80, attacker, 40000 + i);
            r->state.store(TCPS_SYN_RECD);
            r->flags |= CN_INBOUND;
            r->local.pkts = 1;
            r->remote.pkts = 1;
        }
        ticks.store(t0 + c.age_at);
        deliver();
        conns_age();
        EXPECT_EQ(h->halfopen, 50u);
        EXPECT_EQ(lanstate[1].conns.load(), 0);
        EXPECT_EQ(count_of(deliver(), "ALERT: Apparent \"SYN\" flood detected from 203.0.113.9\n"), c.flood ? 1u : 0u)
            << c.age_at;
    }
    // The initiator is the local end for an outbound connection; with
    // neither direction known there is no one to blame.
    tables_clear();
    ticks.store(t0);
    IpHost* local = iphost_new(1, victim);
    ticks.store(t0 + 5000);
    Conn* out = conn_new(1, KIND_TCP, victim, 40000, attacker, 80);
    out->state.store(TCPS_SYN_SENT);
    out->flags |= CN_OUTBOUND;
    out->local.pkts = 3;
    Conn* unknown = conn_new(1, KIND_TCP, victim, 40001, attacker, 80);
    unknown->state.store(TCPS_SYN_SENT);
    ticks.store(t0 + 6000);
    console();
    conns_age();
    EXPECT_EQ(local->halfopen, 3u);
    EXPECT_NE(console().find("warning: trap at file"), std::string::npos);
}

TEST_F(NetDb, IdentifiersAreNeverReused)
{
    uint32_t a = ip4(192, 168, 1, 10), b = ip4(198, 51, 100, 1);
    std::set<uint64_t> seen;
    uint64_t last = 0;
    for (int i = 0; i < 50; i++) {
        Conn* c = conn_new(1, KIND_TCP, a, 1025, b, 80);  // the same exchange over and over
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(seen.insert(c->id).second) << "identifier reused";
        EXPECT_EQ(conn_valid(c->id), c);
        if (last) {
            EXPECT_EQ(conn_valid(last), nullptr);  // the one deleted before
        }
        last = c->id;
        conn_delete(c, c->bucket);
        EXPECT_EQ(conn_valid(last), nullptr);
    }
    // Identifiers that never named a record are refused without reading one.
    for (uint64_t id : {(uint64_t)0, (uint64_t)1, (uint64_t)1023, ~(uint64_t)0, last + 1024})
        EXPECT_EQ(conn_valid(id), nullptr) << id;
}

TEST_F(NetDb, KillMarksALiveConnection)
{
    Conn* c = conn_new(1, KIND_TCP, ip4(192, 168, 1, 10), 1025, ip4(198, 51, 100, 1), 80);
    c->state.store(TCPS_ESTABLISHED);
    uint64_t id = c->id;
    EXPECT_EQ(conn_kill(id), 0);
    EXPECT_EQ(c->state.load(), TCPS_KILLED);
    // Ageing finishes it after the TCP timeout.
    ticks.store(100000 + params.tcp_timeout + 1);
    conns_age();
    EXPECT_EQ(conn_valid(id), nullptr);
    EXPECT_EQ(conn_kill(id), -6);
}

TEST_F(NetDb, DeletionKeepsTheCounts)
{
    IpHost* l = iphost_new(1, ip4(192, 168, 1, 10));
    IpHost* r = iphost_new(1, ip4(198, 51, 100, 1));
    Conn* c = conn_new(1, KIND_TCP, l->addr, 1025, r->addr, 80);
    c->local.iphost.store(l);
    c->remote.iphost.store(r);
    l->conns = 1;
    r->conns = 1;
    // One that points at the same IP host at both ends counts once.
    Conn* self = conn_new(1, KIND_UDP, l->addr, 5000, l->addr, 5001);
    self->local.iphost.store(l);
    self->remote.iphost.store(l);
    l->conns++;
    Conn* after = conn_new(1, KIND_TCP, l->addr, 1025, r->addr, 80);  // same bucket, behind c
    EXPECT_EQ(conn_delete(c, c->bucket), after);
    EXPECT_EQ(l->conns.load(), 1u);
    EXPECT_EQ(r->conns.load(), 0u);
    conn_delete(self, self->bucket);
    EXPECT_EQ(l->conns.load(), 0u);
    EXPECT_EQ(lanstate[1].conns.load(), 1);
}

// IPv6 records live in the same table, under the same limit and ageing, and
// never answer an IPv4 lookup (their IPv4 address fields read 0) nor an IPv4
// record an IPv6 one.
TEST_F(NetDb, Ipv6ConnectionsShareTheTableAndItsLimit)
{
    uint8_t a[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20};
    uint8_t b[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0x99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x21};
    uint8_t zero[16] = {};
    EXPECT_EQ(conn_hash6(a, b, 40000, 80), conn_hash6(b, a, 80, 40000));
    Conn* v4 = conn_new(1, KIND_TCP, 0, 40000, 0, 80);
    Conn* c = conn_new6(1, KIND_TCP, a, 40000, b, 80);
    ASSERT_NE(v4, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->v6);
    EXPECT_EQ(c->bucket, conn_hash6(a, b, 40000, 80));
    EXPECT_EQ(lanstate[1].conns.load(), 2);
    struct Case {
        const uint8_t *src, *dst;
        uint16_t sport, dport;
        int kind;
        Conn* want;
        int dir;
    } cases[] = {
        {a, b, 40000, 80, KIND_TCP, c, 0},
        {b, a, 80, 40000, KIND_TCP, c, 1},
        {a, b, 40000, 80, KIND_UDP, nullptr, -1},
        {a, b, 40001, 80, KIND_TCP, nullptr, -1},
        {a, a, 40000, 80, KIND_TCP, nullptr, -1},
        {zero, zero, 40000, 80, KIND_TCP, nullptr, -1},  // the IPv4 record of 0.0.0.0
    };
    for (const Case& k : cases) {
        int dir = -1;
        EXPECT_EQ(conn_lookup6(k.src, k.dst, k.sport, k.dport, k.kind, &dir), k.want) << k.sport << " " << k.kind;
        EXPECT_EQ(dir, k.dir);
    }
    int dir = -1;
    EXPECT_EQ(conn_lookup(0, 0, 40000, 80, KIND_TCP, &dir), v4);
    EXPECT_EQ(conn_find(0, 0, 40000, 80, KIND_TCP), v4);
    EXPECT_EQ(std::string(conn_addr_text(c, false).s), "2001:db8:1::20");
    EXPECT_EQ(std::string(conn_addr_text(c, true).s), "2001:db8:99::21");
    EXPECT_EQ(std::string(conn_addr_text(v4, true).s), "0.0.0.0");
    EXPECT_EQ(conn_valid(c->id), c);
    EXPECT_EQ(conn_kill(c->id), 0);
    EXPECT_EQ(c->state.load(), TCPS_KILLED);

    // "Max conns" counts both families.
    params.max_conns = 3;
    EXPECT_NE(conn_new6(1, KIND_UDP, a, 5353, b, 53), nullptr);
    EXPECT_EQ(conn_new6(1, KIND_UDP, a, 5354, b, 53), nullptr);
    EXPECT_EQ(conn_new(1, KIND_UDP, 1, 5354, 2, 53), nullptr);
    EXPECT_NE(conn_new6(1, KIND_UDP, a, 5354, b, 53, true), nullptr);  // a blocked one takes the reserve
    params.max_conns = 10000;
    conns_clear();
    EXPECT_EQ(lanstate[1].conns.load(), 0);
}

#include "fixture.h"

#include "netdb/ageing.h"
#include "netdb/names.h"

#include <vector>

namespace {
const Mac A = {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};
// Another of A's bucket; the keys are drawn at start, so it is found then.
const Mac& B()
{
    static const Mac m = mac_sharing_bucket(A);
    return m;
}
const Mac C = {{0x02, 0x00, 0x00, 0x00, 0x00, 0x07}};
const Mac D = {{0x02, 0x00, 0x00, 0x00, 0x00, 0x08}};
}  // namespace

TEST_F(NetDb, MacHostsSharingABucketAreBothFound)
{
    ASSERT_EQ(machost_bucket(A.b), machost_bucket(B().b));
    MacHost* a = host(1, A, ip4(192, 168, 1, 5));
    MacHost* b = host(1, B(), ip4(192, 168, 1, 6));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(machost_find(A.b, 1), a);
    EXPECT_EQ(machost_find(B().b, 1), b);
    EXPECT_EQ(machost_find(A.b, 2), nullptr);  // per interface
    // New records go to the front of their bucket.
    EXPECT_EQ(machost_table[machost_bucket(A.b)].load(), b);
    EXPECT_EQ(lanstate[1].hosts.load(), 2);
}

TEST_F(NetDb, IpHostsSharingABucketAreBothFound)
{
    uint32_t x = ip4(10, 1, 2, 3), y = ip_sharing_bucket(x);
    ASSERT_EQ(iphost_bucket(x), iphost_bucket(y));
    IpHost* hx = iphost_new(2, x);
    IpHost* hy = iphost_new(2, y);
    ASSERT_TRUE(hx && hy);
    EXPECT_EQ(iphost_find(2, x), hx);
    EXPECT_EQ(iphost_find(2, y), hy);
    EXPECT_EQ(iphost_find(3, x), nullptr);
    EXPECT_EQ(hx->created, 100000u);
    EXPECT_EQ(hx->lastpkt.load(), 100000u);
    EXPECT_EQ(hx->lastconn, 100000u);
    EXPECT_NE(OutputCapture::console().find("iphost_new: ipaddr=10.1.2.3, iface:2\n"), std::string::npos);
}

TEST_F(NetDb, IpHostLinesAreLimitedToTenAMinuteAndTheRestCounted)
{
    // A minute of its own: no other test's lines count against it.
    ticks.store(1080 * 700);
    OutputCapture::console().clear();
    for (uint8_t i = 1; i <= 25; i++)
        ASSERT_NE(iphost_new(1, ip4(10, 200, 0, i)), nullptr);
    EXPECT_EQ(count_of(OutputCapture::console(), "iphost_new: ipaddr="), 10u) << OutputCapture::console();
    EXPECT_NE(iphost_find(1, ip4(10, 200, 0, 25)), nullptr);  // made all the same
    ticks.store(1080 * 701);
    OutputCapture::console().clear();
    ASSERT_NE(iphost_new(1, ip4(10, 200, 1, 1)), nullptr);
    EXPECT_EQ(OutputCapture::console(),
              "iphost_new: 15 more not traced in the last minute\niphost_new: ipaddr=10.200.1.1, iface:1\n");
}

TEST_F(NetDb, FindAnyTriesTheViewedInterfaceFirst)
{
    uint32_t a = ip4(198, 51, 100, 1);
    IpHost* on1 = iphost_new(1, a);
    IpHost* on3 = iphost_new(3, a);
    int viewed = viewed_iface.load();
    viewed_iface.store(3);
    EXPECT_EQ(iphost_findany(a), on3);
    viewed_iface.store(5);
    EXPECT_EQ(iphost_findany(a), on1);  // then ascending
    viewed_iface.store(viewed);
    EXPECT_EQ(iphost_findany(ip4(198, 51, 100, 2)), nullptr);
}

TEST_F(NetDb, CreationLinksTheHostToANewAddress)
{
    MacHost* h = host(1, A, ip4(192, 168, 1, 5), 4, 3600);
    ASSERT_NE(h, nullptr);
    IpHost* ip = h->iphost.load();
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip, iphost_find(1, ip4(192, 168, 1, 5)));
    EXPECT_EQ(ip->owner.load(), h);
    EXPECT_EQ(h->firstkind, 4u);
    EXPECT_EQ(h->lease, 3600);
    EXPECT_EQ(h->created, 100000u);
    EXPECT_EQ(h->flags.load(), 0u);

    // Creating it again is an error answered with the existing record.
    console();
    EXPECT_EQ(host(1, A, ip4(192, 168, 1, 9)), h);
    std::string out = console();
    EXPECT_NE(out.find("warning: trap at file"), std::string::npos);
    EXPECT_NE(out.find("Attempttocreate duplicate MAC host, MAC 00 11 22 - 33 44 55\n"), std::string::npos);
    EXPECT_EQ(lanstate[1].hosts.load(), 1);
}

TEST_F(NetDb, ContestedAddress)
{
    const uint32_t addr = ip4(10, 0, 0, 7);
    const std::string dup = "Two computers both have IP address  10.  0.  0.  7 ";
    enum Outcome { DUPLICATE, TAKES_OVER, PLACEHOLDER };
    struct Case {
        const char* what;
        int iface;
        uint32_t owner_kind;
        uint32_t owner_seen;
        int32_t owner_lease;
        int32_t lease_left;  // owner's leaseend - now
        Outcome outcome;
        const Mac* own_first = nullptr;  // the interface's own MAC when the owner comes
        const Mac* own_then = nullptr;   // and when the second host comes
    } cases[] = {
        {"owner seen", 1, 5, 99990, -1, 0, DUPLICATE},
        {"owner seen, interface 0", 0, 5, 99990, -1, 0, DUPLICATE},
        {"owner unseen with an unknown lease", 1, 5, 0, -1, 0, DUPLICATE},
        {"owner unseen, lease running", 1, 5, 0, 600, 100, DUPLICATE},
        {"owner from the LAN file, unseen", 1, 5 | FK_LANFILE, 0, -1, 0, TAKES_OVER},
        {"owner from the LAN file, seen", 1, 5 | FK_LANFILE, 99990, -1, 0, DUPLICATE},
        {"owner unseen, lease run out", 1, 5, 0, 600, -1, PLACEHOLDER},
        // An adapter made again with another MAC address: the agent's own new
        // MAC takes the address from its old one.
        {"the agent's own MAC replaced", 1, 5, 99990, -1, 0, TAKES_OVER, &C, &D},
        {"another computer on the agent's address", 1, 5, 99990, -1, 0, DUPLICATE, &C, &C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tables_clear();
        deliver();
        nets[c.iface].mac = c.own_first ? c.own_first->b : nullptr;
        MacHost* owner = host(c.iface, C, addr, c.owner_kind, c.owner_lease);
        ASSERT_NE(owner, nullptr);
        owner->lastseen.store(c.owner_seen);
        owner->leaseend = 100000 + c.lease_left;
        IpHost* ip = owner->iphost.load();
        deliver();
        nets[c.iface].mac = c.own_then ? c.own_then->b : nullptr;
        MacHost* h = host(c.iface, D, addr);
        ASSERT_NE(h, nullptr);
        std::string got = deliver();
        IpHost* placeholder = iphost_placeholder.load();
        switch (c.outcome) {
        case DUPLICATE:
            EXPECT_NE(got.find("ALERT: " + dup + "\n"), std::string::npos) << got;
            EXPECT_TRUE(h->flags.load() & MH_DUPADDR);
            EXPECT_TRUE(owner->flags.load() & MH_DUPADDR);
            EXPECT_EQ(h->iphost.load(), ip);
            EXPECT_EQ(ip->owner.load(), owner);
            break;
        case TAKES_OVER:
            EXPECT_EQ(got.find("Two computers"), std::string::npos);
            EXPECT_EQ(owner->iphost.load(), placeholder);
            EXPECT_EQ(h->iphost.load(), ip);
            EXPECT_EQ(ip->owner.load(), h);
            EXPECT_FALSE(h->flags.load() & MH_DUPADDR);
            EXPECT_EQ((h->flags.load() & MH_SELF) != 0, c.own_then == &D);
            EXPECT_FALSE(owner->flags.load() & MH_SELF);
            break;
        case PLACEHOLDER:
            EXPECT_EQ(got.find("Two computers"), std::string::npos);
            EXPECT_EQ(h->iphost.load(), placeholder);
            EXPECT_EQ(owner->iphost.load(), ip);
            EXPECT_EQ(ip->owner.load(), owner);
            break;
        }
    }
}

TEST_F(NetDb, GroupAndUnknownAddressesAreNotContested)
{
    for (uint32_t addr : {ip4(224, 0, 0, 251), 0u}) {
        tables_clear();
        MacHost* first = host(1, C, addr);
        first->lastseen.store(99990);
        IpHost* ip = iphost_find(1, addr);
        deliver();
        MacHost* second = host(1, D, addr);
        EXPECT_EQ(deliver().find("Two computers"), std::string::npos);
        EXPECT_EQ(second->iphost.load(), ip);
        EXPECT_FALSE(second->flags.load() & MH_DUPADDR);
    }
}

TEST_F(NetDb, NewComputerAlertAndAddressFlags)
{
    static const Mac own = {{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}};
    nets[2].mac = own.b;
    struct Case {
        Mac mac;
        uint32_t kind;
        bool alert;
        uint32_t flags;
    } cases[] = {
        {{{0x00, 0x16, 0x3e, 0x01, 0x02, 0x03}}, 5, true, 0},
        {{{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}, 5, false, MH_BCAST},
        {{{0x01, 0x00, 0x5e, 0x00, 0x00, 0xfb}}, 5, false, 0},              // a group address
        {{{0x00, 0x16, 0x3e, 0x01, 0x02, 0x04}}, 5 | FK_LANFILE, false, 0},  // remembered, not new
        // The agent's own adapter is no new computer.
        {{{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}}, 5, false, MH_SELF},
    };
    uint8_t last = 1;
    for (const Case& c : cases) {
        deliver();
        MacHost* h = host(2, c.mac, ip4(192, 168, 7, last++), c.kind);
        ASSERT_NE(h, nullptr);
        std::string got = deliver();
        EXPECT_EQ(count_of(got, "A new computer has appeared on the local network"), c.alert ? 1u : 0u)
            << (int)c.mac.b[0];
        EXPECT_EQ(h->flags.load(), c.flags);
    }
    // Nor is a MAC address seen with one of the agent's own addresses (the
    // adapter of another interface, bridged).
    nets[3].ipaddr = ip4(192, 168, 7, 200);
    host(2, {{0x00, 0x16, 0x3e, 0x09, 0x09, 0x08}}, ip4(192, 168, 7, 200));
    EXPECT_EQ(count_of(deliver(), "new computer"), 0u);
    nets[3].ipaddr = 0;
    // No delivery way enabled: no alert either.
    alerts[ALERT_NEWMAC].mask.store(0);
    host(2, {{0x00, 0x16, 0x3e, 0x09, 0x09, 0x09}}, ip4(192, 168, 7, 99));
    EXPECT_EQ(count_of(deliver(), "new computer"), 0u);
}

TEST_F(NetDb, MacHostDeletionTakesWhatPointsAtIt)
{
    uint32_t addr = ip4(192, 168, 1, 5), old_addr = ip4(192, 168, 1, 4);
    MacHost* h = host(1, A, addr);
    MacHost* peer = host(1, C, ip4(192, 168, 1, 20));
    IpHost* ip = h->iphost.load();
    IpHost* old_ip = iphost_new(1, old_addr);  // an address the host used before
    old_ip->owner.store(h);
    // Connections of its address on two interfaces, one toward it from a
    // neighbour, and one that does not concern it.
    Conn* mine = conn_new(1, 6, addr, 1025, ip4(203, 0, 113, 1), 80);
    Conn* elsewhere = conn_new(4, 5, addr, 53, ip4(203, 0, 113, 2), 53);
    Conn* toward = conn_new(1, 5, ip4(192, 168, 1, 20), 137, addr, 137);
    toward->remote.machost.store(h);
    toward->remote.iphost.store(ip);
    ip->conns.store(1);
    Conn* other = conn_new(1, 5, ip4(192, 168, 1, 20), 5000, ip4(203, 0, 113, 3), 53);
    lanstate[1].router.store(h);
    lanstate[1].flags.store(LS_ROUTER);
    lanstate[1].routerconf = 120;
    lanstate[1].suspended.store(0);
    uint64_t other_id = other->id;
    uint64_t ids[] = {mine->id, elsewhere->id, toward->id};

    console();
    EXPECT_EQ(machost_delete(h, machost_bucket(A.b)), nullptr);  // the last of its bucket
    EXPECT_EQ(machost_find(A.b, 1), nullptr);
    EXPECT_EQ(iphost_find(1, addr), nullptr);
    EXPECT_EQ(iphost_find(1, old_addr), old_ip);
    EXPECT_EQ(old_ip->owner.load(), nullptr);
    for (uint64_t id : ids)
        EXPECT_EQ(conn_valid(id), nullptr);
    EXPECT_EQ(conn_valid(other_id), other);
    EXPECT_EQ(lanstate[1].router.load(), nullptr);
    EXPECT_EQ(lanstate[1].flags.load() & LS_ROUTER, 0u);
    EXPECT_EQ(lanstate[1].routerconf, 0);
    EXPECT_EQ(lanstate[1].suspended.load(), 0);  // restored
    EXPECT_EQ(lanstate[1].hosts.load(), 1);
    EXPECT_EQ(lanstate[1].conns.load(), 1);
    EXPECT_EQ(lanstate[4].conns.load(), 0);
    EXPECT_NE(console().find("tv_clearrouter: iface 1\n"), std::string::npos);
    EXPECT_EQ(machost_find(C.b, 1), peer);
}

TEST_F(NetDb, DeletingOneOfTwoHostsOnAnAddressKeepsTheAddress)
{
    uint32_t addr = ip4(10, 0, 0, 7);
    MacHost* owner = host(1, C, addr);
    owner->lastseen.store(99990);
    MacHost* second = host(1, D, addr);  // duplicate: shares the IP host
    IpHost* ip = owner->iphost.load();
    ASSERT_EQ(second->iphost.load(), ip);
    console();
    machost_delete(owner, machost_bucket(C.b));
    EXPECT_EQ(console().find("trap at"), std::string::npos);  // the network's doing, not ours
    EXPECT_EQ(iphost_find(1, addr), ip);
    EXPECT_EQ(ip->owner.load(), second);
    EXPECT_EQ(second->iphost.load(), ip);
}

TEST_F(NetDb, DeletingWhatIsNotInItsBucket)
{
    MacHost* h = host(1, A, ip4(192, 168, 1, 5));
    IpHost* ip = h->iphost.load();
    Conn* c = conn_new(1, 5, ip4(192, 168, 1, 5), 1, ip4(192, 168, 1, 6), 2);
    int wrong = (machost_bucket(A.b) + 1) % machost_buckets;
    console();
    EXPECT_EQ(machost_delete(h, wrong), nullptr);
    EXPECT_EQ(iphost_delete(ip, (iphost_bucket(ip->addr) + 1) % iphost_buckets), nullptr);
    EXPECT_EQ(conn_delete(c, (c->bucket + 1) % conn_buckets), nullptr);
    EXPECT_EQ(count_of(console(), "warning: trap at file"), 3u);
    // All still there.
    EXPECT_EQ(machost_find(A.b, 1), h);
    EXPECT_EQ(iphost_find(1, ip->addr), ip);
    EXPECT_EQ(conn_valid(c->id), c);
}

TEST_F(NetDb, ThePlaceholderStays)
{
    IpHost* p = iphost_placeholder.load();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->addr, 0u);
    EXPECT_EQ(p->iface, 0);
    EXPECT_EQ(placeholder_create(), 0);  // a second call keeps the one there is
    EXPECT_EQ(iphost_placeholder.load(), p);
    console();
    iphost_delete(p, iphost_bucket(0));
    EXPECT_NE(console().find("warning: trap at file"), std::string::npos);
    ticks.store(100000 + params.idle_host + 100);
    iphosts_age();
    tables_clear();
    EXPECT_EQ(iphost_find(0, 0), p);
}

TEST_F(NetDb, TablesClearEmptiesEverything)
{
    uint32_t base = heap_outstanding();
    for (int i = 0; i < 20; i++) {
        Mac m = {{0x00, 0x50, 0x56, 0x00, (uint8_t)i, 0x01}};
        MacHost* h = host(i % 3, m, ip4(192, 168, 1, 10 + i));
        Conn* c = conn_new(i % 3, 6, ip4(192, 168, 1, 10 + i), 1000 + i, ip4(203, 0, 113, 7), 443);
        c->local.machost.store(h);
        c->local.iphost.store(h->iphost.load());
        h->iphost.load()->conns++;
        iphost_new(i % 3, ip4(203, 0, 113, 7 + i));
    }
    lanstate[0].router.store(machost_table[0].load() ? machost_table[0].load() : nullptr);
    EXPECT_GT(heap_outstanding(), base);
    tables_clear();
    EXPECT_EQ(heap_outstanding(), base);
    for (int b = 0; b < machost_buckets; b++)
        EXPECT_EQ(machost_table[b].load(), nullptr);
    for (int b = 0; b < conn_buckets; b++)
        EXPECT_EQ(conn_table[b].load(), nullptr);
    int ips = 0;
    for (int b = 0; b < iphost_buckets; b++)
        for (IpHost* h = iphost_table[b].load(); h; h = h->next.load())
            ips++;
    EXPECT_EQ(ips, 1);  // the placeholder
    EXPECT_EQ(iphost_placeholder.load()->owner.load(), nullptr);
    for (int i = 0; i < MAXNETS; i++) {
        EXPECT_EQ(lanstate[i].suspended.load(), 0);
        EXPECT_EQ(lanstate[i].router.load(), nullptr);
    }
}

TEST_F(NetDb, IdleMacHostsAreHiddenOrDeleted)
{
    params.mac_idle_min = 2880;  // 48 hours
    const uint32_t now = 4000000;
    const uint32_t limit = 2880u * 1080u;
    struct Case {
        uint32_t silent;
        uint32_t config_flags;
        bool idle, deleted;
    } cases[] = {
        {limit, 0x11C0, false, false},
        {limit + 1, 0x11C0, true, false},
        {limit + 1, 0x11C0 | CF_DELETE_IDLE_MAC, false, true},
        {limit, 0x11C0 | CF_DELETE_IDLE_MAC, false, false},
    };
    for (const Case& c : cases) {
        tables_clear();
        ticks.store(now);
        MacHost* h = host(1, A, ip4(192, 168, 1, 5));
        h->lastseen.store(now - c.silent);
        params.config_flags = c.config_flags;
        machosts_age();
        MacHost* found = machost_find(A.b, 1);
        EXPECT_EQ(found == nullptr, c.deleted) << c.silent;
        if (found) {
            EXPECT_EQ((found->flags.load() & MH_IDLE) != 0, c.idle) << c.silent;
        }
    }
    // Early in the agent's life the threshold is 0: nothing is idle, not even
    // a host remembered from the LAN file and never seen.
    tables_clear();
    ticks.store(1000);
    MacHost* h = host(1, A, ip4(192, 168, 1, 5), 5 | FK_LANFILE);
    machosts_age();
    EXPECT_FALSE(h->flags.load() & MH_IDLE);
}

TEST_F(NetDb, TrafficHistoryRings)
{
    MacHost* h = host(1, A, ip4(192, 168, 1, 5));
    // A host seen all the time, one frame of 100 bytes a second.
    for (int s = 0; s < 120; s++) {
        h->secframes += 1;
        h->secbytes += 100;
        machosts_age();
    }
    EXPECT_EQ(h->secframes.load(), 0u);
    for (int s = 0; s < 60; s++) {
        EXPECT_EQ(h->persec_frames[s], 1u) << s;
        EXPECT_EQ(h->persec_bytes[s], 100u) << s;
    }
    EXPECT_EQ(h->sec, 0);
    EXPECT_EQ(h->min, 2);
    EXPECT_EQ(h->permin_frames[0], 59u);  // the first minute began at the first pass
    EXPECT_EQ(h->permin_frames[1], 60u);
    EXPECT_EQ(h->permin_bytes[1], 6000u);
    EXPECT_EQ(h->permin_frames[2], 1u);
    EXPECT_EQ(h->perhour_frames[0], 120u);
    EXPECT_EQ(h->perday_bytes[0], 12000u);

    // A slot is emptied when its time comes round again.
    h->permin_frames[3] = 777;
    for (int s = 0; s < 60; s++)
        machosts_age();
    EXPECT_EQ(h->min, 3);
    EXPECT_EQ(h->permin_frames[3], 0u);
    // An hour on, the hour slot moves; the minute slots wrap.
    for (int s = 0; s < 57 * 60; s++)
        machosts_age();
    EXPECT_EQ(h->hour, 1);
    EXPECT_EQ(h->min, 0);
    EXPECT_EQ(h->perhour_frames[1], 0u);
    EXPECT_EQ(h->perhour_frames[0], 120u);
}

TEST_F(NetDb, IdleIpHosts)
{
    const uint32_t now = 100000 + params.idle_host + 1;
    IpHost* lone = iphost_new(1, ip4(203, 0, 113, 1));
    IpHost* used = iphost_new(1, ip4(203, 0, 113, 2));
    used->conns.store(1);
    MacHost* m = host(1, A, ip4(192, 168, 1, 5));
    IpHost* owned = m->iphost.load();
    IpHost* fresh = iphost_new(1, ip4(203, 0, 113, 3));
    fresh->lastpkt.store(now - 5);
    ticks.store(now);
    iphosts_age();
    EXPECT_EQ(iphost_find(1, ip4(203, 0, 113, 1)), nullptr);
    EXPECT_EQ(iphost_find(1, ip4(203, 0, 113, 2)), used);
    EXPECT_EQ(iphost_find(1, ip4(203, 0, 113, 3)), fresh);
    // An owned address stays, pushed an hour ahead each time it is found idle.
    EXPECT_EQ(iphost_find(1, ip4(192, 168, 1, 5)), owned);
    EXPECT_EQ(owned->lastpkt.load(), now + 64800);
    ticks.store(now + 64800 + params.idle_host + 1);
    iphosts_age();
    EXPECT_EQ(iphost_find(1, ip4(192, 168, 1, 5)), owned);
    EXPECT_EQ(owned->lastpkt.load(), now + 64800 + params.idle_host + 1 + 64800);
    (void)lone;
    used->conns.store(0);
}

TEST_F(NetDb, ReverseLookupSchedule)
{
    // Six unnamed remote hosts, and some that never get a lookup.
    std::vector<IpHost*> remote;
    for (int i = 0; i < 6; i++)
        remote.push_back(iphost_new(1, ip4(198, 51, 100, 10 + i)));
    IpHost* named = iphost_new(1, ip4(198, 51, 100, 30));
    name_set(named->name, "www.example.org", 15);
    IpHost* priv10 = iphost_new(1, ip4(10, 1, 1, 1));
    IpHost* priv192 = iphost_new(1, ip4(192, 168, 5, 5));
    IpHost* group = iphost_new(1, ip4(198, 51, 100, 40));
    group->flags |= IH_MCAST;
    // Bucket order decides who goes first.
    std::vector<IpHost*> order;
    for (int b = 0; b < iphost_buckets; b++)
        for (IpHost* h = iphost_table[b].load(); h; h = h->next.load())
            for (IpHost* r : remote)
                if (h == r)
                    order.push_back(h);
    ASSERT_EQ(order.size(), 6u);

    uint32_t now = 100000;
    iphosts_age();  // four at most per pass
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(order[i]->lookups, i < 4 ? 1u : 0u) << i;
        if (i < 4) {
            EXPECT_EQ(order[i]->nextlookup, now + 90);
        }
    }
    EXPECT_EQ(lookup_cursor.load(), order[3]);
    // The next pass goes on after the cursor's host.
    ticks.store(now += 18);
    iphosts_age();
    EXPECT_EQ(order[4]->lookups, 1u);
    EXPECT_EQ(order[5]->lookups, 1u);
    EXPECT_EQ(order[0]->lookups, 1u);
    EXPECT_EQ(lookup_cursor.load(), order[5]);
    // Nothing after it: no lookup, the cursor is cleared.
    ticks.store(now += 18);
    iphosts_age();
    EXPECT_EQ(lookup_cursor.load(), nullptr);
    // From the first again once their time has come: 5 seconds doubled.
    ticks.store(now = 100000 + 90);
    iphosts_age();
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(order[i]->lookups, 2u) << i;
        EXPECT_EQ(order[i]->nextlookup, now + 180) << i;
    }
    for (IpHost* h : {named, priv10, priv192, group})
        EXPECT_EQ(h->lookups, 0u);
}

TEST_F(NetDb, ReadersHoldingTheTablesPostponeDeletions)
{
    readers_wait_limit = 2;
    MacHost* h = host(1, A, ip4(192, 168, 1, 5));
    MacHost* h2 = host(1, B(), ip4(192, 168, 1, 6));
    IpHost* ip = iphost_new(1, ip4(203, 0, 113, 1));
    Conn* c = conn_new(1, 6, ip4(192, 168, 1, 5), 1025, ip4(203, 0, 113, 1), 80);
    uint64_t id = c->id;
    int slot = readers_enter();
    // Each gives up and hands back the successor, deleting nothing.
    EXPECT_EQ(machost_delete(h2, machost_bucket(B().b)), h);
    EXPECT_EQ(conn_delete(c, c->bucket), nullptr);
    ticks.store(100000 + params.idle_host + 1);
    iphosts_age();
    c->state.store(0);
    conns_age();
    EXPECT_EQ(machost_find(B().b, 1), h2);
    EXPECT_EQ(iphost_find(1, ip4(203, 0, 113, 1)), ip);
    EXPECT_EQ(conn_valid(id), c);
    readers_leave(slot);
    // Once they are done the next pass deletes.
    iphosts_age();
    conns_age();
    EXPECT_EQ(iphost_find(1, ip4(203, 0, 113, 1)), nullptr);
    EXPECT_EQ(conn_valid(id), nullptr);
    EXPECT_EQ(machost_delete(h2, machost_bucket(B().b)), h);
    EXPECT_EQ(machost_find(B().b, 1), nullptr);
}

TEST(NetDbNames, TrafficNamesAreBoundedAndPrintable)
{
    struct Case {
        std::string in;
        size_t cap;
        std::string out;
    } cases[] = {
        {"alpha", 256, "alpha"},
        {"al\x1b[2Jpha", 256, "al[2Jpha"},          // an escape sequence loses its ESC
        {"a\r\nb\tc\x7f" "d", 256, "abcd"},
        {std::string("ab\0cd", 5), 256, "ab"},      // a NUL ends the name
        {"caf\xc3\xa9", 256, "caf\xc3\xa9"},        // UTF-8 stays
        {"abcdefgh", 5, "abcd"},
        {std::string(300, 'x'), 256, std::string(255, 'x')},
        {"", 256, ""},
    };
    for (const Case& c : cases) {
        char buf[300];
        memset(buf, '#', sizeof buf);
        size_t n = name_set(buf, c.cap, c.in.data(), c.in.size());
        EXPECT_EQ(std::string(buf), c.out);
        EXPECT_EQ(n, c.out.size());
        EXPECT_EQ(buf[c.cap - 1], '\0');
        if (c.cap < sizeof buf) {
            EXPECT_EQ(buf[c.cap], '#');  // nothing written beyond the target
        }
    }
    char small[8];
    EXPECT_EQ(name_set(small, "0123456789", 10), 7u);
    EXPECT_STREQ(small, "0123456");
}

TEST_F(NetDb, AReaderOutlastingTheWaitKeepsWhatItHolds)
{
    readers_wait_limit = 2;
    uint32_t base = heap_outstanding();
    MacHost* h = host(1, A, ip4(192, 168, 1, 5));
    Conn* c = conn_new(1, 6, ip4(192, 168, 1, 5), 1025, ip4(203, 0, 113, 1), 80);
    int slot = readers_enter();
    MacHost* held = machost_table[machost_bucket(A.b)].load();
    ASSERT_EQ(held, h);
    // Clearing unlinks everything at once; the reader's records stay allocated.
    tables_clear();
    EXPECT_EQ(machost_find(A.b, 1), nullptr);
    EXPECT_EQ(conn_valid(c->id), nullptr);
    EXPECT_EQ(held->mac[5], 0x55);  // still readable (the sanitizers would object otherwise)
    EXPECT_GT(heap_outstanding(), base);
    readers_leave(slot);
    // The next deletion that waits frees them.
    Conn* d = conn_new(1, 6, ip4(192, 168, 1, 6), 1025, ip4(203, 0, 113, 1), 80);
    conn_delete(d, d->bucket);
    EXPECT_EQ(heap_outstanding(), base);
}

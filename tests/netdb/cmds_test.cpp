#include "fixture.h"

#include "netdb/kinds.h"
#include "netdb/names.h"
#include "netdb/netdb_cmds.h"
#include "shell/console.h"

#include <algorithm>
#include <map>

TEST_F(NetDb, NodesListing)
{
    console();
    cmd_nodes(nullptr, "");
    EXPECT_EQ(console(), "No computers found on the network yet.\n");

    MacHost* named = machost_new(1, (const uint8_t[]){0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, ip4(192, 168, 1, 5),
                                 KIND_DHCP, -1);
    name_set(named->name, "alpha", 5);
    MacHost* bare = machost_new(1, (const uint8_t[]){0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x01}, ip4(192, 168, 1, 6),
                                KIND_ARP, -1);
    bare->iphost.store(nullptr);
    // No maker list is loaded: an unnamed, globally administered address shows nothing.
    MacHost* plain = machost_new(1, (const uint8_t[]){0x08, 0x0b, 0x0c, 0x0d, 0x0e, 0x01}, ip4(192, 168, 1, 7),
                                 KIND_ARP, -1);
    plain->iphost.store(nullptr);
    // Unnamed itself, its address named by DNS: that name shows.
    MacHost* dns = machost_new(1, (const uint8_t[]){0x08, 0x0b, 0x0c, 0x0d, 0x0e, 0x02}, ip4(192, 168, 1, 8),
                               KIND_ARP, -1);
    ASSERT_TRUE(dns && dns->iphost.load());
    name_set(dns->iphost.load()->name, "printer.lan", 11);
    // The table's order: by bucket, the newest first within one.
    struct Line {
        const MacHost* h;
        int order;
        const char* text;
    } lines[] = {
        {named, 0, "Ethernet: 00:11:22:33:44:55 IP: 192.168.1.5 via DCHP  (alpha)\n"},
        {bare, 1, "Ethernet: 0a:0b:0c:0d:0e:01 IP: 0.0.0.0 via ARP  (random MAC)\n"},
        {plain, 2, "Ethernet: 08:0b:0c:0d:0e:01 IP: 0.0.0.0 via ARP \n "},
        {dns, 3, "Ethernet: 08:0b:0c:0d:0e:02 IP: 192.168.1.8 via ARP  (printer.lan)\n"},
    };
    std::sort(std::begin(lines), std::end(lines), [](const Line& x, const Line& y) {
        int bx = machost_bucket(x.h->mac), by = machost_bucket(y.h->mac);
        return bx != by ? bx < by : x.order > y.order;
    });
    std::string want;
    for (const Line& l : lines)
        want += l.text;
    console();
    cmd_nodes(nullptr, "");
    EXPECT_EQ(console(), want + "Total of 4 computers found on the network.\n");
}

TEST_F(NetDb, ConnsListing)
{
    console();
    cmd_conns(nullptr, "");
    EXPECT_EQ(console(), "IP Addresses        ports       remote bytes  local bytes   state\nNo Connections detected\n");

    Conn* u = conn_new(1, KIND_UDP, ip4(192, 168, 1, 10), 1025, ip4(10, 0, 0, 1), 53);
    u->local.bytes = 200;
    u->remote.bytes = 300;
    Conn* t = conn_new(1, KIND_TCP, ip4(192, 168, 1, 10), 40000, ip4(198, 51, 100, 7), 443);
    t->state.store(TCPS_ESTABLISHED);
    t->local.bytes = 1;
    t->remote.bytes = 4000000000u;
    std::string lu = "192.168.1.10 <-> 10.0.0.1,   1025 <-> 53   300  200   \n";
    std::string lt = "192.168.1.10 <-> 198.51.100.7,   40000 <-> 443   4000000000  1   4 \n";
    console();
    cmd_conns(nullptr, "");
    // In bucket order; within one bucket the older first.
    EXPECT_EQ(console(),
              "IP Addresses        ports       remote bytes  local bytes   state\n" + (t->bucket < u->bucket ? lt + lu : lu + lt));
}

TEST_F(NetDb, InternetHostsListing)
{
    IpHost* h = iphost_new(2, ip4(198, 51, 100, 7));
    name_set(h->name, "www.example.org", 15);
    h->conns = 3;
    iphost_new(1, ip4(198, 51, 100, 8));
    console();
    cmd_inlist(nullptr, "");
    std::string out = console();
    EXPECT_EQ(out.rfind("  IP  - conns - iface - name\n", 0), 0u) << out;
    EXPECT_NE(out.find("\n198.51.100.7 - 3 - 2 - www.example.org\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n198.51.100.8 - 0 - 1 - \n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n0.0.0.0 - 0 - 0 - "), std::string::npos) << out;  // the placeholder
    EXPECT_EQ(count_of(out, "\n"), 4u);
    h->conns = 0;
}

// "%d[%d]," for each bucket of the keys' buckets, in bucket order.
template <class Key, class Bucket>
std::string loads(std::initializer_list<Key> keys, Bucket bucket)
{
    std::map<int, int> n;
    for (const Key& k : keys)
        n[bucket(k)]++;
    std::string s;
    for (auto [b, count] : n)
        s += std::to_string(b) + "[" + std::to_string(count) + "],";
    return s;
}

TEST_F(NetDb, HashLoadListing)
{
    const Mac a = {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}, b = mac_sharing_bucket(a), c = {{0, 0, 0, 0, 0, 5}};
    machost_new(1, a.b, ip4(192, 168, 1, 5), 5, -1);
    machost_new(1, b.b, ip4(192, 168, 1, 6), 5, -1);
    machost_new(2, c.b, ip4(10, 9, 9, 9), 5, -1);
    std::string hosts = loads({a, b, c}, [](const Mac& m) { return machost_bucket(m.b); });
    std::string ips = loads({0u, ip4(192, 168, 1, 5), ip4(192, 168, 1, 6), ip4(10, 9, 9, 9)}, iphost_bucket);
    ASSERT_NE(hosts.find("[2],"), std::string::npos) << hosts;
    std::string mh = "(" + std::to_string(machost_buckets) + " buckets) ";
    std::string ih = "(" + std::to_string(iphost_buckets) + " buckets) ";
    std::string ch = "(" + std::to_string(conn_buckets) + " buckets) ";
    struct Case {
        const char* line;
        std::string out;
    } cases[] = {
        {"hashload hosts", "Hash distribution:\nhosts table " + mh + hosts + "\n"},
        {"hashload ip", "Hash distribution:\nIP hosts table " + ih + ips + "\n"},
        {"hashload conns", "Hash distribution:\nconnections table " + ch + "No items in hash table\n"},
        {"hashload virus", "Hash distribution:\nNo items in hash table\n"},
        {"hashload", "usage: hashload [hosts|ip|conns|virus]\n"},
        {"hashload x", "usage: hashload [hosts|ip|conns|virus]\n"},
        {"h i", "Hash distribution:\nIP hosts table " + ih + ips + "\n"},  // "h" is hashload
    };
    for (const Case& c : cases) {
        console();
        console_dispatch(c.line);
        std::string out = console();
        // The dispatcher's prompt follows the command's output.
        EXPECT_EQ(out.substr(0, c.out.size()), c.out) << c.line;
    }
}

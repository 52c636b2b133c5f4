// DNS observation: the message reader over crafted names and records, answers
// naming hosts and connections, the name servers an answer may add, blocked
// names teaching their addresses, and the reverse lookups the agent sends.
#include "analysis/dns.h"
#include "analysis/dnsmsg.h"
#include "netdb/revlookup.h"
#include "netif/dnsservers.h"
#include "peers/udpsock.h"
#include "policy/blocklist.h"
#include "policy/community.h"
#include "policy/block6.h"
#include "policy/dnslearn.h"
#include "dnsnames.h"
#include "lan.h"

#include <climits>
#include <memory>

namespace {
Bytes8 header(uint16_t id, uint16_t flags, uint16_t qd, uint16_t an, uint16_t ns = 0, uint16_t ar = 0)
{
    Bytes8 v;
    for (uint16_t x : {id, flags, qd, an, ns, ar})
        put16(v, x);
    return v;
}

Bytes8 rr(const Bytes8& name, uint16_t type, uint32_t ttl, const Bytes8& data, uint16_t cls = 1)
{
    Bytes8 v = name;
    put16(v, type);
    put16(v, cls);
    put32(v, ttl);
    put16(v, (uint16_t)data.size());
    return cat(v, data);
}

Bytes8 question(const std::string& name, uint16_t type)
{
    Bytes8 v = labels(name);
    put16(v, type);
    put16(v, 1);
    return v;
}

Bytes8 addr_bytes(const char* dotted)
{
    Bytes8 v;
    putip(v, ip4(dotted));
    return v;
}

const Bytes8 QPTR = {0xC0, 0x0C};  // the question's name
constexpr uint16_t RESPONSE = 0x8180;
constexpr uint16_t NXDOMAIN = 0x8183;

// A response to an A question for name, answering with these addresses.
Bytes8 a_response(const std::string& name, std::initializer_list<const char*> addrs, uint32_t ttl = 300,
                  uint16_t flags = RESPONSE)
{
    Bytes8 m = cat(header(0x4242, flags, 1, (uint16_t)addrs.size()), question(name, DNS_TYPE_A));
    for (const char* a : addrs)
        m = cat(m, rr(QPTR, DNS_TYPE_A, ttl, addr_bytes(a)));
    return m;
}

// The name decoder over a message held in a block of exactly its size, so
// that any read past it is a fault under the sanitizer.
struct Decoded {
    bool ok;
    std::string text;
    uint32_t end;
};
Decoded decode_at(const Bytes8& msg, uint32_t off)
{
    std::unique_ptr<uint8_t[]> b(new uint8_t[msg.size() ? msg.size() : 1]);
    memcpy(b.get(), msg.data(), msg.size());
    char out[DNS_NAME_LEN];
    memset(out, 'x', sizeof out);
    uint32_t end = 0;
    bool ok = dns_name({b.get(), (uint32_t)msg.size()}, off, out, &end);
    EXPECT_LT(strnlen(out, sizeof out), sizeof out) << "no terminator";
    return {ok, out, end};
}

std::string repeat(char c, size_t n) { return std::string(n, c); }

// Names of 255 and 256 characters, of labels of 63 at most.
std::string name_255() { return repeat('a', 63) + "." + repeat('b', 63) + "." + repeat('c', 63) + "." + repeat('d', 63); }
std::string name_256() { return repeat('a', 63) + "." + repeat('b', 63) + "." + repeat('c', 63) + "." + repeat('d', 62) + ".e"; }
}  // namespace

TEST(DnsName, CraftedNamesDecodeOrFailWithinTheMessage)
{
    Bytes8 hdr(12, 0);
    struct Case {
        const char* what;
        Bytes8 msg;
        uint32_t off;
        bool ok;
        std::string text;
        uint32_t end;
    };
    std::string n255 = name_255(), n256 = name_256();
    ASSERT_EQ(n255.size(), 255u);
    ASSERT_EQ(n256.size(), 256u);
    Bytes8 back = cat(cat(hdr, labels("example.com")), Bytes8{3, 'w', 'w', 'w', 0xC0, 12});
    Case cases[] = {
        {"plain", cat(hdr, labels("www.example.com")), 12, true, "www.example.com", 29},
        {"root", cat(hdr, Bytes8{0}), 12, true, "", 13},
        {"pointer back", back, 25, true, "www.example.com", 31},
        {"pointer to itself", cat(hdr, Bytes8{0xC0, 12}), 12, false, "", 0},
        {"loop through a label", cat(hdr, Bytes8{1, 'a', 0xC0, 12}), 12, false, "", 0},
        {"loop of two names", cat(cat(hdr, Bytes8{1, 'a', 0xC0, 16}), Bytes8{1, 'b', 0xC0, 12}), 16, false, "", 0},
        {"pointer forward", cat(cat(hdr, Bytes8{0xC0, 14}), labels("x")), 12, false, "", 0},
        {"pointer past the end", cat(hdr, Bytes8{0xC1, 0}), 12, false, "", 0},
        {"pointer cut in half", cat(hdr, Bytes8{0xC0}), 12, false, "", 0},
        {"label of 63", cat(hdr, labels(repeat('b', 63))), 12, true, repeat('b', 63), 77},
        {"label type 0x40", cat(cat(hdr, Bytes8{0x40}), Bytes8(64, 'b')), 12, false, "", 0},
        {"label type 0x80", cat(cat(hdr, Bytes8{0x80}), Bytes8(128, 'b')), 12, false, "", 0},
        {"label past the end", cat(hdr, Bytes8{5, 'a', 'b'}), 12, false, "", 0},
        {"no root label", cat(hdr, Bytes8{1, 'a'}), 12, false, "", 0},
        {"name of 255", cat(hdr, labels(n255)), 12, true, n255, (uint32_t)(12 + n255.size() + 2)},
        {"name of 256", cat(hdr, labels(n256)), 12, false, "", 0},
        {"offset past the end", hdr, 12, false, "", 0},
        {"control bytes", cat(hdr, Bytes8{3, 'a', 0, '\n', 0}), 12, true, "a??", 17},
    };
    for (const Case& c : cases) {
        Decoded d = decode_at(c.msg, c.off);
        EXPECT_EQ(d.ok, c.ok) << c.what;
        EXPECT_EQ(d.text, c.text) << c.what;
        if (c.ok) {
            EXPECT_EQ(d.end, c.end) << c.what;
        }
    }
}

TEST(DnsName, PointerChainsEndAfterAFixedNumberOfJumps)
{
    // Name k is one label and a pointer to name k - 1, each lying after the one
    // it points to; name 0 is "z".
    for (int jumps : {DNS_MAX_JUMPS, DNS_MAX_JUMPS + 1}) {
        Bytes8 m(12, 0);
        std::vector<uint32_t> at = {12};
        m = cat(m, labels("z"));
        for (int k = 1; k <= jumps; k++) {
            at.push_back((uint32_t)m.size());
            m = cat(m, Bytes8{1, 'a', 0xC0, (uint8_t)at[k - 1]});
        }
        Decoded d = decode_at(m, at.back());
        EXPECT_EQ(d.ok, jumps <= DNS_MAX_JUMPS) << jumps;
        if (d.ok) {
            EXPECT_EQ(d.text.size(), (size_t)jumps * 2 + 1);
        }
    }
}

TEST(DnsWalk, RecordsCutShortEndTheWalk)
{
    Bytes8 ok = a_response("example.com", {"192.0.2.7"});
    struct Case {
        const char* what;
        size_t keep;  // bytes of ok kept
        int records;  // read before the end or the failure
        int last;     // the last dns_walk_next result
    };
    size_t q_end = 12 + 13 + 4;
    Case cases[] = {
        {"whole", ok.size(), 2, 0},
        {"cut in the data", ok.size() - 1, 1, -1},
        {"cut in the length", q_end + 2 + 4 + 4 + 1, 1, -1},
        {"cut in the question", q_end - 1, 0, -1},
        {"header only", 12, 0, -1},
    };
    for (const Case& c : cases) {
        std::unique_ptr<uint8_t[]> b(new uint8_t[c.keep]);
        memcpy(b.get(), ok.data(), c.keep);
        DnsWalk w;
        ASSERT_TRUE(dns_walk_start(&w, {b.get(), (uint32_t)c.keep})) << c.what;
        DnsRecord r;
        int n = 0, got;
        while ((got = dns_walk_next(&w, &r)) == 1)
            n++;
        EXPECT_EQ(n, c.records) << c.what;
        EXPECT_EQ(got, c.last) << c.what;
    }
    DnsWalk w;
    uint8_t eleven[11] = {};
    EXPECT_FALSE(dns_walk_start(&w, {eleven, 11}));
}

namespace {
const Mac CLIENT = mac_n(40);
constexpr const char* CLIENT_IP = "192.168.1.40";
constexpr const char* SERVER_IP = "198.51.100.53";  // beyond the router

struct Dns : DecoderLan {
    void SetUp() override
    {
        DecoderLan::SetUp();
        clear_servers();
        dns_queries_reset();
        dns_lookup_count_reset();
        blocklists_clear();
        community_reset();
        dns_crossmatches.store(0);
    }
    void TearDown() override
    {
        clear_servers();
        dns_queries_reset();
        blocklists_clear();
        community_reset();
        udp_slots_reset();
        DecoderLan::TearDown();
    }
    static void clear_servers()
    {
        for (auto& s : dnsservers)
            s.store(0);
    }
    void query(const std::string& name, const char* server = SERVER_IP, uint16_t type = DNS_TYPE_A)
    {
        Bytes8 m = cat(header(0x4242, 0x0100, 1, 0), question(name, type));
        rx(eth(ROUTER, CLIENT, 0x0800, ipv4(CLIENT_IP, server, 17, udp(33333, 53, m))));
    }
    void answer(const Bytes8& m, const char* server = SERVER_IP, uint16_t sport = 53)
    {
        rx(eth(CLIENT, ROUTER, 0x0800, ipv4(server, CLIENT_IP, 17, udp(sport, 33333, m))));
    }
    Conn* conn(const char* server = SERVER_IP)
    {
        int dir;
        return conn_lookup(ip4(CLIENT_IP), ip4(server), 33333, 53, KIND_UDP, &dir);
    }
    std::string name_of(const char* addr)
    {
        IpHost* h = iphost_find(0, ip4(addr));
        return h ? h->name : "(no host)";
    }
};
}  // namespace

TEST_F(Dns, AnswerNamesTheHostAndTheConnection)
{
    query("www.example.com");
    answer(a_response("www.example.com", {"192.0.2.7", "192.0.2.8"}));
    EXPECT_EQ(name_of("192.0.2.7"), "www.example.com");
    EXPECT_EQ(name_of("192.0.2.8"), "www.example.com");
    Conn* c = conn();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->url, "Name \"www.example.com\" is IP 192.0.2.8");
    EXPECT_EQ(anomalies(), "");

    // A name longer than 32 characters names the host cut to 32.
    std::string longname = "a-rather-long-host-name.of-some.example.org";
    answer(a_response(longname, {"192.0.2.9"}));
    EXPECT_EQ(name_of("192.0.2.9"), longname.substr(0, 32));
}

TEST_F(Dns, NameErrorAndEmptyAnswersChangeNothing)
{
    query("nowhere.example");
    answer(a_response("nowhere.example", {"192.0.2.7"}, 300, NXDOMAIN));
    answer(a_response("nowhere.example", {}));
    EXPECT_EQ(iphost_find(0, ip4("192.0.2.7")), nullptr);
    Conn* c = conn();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->url, "");
}

TEST_F(Dns, PtrAnswerNamesTheHostOfTheReversedAddress)
{
    Bytes8 m = cat(header(7, RESPONSE, 1, 1), question("7.2.0.192.in-addr.arpa", DNS_TYPE_PTR));
    m = cat(m, rr(QPTR, DNS_TYPE_PTR, 60, labels("host7.example.net")));
    answer(m);
    EXPECT_EQ(name_of("192.0.2.7"), "host7.example.net");
    EXPECT_STREQ(conn()->url, "Name \"7.2.0.192.in-addr.arpa\" is unknown to DNS system");

    // Not a reverse name, a short form, a bad octet: counted, nothing named.
    for (const char* q : {"www.example.com", "2.0.192.in-addr.arpa", "7.2.0.300.in-addr.arpa"}) {
        Bytes8 bad = cat(header(7, RESPONSE, 1, 1), question(q, DNS_TYPE_PTR));
        answer(cat(bad, rr(QPTR, DNS_TYPE_PTR, 60, labels("evil.example"))));
    }
    EXPECT_EQ(rx_anomaly_count(RXA_DNS_PTR_NAME), 3u);
    EXPECT_EQ(iphost_find(0, ip4("192.0.2.0")), nullptr);
}

TEST_F(Dns, MalformedAnswersKeepWhatCameBefore)
{
    query("example.com");
    Bytes8 good = rr(QPTR, DNS_TYPE_A, 60, addr_bytes("192.0.2.1"));
    Bytes8 q = question("example.com", DNS_TYPE_A);
    Bytes8 start2 = cat(cat(header(1, RESPONSE, 1, 2), q), good);
    struct Case {
        const char* what;
        Bytes8 msg;
        RxAnomaly counted;
        bool named;  // the good record before the fault still names its host
    };
    Case cases[] = {
        {"A of 5 bytes", cat(start2, rr(QPTR, DNS_TYPE_A, 60, Bytes8(5, 1))), RXA_DNS_RECORD, true},
        {"data past the end", cat(start2, Bytes8{0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 9, 0, 40, 1}), RXA_DNS_RECORD, true},
        {"record cut in its header", cat(start2, Bytes8{0xC0, 12, 0, 1, 0}), RXA_DNS_RECORD, true},
        {"PTR target pointing forward", cat(start2, rr(QPTR, DNS_TYPE_PTR, 60, Bytes8{0xC0, 0x50})), RXA_DNS_NAME,
         true},
        {"question name looping", cat(header(1, RESPONSE, 1, 1), Bytes8{0xC0, 12, 0, 1, 0, 1}), RXA_DNS_NAME, false},
        {"header cut", Bytes8(11, 0x80), RXA_DNS_SHORT, false},
    };
    for (const Case& c : cases) {
        rx_anomalies_clear();
        tables_clear();
        answer(c.msg);
        EXPECT_EQ(rx_anomaly_count(c.counted), 1u) << c.what << "\n" << anomalies();
        EXPECT_EQ(name_of("192.0.2.1"), c.named ? "example.com" : "(no host)") << c.what;
    }
    // A record of another class ends the walk quietly.
    tables_clear();
    answer(cat(cat(header(1, RESPONSE, 1, 2), q), cat(rr(QPTR, 1, 60, addr_bytes("192.0.2.2"), 3), good)));
    EXPECT_EQ(iphost_find(0, ip4("192.0.2.1")), nullptr);
}

TEST_F(Dns, OnlyAnAskedServerTakesASlotAndAFourthIsNotKept)
{
    // An answer from port 53 that no query went to.
    answer(a_response("example.com", {"192.0.2.7"}), "203.0.113.66");
    EXPECT_EQ(dnsservers[0].load(), 0u);
    const char* servers[] = {"198.51.100.1", "198.51.100.2", "198.51.100.3", "198.51.100.4"};
    for (const char* s : servers) {
        query("example.com", s);
        answer(a_response("example.com", {"192.0.2.7"}), s);
    }
    // The three asked first, in order; the client that asked is none of them.
    for (int i = 0; i < MAXDNS; i++)
        EXPECT_EQ(dnsservers[i].load(), ip4(servers[i])) << i;
}

namespace {
struct DnsBlocked : Dns {
    BlockedName* ads = nullptr;
    void SetUp() override
    {
        Dns::SetUp();
        ads = tv_newname("adserver.example", community_local());
        ASSERT_NE(ads, nullptr);
        ads->bi.reason = reason_byname("Ads");
        query("adserver.example");  // the server is asked, and answers
    }
};
}  // namespace

TEST_F(DnsBlocked, AnswerTeachesTheAddressWithItsHoldTime)
{
    answer(a_response("adserver.example", {"203.0.113.9", "203.0.113.3"}, 300));
    for (const char* a : {"203.0.113.9", "203.0.113.3"}) {
        BlockedIp* ip = tv_findip(ip4(a));
        ASSERT_NE(ip, nullptr) << a;
        EXPECT_EQ(ip->owner, ads) << a;
        EXPECT_EQ(ip->origin, BO_DNS) << a;
        EXPECT_EQ(ip->timeout, 300u * 36 + 1080) << a;
        EXPECT_EQ(ip->bi.reason, ads->bi.reason) << a;
        EXPECT_EQ(tv_blockstate(&ip->bi), 0) << a;
    }
    // Kept in ascending order.
    ASSERT_NE(ads->ips, nullptr);
    EXPECT_EQ(ads->ips->addr, ip4("203.0.113.3"));
    EXPECT_EQ(ads->ttl, 300);
    // A name below it finds it through its last two labels.
    answer(a_response("cdn.adserver.example", {"203.0.113.20"}, 0));
    BlockedIp* sub = tv_findip(ip4("203.0.113.20"));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->timeout, DNS_HOLD_ZERO_TTL);
}

TEST_F(DnsBlocked, TimeToLiveCannotOverflowTheHoldTime)
{
    for (uint32_t ttl : {0x7FFFFFFFu, 0xFFFFFFFFu, 119304647u}) {
        blocklists_clear();
        ads = tv_newname("adserver.example", community_local());
        answer(a_response("adserver.example", {"203.0.113.9"}, ttl));
        BlockedIp* ip = tv_findip(ip4("203.0.113.9"));
        ASSERT_NE(ip, nullptr) << ttl;
        EXPECT_EQ(ip->timeout, DNS_HOLD_MAX) << ttl;
        EXPECT_EQ(ads->ttl, ttl > INT_MAX ? INT_MAX : (int32_t)ttl) << ttl;
    }
    EXPECT_EQ(dns_holdtime(1000), 1000u * 36 + 1080);
}

TEST_F(DnsBlocked, ForgedAnswersNeverBlockThisComputerItsRouterServersOrLan)
{
    dnsservers_add(ip4("9.9.9.9"));
    nets[1].ipaddr = ip4("172.20.0.2");
    nets[1].netmask = ip4("255.255.0.0");
    nets[1].router = ip4("172.20.0.1");
    for (const char* a : {"192.168.1.5", "192.168.1.1", "192.168.1.77", "192.168.1.255", "9.9.9.9", "172.20.0.1",
                          "172.20.9.9", "127.0.0.1", "0.0.0.0", "224.0.0.251", "255.255.255.255"}) {
        answer(a_response("adserver.example", {a}));
        EXPECT_EQ(tv_findip(ip4(a)), nullptr) << a;
    }
    EXPECT_EQ(ads->ips, nullptr);
    EXPECT_EQ(rx_anomaly_count(RXA_DNS_BLOCK_REFUSED), 11u);
    // The placeholder and the fixed names keep theirs.
    EXPECT_STRNE(iphost_placeholder.load()->name, "adserver.example");
}

TEST_F(DnsBlocked, AnAddressOfAnotherNameIsACrossMatch)
{
    BlockedName* other = tv_newname("tracker.example.org", community_local());
    ASSERT_NE(other, nullptr);
    answer(a_response("tracker.example.org", {"203.0.113.9"}));
    answer(a_response("adserver.example", {"203.0.113.9"}));
    answer(a_response("adserver.example", {"203.0.113.9"}));
    BlockedIp* ip = tv_findip(ip4("203.0.113.9"));
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->owner, other);
    EXPECT_EQ(dns_crossmatches.load(), 2u);
    EXPECT_TRUE(saw("tvdn_ckdnp: cross-matched IP address 203.0.113.9\n"));
    EXPECT_TRUE(saw("tvdn_ckdnp: dnp name adserver.example  cip name tracker.example.org \n"));
    // One line a minute, however many answers.
    size_t first = console.find("cross-matched");
    EXPECT_EQ(console.find("cross-matched", first + 1), std::string::npos);

    // An address blocked by itself joins the name that resolves to it, and keeps no time-out.
    BlockedIp* own = tv_newip(ip4("203.0.113.50"), nullptr, BO_RUN, community_local());
    ASSERT_NE(own, nullptr);
    answer(a_response("adserver.example", {"203.0.113.50"}));
    EXPECT_EQ(own->owner, ads);
    EXPECT_EQ(own->timeout, 0u);
}

TEST(DnsQuery, PtrQueryIsLaidOutByteForByte)
{
    uint8_t out[552];
    size_t n = dns_ptr_query(ip4("192.0.2.7"), 0x1234, out, sizeof out);
    Bytes8 want = cat(header(0x1234, 0x0100, 1, 0), question("7.2.0.192.in-addr.arpa", DNS_TYPE_PTR));
    ASSERT_EQ(n, want.size());
    EXPECT_EQ(Bytes8(out, out + n), want);
    EXPECT_EQ(dns_ptr_query(ip4("192.0.2.7"), 1, out, want.size() - 1), 0u);
}

TEST_F(Dns, ReverseLookupsAlternateAndSkipPrivateRanges)
{
    OutputCapture out;
    IpHost* h = iphost_new(0, ip4("192.0.2.7"));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(dns_reverse_lookup_send(h), RC_NOOPEN);  // no name server yet
    dnsservers_add(ip4("127.0.0.1"));
    dnsservers_add(ip4("127.0.0.2"));
    for (const char* a : {"10.1.1.1", "192.168.5.5", "172.16.0.9", "172.31.255.1", "127.0.0.9", "169.254.1.1",
                          "224.0.0.1", "240.1.1.1", "0.0.0.0"}) {
        IpHost* p = iphost_new(0, ip4(a));
        EXPECT_EQ(dns_reverse_lookup_send(p), RC_BADVALUE) << a;
        EXPECT_FALSE(revlookup_wanted(ip4(a))) << a;
    }
    EXPECT_TRUE(revlookup_wanted(ip4("172.32.0.1")));
    EXPECT_EQ(dns_lookup_count(), 0u);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(dns_reverse_lookup_send(h), 0) << i;
    EXPECT_EQ(dns_lookup_count(), 4u);
    // One socket to each server: the lookups went to both.
    int to1 = 0, to2 = 0;
    for (int i = 0; i < UDP_SLOTS; i++) {
        const UdpSlot& s = udp_slots()[i];
        if (s.inuse && s.port == 53) {
            to1 += s.addr == ip4("127.0.0.1");
            to2 += s.addr == ip4("127.0.0.2");
        }
    }
    EXPECT_EQ(to1, 1);
    EXPECT_EQ(to2, 1);
}

namespace {
Bytes8 aaaa_response(const std::string& name, std::initializer_list<const char*> addrs, uint32_t ttl = 300)
{
    Bytes8 m = cat(header(0x4243, RESPONSE, 1, (uint16_t)addrs.size()), question(name, DNS_TYPE_AAAA));
    for (const char* a : addrs)
        m = cat(m, rr(QPTR, DNS_TYPE_AAAA, ttl, addr6(a)));
    return m;
}

BlockedName* learned6(const char* text)
{
    Bytes8 a = addr6(text);
    return block6_find(a.data());
}

struct DnsBlocked6 : DnsBlocked {
    void SetUp() override
    {
        DnsBlocked::SetUp();
        block6_clear();
    }
    void TearDown() override
    {
        block6_clear();
        DnsBlocked::TearDown();
    }
};
}  // namespace

TEST_F(DnsBlocked6, AaaaAnswersTeachIpv6AddressesButNeverLocalOrOwnOnes)
{
    // This computer's own IPv6 address, known from a frame it sent.
    rx(eth(ROUTER, OWN, 0x86DD, ipv6("2001:db8:1::5", "2001:db8:99::1", 17, udp(40000, 9))));
    struct Case {
        const char* addr;
        bool learned;
    } cases[] = {
        {"2001:db8:99::21", true},  {"2606:4700::1111", true}, {"fe80::1", false},
        {"ff02::1", false},         {"::1", false},            {"::", false},
        {"::ffff:203.0.113.9", false}, {"2001:db8:1::5", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.addr);
        answer(aaaa_response("adserver.example", {k.addr}));
        EXPECT_EQ(learned6(k.addr), k.learned ? ads : nullptr);
    }
    EXPECT_EQ(rx_anomaly_count(RXA_DNS_BLOCK_REFUSED), 6u);
    EXPECT_EQ(block6_count(), 2);
    // Nothing of it goes into the IPv4 lists the community file keeps.
    EXPECT_EQ(ads->ips, nullptr);

    // A name that is not blocked teaches nothing; a record of the wrong size is counted.
    answer(aaaa_response("news.example", {"2001:db8:99::30"}));
    EXPECT_EQ(learned6("2001:db8:99::30"), nullptr);
    Bytes8 bad = cat(header(9, RESPONSE, 1, 1), question("adserver.example", DNS_TYPE_AAAA));
    answer(cat(bad, rr(QPTR, DNS_TYPE_AAAA, 60, addr_bytes("203.0.113.9"))));
    EXPECT_EQ(rx_anomaly_count(RXA_DNS_RECORD), 1u);
    EXPECT_EQ(block6_count(), 2);
}

TEST_F(DnsBlocked6, AnAnswerCarriedOverIpv6TeachesToo)
{
    Bytes8 m = aaaa_response("adserver.example", {"2001:db8:99::44"});
    rx(eth(CLIENT, ROUTER, 0x86DD, ipv6("2001:db8:53::1", "2001:db8:1::40", 17, udp(53, 33333, m))));
    EXPECT_EQ(learned6("2001:db8:99::44"), ads);
    // A query is no answer, whatever its records.
    Bytes8 q = aaaa_response("adserver.example", {"2001:db8:99::45"});
    q[2] &= 0x7F;
    rx(eth(CLIENT, ROUTER, 0x86DD, ipv6("2001:db8:53::1", "2001:db8:1::40", 17, udp(53, 33333, q))));
    EXPECT_EQ(learned6("2001:db8:99::45"), nullptr);
}

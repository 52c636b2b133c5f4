// DHCP inspection: client names through the name sources, leases, name
// servers, the router option, and option lists that run short or long.
#include "analysis/track.h"
#include "netdb/names.h"
#include "netif/dnsservers.h"
#include "lan.h"

namespace {
// A real DHCP request (client 08:00:27:d7:f9:2b "jontes", requesting
// 10.64.94.199), from the UDP header on.
const char REAL_REQUEST[] =
    "0044 0043 0134 4fd8 0101 0600 cc16 9012 0000 0000 0a40 5ec7 0000 0000 0000 0000"
    "0000 0000 0800 27d7 f92b 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000"
    "0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000"
    "0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000"
    "0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000"
    "0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000"
    "0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000"
    "0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 6382 5363 3501 033d 0701 0800"
    "27d7 f92b 0c06 6a6f 6e74 6573 510a 0000 006a 6f6e 7465 732e 3c08 4d53 4654 2035"
    "2e30 370a 010f 0306 2c2e 2f1f 212b ff00 0000 0000";

const Mac CLIENT = {{0x08, 0x00, 0x27, 0xd7, 0xf9, 0x2b}};
const Mac SERVER = {{0x08, 0x00, 0x27, 0x3e, 0xba, 0x1f}};

// A BOOTP message of the given type for CLIENT with these options after the
// message type; end says whether the end option closes them.
Bytes8 bootp(uint8_t type, const Bytes8& options, bool end = true, uint32_t ciaddr = 0)
{
    Bytes8 m(236, 0);
    m[0] = type == 3 ? 1 : 2;
    m[1] = 1, m[2] = 6;
    memcpy(&m[12], &ciaddr, 4);
    memcpy(&m[28], CLIENT.b, 6);
    Bytes8 o = {0x63, 0x82, 0x53, 0x63, 53, 1, type};
    o = cat(o, options);
    if (end)
        o.push_back(255);
    return cat(m, o);
}

Bytes8 opt(uint8_t code, const std::string& value)
{
    Bytes8 v(value.size() + 2);
    v[0] = code;
    v[1] = (uint8_t)value.size();
    std::copy(value.begin(), value.end(), v.begin() + 2);
    return v;
}

struct Dhcp : DecoderLan {
    void SetUp() override
    {
        DecoderLan::SetUp();
        for (auto& d : dnsservers)
            d.store(0);
        // The client is known by its address first.
        rx(eth(OWN, CLIENT, 0x0800, ipv4("192.168.1.40", "192.168.1.5", 47, Bytes8(8, 0))));
        client = machost_find(CLIENT.b, 0);
        ASSERT_NE(client, nullptr);
    }
    void TearDown() override
    {
        for (auto& d : dnsservers)
            d.store(0);
        DecoderLan::TearDown();
    }
    void request(const Bytes8& msg, const char* src = "192.168.1.40", uint16_t sport = 68, int iface = 0)
    {
        rx(eth(BCAST, CLIENT, 0x0800, ipv4(src, "255.255.255.255", 17, udp(sport, 67, msg))), iface);
    }
    void from_server(const Bytes8& msg)
    {
        rx(eth(CLIENT, SERVER, 0x0800, ipv4("192.168.1.1", "192.168.1.40", 17, udp(67, 68, msg))));
    }
    MacHost* client = nullptr;
};

TEST_F(Dhcp, RealRequestNamesTheClient)
{
    Bytes8 u = hexbytes(REAL_REQUEST);
    rx(eth(BCAST, CLIENT, 0x0800, ipv4("192.168.1.40", "255.255.255.255", 17, u)));
    EXPECT_STREQ(client->name, "jontes");
    EXPECT_STREQ(client->iphost.load()->name, "jontes.");
    EXPECT_STREQ(client->iphost.load()->vendor, "MSFT 5.0");
    // The name source was cleared again by the later options (81, 60).
    EXPECT_EQ(machost_namesrc(client), NAMESRC_NONE);
}

TEST_F(Dhcp, RequestForAnotherAddressIsRemembered)
{
    client->flags.fetch_or(MH_DUPADDR);
    Bytes8 o = {50, 4, 192, 168, 1, 50};
    request(bootp(3, o));
    EXPECT_EQ(client->offered, ip4("192.168.1.50"));
    EXPECT_FALSE(client->flags.load() & MH_DUPADDR);
}

TEST_F(Dhcp, NameSourcesDecideWhoNamesTheHost)
{
    struct {
        uint32_t src;
        const char* before;
        const char* after;
        bool traced;
    } t[] = {
        {NAMESRC_DHCP, "beta", "alpha", true},
        {NAMESRC_NONE, "", "alpha", false},
        {NAMESRC_NETBIOS, "beta", "beta", false},
        {NAMESRC_USER, "beta", "beta", false},
    };
    for (auto& c : t) {
        snprintf(client->name, sizeof client->name, "%s", c.before);
        machost_set_namesrc(client, c.src);
        console.clear();
        request(bootp(3, opt(12, "alpha")));
        EXPECT_STREQ(client->name, c.after) << c.src;
        EXPECT_EQ(saw("DHCP code 12 replacing client name beta with alpha\n"), c.traced) << c.src << console;
    }
    EXPECT_EQ(machost_namesrc(client), NAMESRC_USER);
}

TEST_F(Dhcp, NamesFromTrafficAreCleanedAndBounded)
{
    request(bootp(3, opt(12, std::string("ev\x01il\x1b[2J\x7f") + "\n")));
    EXPECT_STREQ(client->name, "evil[2J");
    std::string longname(255, 'n');
    request(bootp(3, opt(12, longname)));
    EXPECT_EQ(strlen(client->name), 255u);
}

TEST_F(Dhcp, OfferAndAckOnlyNameViaTheClientsRequest)
{
    from_server(bootp(2, opt(12, "offered")));
    from_server(bootp(5, opt(12, "acked")));
    EXPECT_STREQ(client->name, "");
}

TEST_F(Dhcp, LeaseFromTheAcknowledgement)
{
    Bytes8 lease = {51, 4, 0, 0, 0x0e, 0x10};  // 3600 s
    from_server(bootp(5, lease));
    EXPECT_EQ(client->lease, 3600);
    EXPECT_EQ(client->leaseend, 100000u + 3600 * 18);
    Bytes8 infinite = {51, 4, 0xff, 0xff, 0xff, 0xff};
    from_server(bootp(5, infinite));
    EXPECT_EQ(client->lease, -1);
    EXPECT_EQ(client->leaseend, 100000u + 3600 * 18);
}

TEST_F(Dhcp, NameServersAndRouterOption)
{
    nets[0].router = 0;
    Bytes8 o = {6, 10, 192, 168, 1, 1, 8, 8, 8, 8, 9, 9, 3, 4, 192, 168, 1, 254};
    from_server(bootp(5, o));
    EXPECT_EQ(dnsservers[0].load(), ip4("192.168.1.1"));
    EXPECT_EQ(dnsservers[1].load(), ip4("8.8.8.8"));
    EXPECT_EQ(dnsservers[2].load(), 0u);  // the last two bytes are no address
    EXPECT_EQ(nets[0].router.load(), ip4("192.168.1.254"));
}

TEST_F(Dhcp, MalformedOptionListsRaiseOneAlert)
{
    struct {
        const char* what;
        Bytes8 msg;
    } t[] = {
        {"no end option", bootp(3, Bytes8(), false)},
        {"option longer than the message", bootp(3, Bytes8{12, 200, 'a', 'b'}, false)},
        {"length byte missing", bootp(3, Bytes8{12}, false)},
        {"312 bytes of pad", bootp(3, Bytes8(320, 0), false)},
    };
    for (auto& c : t) {
        console.clear();
        dhcp_backoff = {};
        request(c.msg);
        EXPECT_TRUE(saw("malformed DHCP option list\n")) << c.what << ": " << console;
    }
    // Cut inside the fixed part: counted, not inspected.
    console.clear();
    dhcp_backoff = {};
    request(Bytes8(100, 0));
    EXPECT_FALSE(saw("malformed DHCP option list"));
}

TEST_F(Dhcp, BadSourcePortOnTheViewedInterface)
{
    request(bootp(3, opt(12, "alpha")), "192.168.1.40", 1234);
    EXPECT_TRUE(saw("Bad source port (1234) in DHCP packet.\n Sender 08 00 27-D7 F9 2B; length:")) << console;
    EXPECT_STREQ(client->name, "");
    // On an interface that is not the viewed one it is inspected.
    viewed_iface = 1;
    console.clear();
    request(bootp(3, opt(12, "alpha")), "192.168.1.40", 1234);
    EXPECT_FALSE(saw("Bad source port"));
    EXPECT_STREQ(client->name, "alpha");
}

TEST_F(Dhcp, UnknownOptionIsLogged)
{
    request(bootp(3, opt(99, "xyz")));
    EXPECT_NE(log_text().find("unknown DHCP option from 192.168.1.40: 99, len 3\n"), std::string::npos);
}

TEST_F(Dhcp, AckForUnknownClientAddressGivesUp)
{
    // The ACK names an address no IP host has: the client keeps its own.
    from_server(bootp(5, opt(12, "x"), true, ip4("192.168.1.99")));
    EXPECT_TRUE(saw("dhcp ACK updating actual client IP from 192.168.1.40 to 192.168.1.99\n")) << console;
    EXPECT_EQ(client->iphost.load()->addr, ip4("192.168.1.40"));
    EXPECT_EQ(anomalies(), "DHCP ack for an address no IP host has: 1\n");
    EXPECT_FALSE(saw("trap at")) << console;
}

TEST_F(Dhcp, OptionListsWithoutTheirEndAreCounted)
{
    Bytes8 many;
    for (int i = 0; i < 110; i++)
        many = cat(many, opt(77, "x"));
    struct {
        const char* what;
        Bytes8 options;
    } t[] = {{"320 bytes of pad", Bytes8(320, 0)}, {"options past 312 bytes", many}};
    for (auto& c : t) {
        rx_anomalies_clear();
        console.clear();
        dhcp_backoff = {};
        request(bootp(3, c.options, false));
        EXPECT_EQ(anomalies(), "DHCP option list without its end: 1\n") << c.what;
        EXPECT_TRUE(saw("malformed DHCP option list\n")) << c.what << ": " << console;
        EXPECT_FALSE(saw("trap at")) << c.what << ": " << console;
    }
}

TEST_F(Dhcp, DomainOptionOfARequestIsCountedAndNamesTheHost)
{
    request(bootp(3, opt(15, "example.org")));
    EXPECT_STREQ(client->name, "example.org");
    EXPECT_EQ(machost_namesrc(client), NAMESRC_DHCP);
    EXPECT_EQ(anomalies(), "DHCP request naming a domain: 1\n");
    EXPECT_FALSE(saw("trap at")) << console;
}

TEST_F(Dhcp, ClientWhoseIpHostIsGoneIsCountedAndLeftAlone)
{
    IpHost* ih = client->iphost.load();
    ASSERT_NE(ih, nullptr);
    iphost_delete(ih, iphost_bucket(ih->addr));
    ASSERT_EQ(client->iphost.load(), nullptr);
    console.clear();
    // A renewal from an unconfigured client comes from 0.0.0.0: nothing binds it again.
    request(bootp(3, opt(12, "alpha")), "0.0.0.0");
    EXPECT_STREQ(client->name, "");
    EXPECT_EQ(anomalies(), "frame from a MAC host without its IP host: 1\n");
    EXPECT_FALSE(saw("trap at")) << console;
}
}  // namespace

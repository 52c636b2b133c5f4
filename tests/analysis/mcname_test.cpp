// Names from mDNS and LLMNR responses: a host's answers for its own address
// name it, answers for others and queries do not, stronger names stay, and
// malformed messages fault nothing and name nobody.
#include "analysis/mcname.h"
#include "analysis/dnsmsg.h"
#include "dnsnames.h"
#include "lan.h"

namespace {
const Mac MDNS_GROUP = {{0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB}};
constexpr uint16_t RESPONSE = 0x8400;  // an authoritative answer, as responders send
constexpr uint16_t FLUSH_IN = 0x8001;  // class IN with the cache-flush bit

Bytes8 header(uint16_t flags, uint16_t qd, uint16_t an, uint16_t ar = 0)
{
    Bytes8 v;
    for (uint16_t x : {(uint16_t)0, flags, qd, an, (uint16_t)0, ar})
        put16(v, x);
    return v;
}

// A record's name and fixed fields, its data left for the caller.
Bytes8 rr_head(const Bytes8& name, uint16_t type, uint16_t rdlen, uint16_t cls = FLUSH_IN, uint32_t ttl = 120)
{
    Bytes8 v = name;
    put16(v, type);
    put16(v, cls);
    put32(v, ttl);
    put16(v, rdlen);
    return v;
}

Bytes8 rr(const Bytes8& name, uint16_t type, const Bytes8& data, uint16_t cls = FLUSH_IN, uint32_t ttl = 120)
{
    return cat(rr_head(name, type, (uint16_t)data.size(), cls, ttl), data);
}

Bytes8 addr(const char* dotted)
{
    Bytes8 v;
    putip(v, ip4(dotted));
    return v;
}

// An unsolicited announcement: one A answer.
Bytes8 a_answer(const std::string& name, const char* a, uint16_t flags = RESPONSE)
{
    return cat(header(flags, 0, 1), rr(labels(name), DNS_TYPE_A, addr(a)));
}

// SRV data: priority, weight, port, then the target's name.
Bytes8 srv_data(const std::string& target)
{
    Bytes8 v;
    for (uint16_t x : {(uint16_t)0, (uint16_t)0, (uint16_t)7000})
        put16(v, x);
    return cat(v, labels(target));
}

// A service answer as responders send it: the SRV record in the answers,
// the target's A record in the additional section.
// The A record is the target's unless owner names another.
Bytes8 service(const std::string& instance, const std::string& target, const char* a = "192.168.1.40",
               uint32_t ttl = 120, const std::string& owner = "")
{
    return cat(cat(header(RESPONSE, 0, 1, 1), rr(labels(instance), DNS_TYPE_SRV, srv_data(target), FLUSH_IN, ttl)),
               rr(labels(owner.empty() ? target : owner), DNS_TYPE_A, addr(a)));
}

struct McName : DecoderLan {
    const Mac host = mac_n(40);
    void hello(const char* src = "192.168.1.40")
    {
        rx(eth(OWN, host, 0x0800, ipv4(src, "192.168.1.5", 47, Bytes8(8, 0))));
    }
    void send(const Bytes8& msg, uint16_t port = PORT_MDNS, const char* src = "192.168.1.40")
    {
        rx(eth(MDNS_GROUP, host, 0x0800, ipv4(src, "224.0.0.251", 17, udp(port, port, msg))));
    }
    MacHost* mh() { return machost_find(host.b, 0); }
};
}  // namespace

TEST_F(McName, AnswersForTheSendersOwnAddressNameIt)
{
    Bytes8 ptr = cat(header(RESPONSE, 0, 1), rr(labels("40.1.168.192.in-addr.arpa"), DNS_TYPE_PTR, labels("nas.local")));
    Bytes8 ptr_other =
        cat(header(RESPONSE, 0, 1), rr(labels("41.1.168.192.in-addr.arpa"), DNS_TYPE_PTR, labels("nas.local")));
    // The A record for another address first, then the sender's own, in the additional section.
    Bytes8 second = cat(cat(header(RESPONSE, 0, 1, 1), rr(labels("other.local"), DNS_TYPE_A, addr("192.168.1.41"))),
                        rr(labels("Printer.LOCAL"), DNS_TYPE_A, addr("192.168.1.40")));
    Bytes8 query = cat(header(0, 1, 0), Bytes8{});
    query = cat(query, labels("laptop.local"));
    put16(query, DNS_TYPE_A);
    put16(query, 1);
    struct Case {
        const char* what;
        Bytes8 msg;
        uint16_t port;
        const char* name;
        uint32_t src;
    } cases[] = {
        {"mDNS A", a_answer("laptop.local", "192.168.1.40"), PORT_MDNS, "laptop", NAMESRC_MDNS},
        {"LLMNR A", a_answer("WIN-PC7", "192.168.1.40", 0x8000), PORT_LLMNR, "WIN-PC7", NAMESRC_LLMNR},
        {"PTR for its reversed address", ptr, PORT_MDNS, "nas", NAMESRC_MDNS},
        {"its own after another's", second, PORT_MDNS, "Printer", NAMESRC_MDNS},
        {"A for another address", a_answer("thief.local", "192.168.1.41"), PORT_MDNS, "", NAMESRC_NONE},
        {"PTR for another address", ptr_other, PORT_MDNS, "", NAMESRC_NONE},
        {"a query", query, PORT_MDNS, "", NAMESRC_NONE},
        {"from another port", a_answer("laptop.local", "192.168.1.40"), 5354, "", NAMESRC_NONE},
        {"only the suffix", a_answer("local", "192.168.1.40"), PORT_MDNS, "local", NAMESRC_MDNS},
        {"control bytes", a_answer(std::string("a\x01<script>b.local"), "192.168.1.40"), PORT_MDNS, "a?<script>b",
         NAMESRC_MDNS},
    };
    for (const Case& c : cases) {
        tables_clear();
        hello();
        ASSERT_NE(mh(), nullptr) << c.what;
        lanstate[0].flags = 0;
        send(c.msg, c.port);
        EXPECT_STREQ(mh()->name, c.name) << c.what;
        EXPECT_EQ(machost_namesrc(mh()), c.src) << c.what;
        EXPECT_EQ((lanstate[0].flags.load() & LS_CHANGED) != 0, c.name[0] != '\0') << c.what;
    }
    EXPECT_EQ(anomalies(), "");
}

TEST_F(McName, StrongerNamesStayAndRepeatsChangeNothing)
{
    struct Case {
        uint32_t have;
        uint16_t port;
        const char* want;
    } cases[] = {
        {NAMESRC_DHCP, PORT_MDNS, "given"},     {NAMESRC_NETBIOS, PORT_LLMNR, "given"},
        {NAMESRC_USER, PORT_MDNS, "given"},     {NAMESRC_IPHOST, PORT_MDNS, "laptop"},
        {NAMESRC_LLMNR, PORT_MDNS, "laptop"},   {NAMESRC_MDNS, PORT_LLMNR, "laptop"},
    };
    for (const Case& c : cases) {
        tables_clear();
        hello();
        MacHost* h = mh();
        ASSERT_NE(h, nullptr);
        snprintf(h->name, sizeof h->name, "given");
        machost_set_namesrc(h, c.have);
        send(a_answer("laptop.local", "192.168.1.40", c.port == PORT_MDNS ? RESPONSE : 0x8000), c.port);
        EXPECT_STREQ(h->name, c.want) << c.have;
    }
    // The same answer again writes nothing new to the LAN file.
    lanstate[0].flags = 0;
    send(a_answer("laptop.local", "192.168.1.40", 0x8000), PORT_LLMNR);
    EXPECT_EQ(lanstate[0].flags.load() & LS_CHANGED, 0u);
}

TEST_F(McName, MalformedMessagesNameNobody)
{
    std::string n256 = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                       std::string(62, 'd') + ".e";
    Bytes8 loop = cat(cat(header(RESPONSE, 0, 1), rr_head(Bytes8{1, 'a', 0xC0, 12}, DNS_TYPE_A, 4, 1)),
                      addr("192.168.1.40"));
    Bytes8 whole = a_answer("laptop.local", "192.168.1.40");
    Bytes8 cut(whole.begin(), whole.end() - 2);
    Bytes8 short_a = cat(header(RESPONSE, 0, 1), rr(labels("laptop.local"), DNS_TYPE_A, Bytes8{192, 168, 1}));
    Bytes8 ptr_loop = cat(header(RESPONSE, 0, 1), rr_head(labels("40.1.168.192.in-addr.arpa"), DNS_TYPE_PTR, 2, 1));
    uint8_t self = (uint8_t)ptr_loop.size();
    ptr_loop = cat(ptr_loop, Bytes8{0xC0, self});
    Bytes8 a = rr(labels("tvbox.local"), DNS_TYPE_A, addr("192.168.1.40"));
    Bytes8 inst = labels("TV._airplay._tcp.local");
    // The target's name runs past the SRV data into the A record after it.
    Bytes8 past = srv_data("tvbox.local");
    past.resize(past.size() - 3);
    Bytes8 over = cat(cat(header(RESPONSE, 0, 1, 1), rr(inst, DNS_TYPE_SRV, past)), a);
    Bytes8 tiny = cat(cat(header(RESPONSE, 0, 1, 1), rr(inst, DNS_TYPE_SRV, Bytes8{0, 0, 0, 0, 0x1B, 0x58})), a);
    // A target that points at itself.
    Bytes8 looped = cat(header(RESPONSE, 0, 1, 1), rr_head(inst, DNS_TYPE_SRV, 8));
    uint8_t at = (uint8_t)(looped.size() + 6);
    looped = cat(cat(looped, Bytes8{0, 0, 0, 0, 0x1B, 0x58, 0xC0, at}), a);
    // An instance name of 256 characters.
    std::string long_inst = std::string(63, 'i') + "." + std::string(63, 'j') + "." + std::string(63, 'k') + "." +
                            std::string(44, 'l') + "._airplay._tcp.local";
    struct Case {
        const char* what;
        Bytes8 msg;
        const char* counter;
    } cases[] = {
        {"compression loop", loop, "DNS name malformed"},
        {"name of 256", a_answer(n256, "192.168.1.40"), "DNS name malformed"},
        {"record cut short", cut, "DNS record cut short"},
        {"A of 3 bytes", short_a, "DNS record cut short"},
        {"PTR pointing at itself", ptr_loop, "DNS name malformed"},
        {"header only", header(RESPONSE, 0, 3), "DNS record cut short"},
        {"shorter than a header", Bytes8{0, 0, 0x84, 0}, "DNS message shorter"},
        {"target past its data", over, "DNS record cut short"},
        {"SRV data of 6 bytes", tiny, "DNS record cut short"},
        {"target pointing at itself", looped, "DNS record cut short"},
        {"instance name of 256", service(long_inst, "tvbox.local"), "DNS name malformed"},
    };
    for (const Case& c : cases) {
        tables_clear();
        rx_anomalies_clear();
        hello();
        send(c.msg);
        ASSERT_NE(mh(), nullptr) << c.what;
        EXPECT_STREQ(mh()->name, "") << c.what;
        EXPECT_NE(anomalies().find(c.counter), std::string::npos) << c.what << ": " << anomalies();
    }
}

TEST_F(McName, ServicesOnTheSendersOwnNameGiveTheirInstanceName)
{
    // The instance label may hold dots; only the last "._x._tcp." ends it.
    std::string dotted = "Mr. Smith's Mac._tcp.x._ssh._tcp.local";
    std::vector<uint8_t> dotted_name = {15};
    dotted_name.insert(dotted_name.end(), dotted.begin(), dotted.begin() + 15);
    for (const char* l : {"_tcp", "x", "_ssh", "_tcp", "local"}) {
        dotted_name.push_back((uint8_t)strlen(l));
        dotted_name.insert(dotted_name.end(), l, l + strlen(l));
    }
    dotted_name.push_back(0);
    Bytes8 dotted_msg = cat(cat(header(RESPONSE, 0, 1, 1), rr(dotted_name, DNS_TYPE_SRV, srv_data("mac.local"))),
                            rr(labels("mac.local"), DNS_TYPE_A, addr("192.168.1.40")));
    // Without the target's A record the message names nobody.
    Bytes8 srv_only = cat(header(RESPONSE, 0, 1), rr(labels("TV._airplay._tcp.local"), DNS_TYPE_SRV, srv_data("tvbox.local")));
    struct Case {
        const char* what;
        Bytes8 msg;
        const char* name;
        uint32_t src;
    } cases[] = {
        {"instance on its own name", service("Living Room TV._airplay._tcp.local", "tvbox.local"), "Living Room TV",
         NAMESRC_MDNS_SERVICE},
        {"target in other letter case", service("Den._ipp._tcp.local", "TVBOX.local"), "Den", NAMESRC_MDNS_SERVICE},
        {"a udp service", service("Hall._sleep-proxy._udp.local", "tvbox.local"), "Hall", NAMESRC_MDNS_SERVICE},
        {"instance with dots", dotted_msg, "Mr. Smith's Mac._tcp.x", NAMESRC_MDNS_SERVICE},
        {"markup stays text", service("<script>x</script>._http._tcp.local", "tvbox.local"), "<script>x</script>",
         NAMESRC_MDNS_SERVICE},
        {"control bytes", service(std::string("a\x01\x7f") + "b._http._tcp.local", "tvbox.local"), "a??b",
         NAMESRC_MDNS_SERVICE},
        {"another host's service", service("Other TV._airplay._tcp.local", "other.local", "192.168.1.40", 120, "tvbox.local"),
         "tvbox", NAMESRC_MDNS},
        {"a goodbye", service("Living Room TV._airplay._tcp.local", "tvbox.local", "192.168.1.40", 0), "tvbox",
         NAMESRC_MDNS},
        {"not an instance name", service("tvbox.local", "tvbox.local"), "tvbox", NAMESRC_MDNS},
        {"no instance before the type", service("_airplay._tcp.local", "tvbox.local"), "tvbox", NAMESRC_MDNS},
        {"no domain after the protocol", service("TV._airplay._tcp", "tvbox.local"), "tvbox", NAMESRC_MDNS},
        {"the A is another's", service("TV._airplay._tcp.local", "tvbox.local", "192.168.1.41"), "", NAMESRC_NONE},
        {"an SRV alone", srv_only, "", NAMESRC_NONE},
    };
    for (const Case& c : cases) {
        tables_clear();
        hello();
        ASSERT_NE(mh(), nullptr) << c.what;
        send(c.msg);
        EXPECT_STREQ(mh()->name, c.name) << c.what;
        EXPECT_EQ(machost_namesrc(mh()), c.src) << c.what;
    }
    EXPECT_EQ(anomalies(), "");
    // Over LLMNR an SRV record is nobody's instance name.
    tables_clear();
    hello();
    Bytes8 llmnr = service("TV._airplay._tcp.local", "WIN-PC7");
    llmnr[2] = 0x80;
    send(llmnr, PORT_LLMNR);
    EXPECT_STREQ(mh()->name, "WIN-PC7");
}

TEST_F(McName, AnInstanceNameStaysAgainstPlainNames)
{
    struct Case {
        const char* what;
        Bytes8 msg;
        uint16_t port;
        const char* want;
    } cases[] = {
        {"mDNS A", a_answer("tvbox.local", "192.168.1.40"), PORT_MDNS, "Living Room TV"},
        {"LLMNR A", a_answer("TVBOX", "192.168.1.40", 0x8000), PORT_LLMNR, "Living Room TV"},
        {"another instance", service("Den TV._airplay._tcp.local", "tvbox.local"), PORT_MDNS, "Den TV"},
    };
    for (const Case& c : cases) {
        tables_clear();
        hello();
        send(service("Living Room TV._airplay._tcp.local", "tvbox.local"));
        ASSERT_STREQ(mh()->name, "Living Room TV") << c.what;
        send(c.msg, c.port);
        EXPECT_STREQ(mh()->name, c.want) << c.what;
    }
    // DHCP's name stays against an instance name.
    tables_clear();
    hello();
    snprintf(mh()->name, sizeof mh()->name, "given");
    machost_set_namesrc(mh(), NAMESRC_DHCP);
    send(service("Living Room TV._airplay._tcp.local", "tvbox.local"));
    EXPECT_STREQ(mh()->name, "given");
}

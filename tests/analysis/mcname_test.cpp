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

Bytes8 rr(const Bytes8& name, uint16_t type, const Bytes8& data, uint16_t cls = FLUSH_IN)
{
    Bytes8 v = name;
    put16(v, type);
    put16(v, cls);
    put32(v, 120);
    put16(v, (uint16_t)data.size());
    return cat(v, data);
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
    Bytes8 loop = cat(header(RESPONSE, 0, 1), Bytes8{1, 'a', 0xC0, 12});
    put16(loop, DNS_TYPE_A);
    put16(loop, 1);
    put32(loop, 120);
    put16(loop, 4);
    loop = cat(loop, addr("192.168.1.40"));
    Bytes8 whole = a_answer("laptop.local", "192.168.1.40");
    Bytes8 cut(whole.begin(), whole.end() - 2);
    Bytes8 short_a = cat(header(RESPONSE, 0, 1), rr(labels("laptop.local"), DNS_TYPE_A, Bytes8{192, 168, 1}));
    Bytes8 ptr_loop = cat(header(RESPONSE, 0, 1), labels("40.1.168.192.in-addr.arpa"));
    put16(ptr_loop, DNS_TYPE_PTR);
    put16(ptr_loop, 1);
    put32(ptr_loop, 120);
    put16(ptr_loop, 2);
    uint8_t self = (uint8_t)ptr_loop.size();
    ptr_loop = cat(ptr_loop, Bytes8{0xC0, self});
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

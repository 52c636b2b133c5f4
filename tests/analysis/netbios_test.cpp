// NetBIOS names: the first-level decoding, and naming hosts from real name
// service and datagram service frames.
#include "analysis/netbios.h"
#include "lan.h"

#include <functional>

namespace {
struct DecodeCase {
    const char* enc;
    int n;
    const char* name;
};

const DecodeCase decode_cases[] = {
    {" FAEFFCFCEBCACACACACACACACACACACA", 5, "PERRA"},
    {" FHEFEDEPENDDDECACACACACACACACAAA", 7, "WECOM34"},
    {" EEFFFCFC", 4, "DURR"},            // label ends, nothing after it
    {" FAEF", 2, "PE"},                  // cut by the frame, not the label
    {" FAE", 1, "P"},                    // a half pair at the end
    {" FAQQEF", 1, "P"},                 // a letter outside A..P ends it
    {"\x04" "FAEFFCFC", 2, "PE"},        // the label's length bounds it
    {"", -1, ""},
};

TEST(AnalysisNetbios, FirstLevelDecoding)
{
    for (const DecodeCase& c : decode_cases) {
        char out[NB_NAME_MAX + 1];
        Bytes b = {reinterpret_cast<const uint8_t*>(c.enc), (uint32_t)strlen(c.enc)};
        EXPECT_EQ(nb_decode(b, out, sizeof out), c.n) << c.enc;
        EXPECT_STREQ(out, c.name) << c.enc;
    }
}

// A name service response (opcode 0, no questions) from 10.64.94.141.
const char NBNS_RESPONSE[] =
    "0800 27d7 f92b 0800 2783 08dc 0800 4500 005a 23cf 0000 8011 44f0 0a40 5e8d 0a40"
    "5ec7 0089 0089 0046 e87e 83e1 8500 0000 0001 0000 0000 2046 4145 4646 4346 4345"
    "4243 4143 4143 4143 4143 4143 4143 4143 4143 4143 4143 4100 0020 0001 0004 93e0"
    "0006 0000 0a40 5e8d";
// A direct group datagram (type 0x11) from 10.64.93.135, source name WECOM34.
const char NBDS_DATAGRAM[] =
    "ffff ffff ffff 0800 27d3 b3b8 0800 4500 00e5 1b2d 0000 8011 4ed5 0a40 5d87 0a40"
    "5dff 008a 008a 00d1 c50f 1102 8148 0a40 5d87 008a 00bb 0000 2046 4845 4645 4445"
    "5045 4e44 4444 4543 4143 4143 4143 4143 4143 4143 4143 4143 4100 2046 4845 5046"
    "4345 4c45 4846 4345 5046 4646 4143 4143 4143 4143 4143 4143 4142 4e00 ff53 4d42"
    "2500 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 1100 0021"
    "0000 0000 0000 0000 00e8 0300 0000 0000 0000 0021 0056 0003 0001 0000 0002 0032"
    "005c 4d41 494c 534c 4f54 5c42 524f 5753 4500 0100 80fc 0a00 5745 434f 4d33 3400"
    "0000 6400 0000 0000 0501 0310 0100 0f01 55aa 00";

struct Netbios : DecoderLan {
    void SetUp() override
    {
        DecoderLan::SetUp();
        // The office network of the captures.
        nets[0].ipaddr = ip4("10.64.94.10");
        nets[0].netmask = ip4("255.255.252.0");
        nets[0].router = ip4("10.64.94.1");
    }
};

TEST_F(Netbios, NameServiceAndDatagramServiceNameTheSender)
{
    struct {
        const char* hex;
        const char* name;
    } t[] = {{NBNS_RESPONSE, "PERRA"}, {NBDS_DATAGRAM, "WECOM34"}};
    for (auto& c : t) {
        Bytes8 f = hexbytes(c.hex);
        // The sender is known first, so the frame names it.
        Bytes8 hello = eth(BCAST, mac_at(f.data() + 6), 0x0800,
                           ipv4(c.hex == NBNS_RESPONSE ? "10.64.94.141" : "10.64.93.135", "10.64.95.255", 47,
                                Bytes8(8, 0)));
        rx(hello);
        rx(f);
        MacHost* h = machost_find(f.data() + 6, 0);
        ASSERT_NE(h, nullptr);
        EXPECT_STREQ(h->name, c.name);
        EXPECT_EQ(machost_namesrc(h), NAMESRC_NETBIOS);
        EXPECT_TRUE(h->flags.load() & MH_WINDOWS);
        EXPECT_TRUE(saw(std::string(" as ") + c.name + "\n")) << console;
        EXPECT_TRUE(saw("Netbios (re)named  ")) << console;
    }
}

TEST_F(Netbios, UserNameIsKept)
{
    Bytes8 f = hexbytes(NBNS_RESPONSE);
    rx(f);
    MacHost* h = machost_find(f.data() + 6, 0);
    ASSERT_NE(h, nullptr);
    snprintf(h->name, sizeof h->name, "mine");
    machost_set_namesrc(h, NAMESRC_USER);
    rx(f);
    EXPECT_STREQ(h->name, "mine");
}

TEST_F(Netbios, WildcardAndQueriesNameNobody)
{
    Bytes8 f = hexbytes(NBNS_RESPONSE);
    Bytes8 wild = f;
    const char* star = " CKAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    memcpy(&wild[54], star, 33);
    rx(f);  // learns the host
    MacHost* h = machost_find(f.data() + 6, 0);
    ASSERT_NE(h, nullptr);
    h->name[0] = '\0';
    rx(wild);
    EXPECT_STREQ(h->name, "");
    Bytes8 query = f;
    query[44] = 0x01;  // a request, not a response
    rx(query);
    EXPECT_STREQ(h->name, "");
}

// A direct group datagram (port 138) whose source name is name.
Bytes8 datagram_from(const std::string& name)
{
    Bytes8 v(14, 0);
    v[0] = 0x11;
    v.push_back(0x20);
    std::string n = name;
    n.resize(16, ' ');
    for (unsigned char c : n) {
        v.push_back((uint8_t)('A' + (c >> 4)));
        v.push_back((uint8_t)('A' + (c & 15)));
    }
    v.push_back(0);
    return v;
}

TEST_F(DecoderLan, NetbiosSendersTheTablesCannotPlaceAreCounted)
{
    const Mac a = mac_n(60), b = mac_n(61), x = mac_n(66);
    auto hello = [this](const Mac& m, const char* src) {
        rx(eth(OWN, m, 0x0800, ipv4(src, "192.168.1.5", 47, Bytes8(8, 0))));
    };
    struct Case {
        const char* what;
        std::function<void()> before;  // the frames that set the tables up
        Bytes8 frame;
        const Mac* named;               // the host the frame must not name
        const char* counted;
    } t[] = {
        {"the answer of an end first seen as a destination",
         [&] {
             hello(a, "192.168.1.60");
             rx(eth(b, a, 0x0800, ipv4("192.168.1.60", "192.168.1.61", 17, udp(138, 138, datagram_from("ALPHA")))));
         },
         eth(a, b, 0x0800, ipv4("192.168.1.61", "192.168.1.60", 17, udp(138, 138, datagram_from("BETA")))), &b,
         "NetBIOS name from an end without its MAC host: 1\n"},
        {"a sender whose IP host is gone while another has its address",
         [&] {
             hello(x, "192.168.1.66");
             hello(x, "192.168.1.66");
             hello(x, "192.168.1.67");  // a second address: no longer a first guess
             IpHost* ih = machost_find(x.b, 0)->iphost.load();
             iphost_delete(ih, iphost_bucket(ih->addr));
             hello(mac_n(70), "192.168.1.68");
         },
         eth(BCAST, x, 0x0800, ipv4("192.168.1.68", "192.168.1.255", 17, udp(138, 138, datagram_from("GAMMA")))), &x,
         "frame from a MAC host without its IP host: 1\n"},
    };
    for (Case& c : t) {
        tables_clear();
        c.before();
        rx_anomalies_clear();
        console.clear();
        rx(c.frame);
        EXPECT_EQ(anomalies(), c.counted) << c.what;
        MacHost* h = machost_find(c.named->b, 0);
        ASSERT_NE(h, nullptr) << c.what;
        EXPECT_STREQ(h->name, "") << c.what;
        EXPECT_FALSE(saw("trap at")) << c.what << ": " << console;
    }
}

TEST_F(DecoderLan, SenderNamedStarIsCountedAndKeepsTheName)
{
    const Mac a = mac_n(60);
    rx(eth(OWN, a, 0x0800, ipv4("192.168.1.60", "192.168.1.5", 47, Bytes8(8, 0))));
    rx(eth(BCAST, a, 0x0800, ipv4("192.168.1.60", "192.168.1.255", 17, udp(138, 138, datagram_from("*")))));
    MacHost* h = machost_find(a.b, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->name, "*");
    EXPECT_EQ(anomalies(), "NetBIOS sender named *: 1\n");
    EXPECT_TRUE(saw("Netbios (re)named  02 10 00-00 00 3C as *\n")) << console;
    EXPECT_FALSE(saw("trap at")) << console;
}
}  // namespace

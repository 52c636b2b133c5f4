// The interface table, its console views, the send routine's refusals, the
// declarations of an interface working or disabled, the IPv4 header writer,
// the checksum and the name-server list: everything that needs no adapter.
#include "alerts/alerts.h"
#include "netif/capture.h"
#include "netif/cksum.h"
#include "netif/dnsservers.h"
#include "netif/nets.h"
#include "netif/winp.h"
#include "runtime/pkbuf.h"

#include "../ip4.h"
#include "../mac.h"
#include "../runtime/capture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>

namespace {
// Two made-up interfaces in the table, taken away again afterwards.
struct Netif : testing::Test {
    OutputCapture out;

    void SetUp() override
    {
        alerts_run_pending();
        OutputCapture::console().clear();
        static const Mac macs[2] = {{{2, 0, 0, 0, 0, 1}}, {{2, 0, 0, 0, 0, 2}}};
        for (int i = 0; i < 2; i++) {
            NetIface& n = nets[i];
            snprintf(n.name, sizeof n.name, "ndis_%d", i);
            snprintf(n.descr, sizeof n.descr, "card %d", i);
            snprintf(netdevs[i].descr, sizeof netdevs[i].descr, "card %d", i);
            n.mac = macs[i].b;
            n.dev = &netdevs[i];
            n.admin_state = IF_UP;
            n.link_state = IF_UP;
            netdevs[i].flags = ND_WORKING | ND_BOUND;
            netdevs[i].disabled_backoff = {};
        }
        nets[0].ipaddr = ip4("192.168.1.5");
        nets[0].netmask = ip4("255.255.255.0");
        nets[0].router = ip4("192.168.1.1");
        nets[0].rx_total = 1234567;
        nets[0].rx_ip = 1000;
        nets[0].rx_arp = 22;
        nets[0].frames_sent = 3;
        nets_count = 2;
        viewed_iface = 0;
        no_ifaces_backoff = {};
    }

    void TearDown() override
    {
        alerts_run_pending();
        for (int i = 0; i < MAXNETS; i++) {
            NetIface& n = nets[i];
            memset(n.name, 0, sizeof n.name);
            memset(n.descr, 0, sizeof n.descr);
            n.ipaddr = n.netmask = n.router = 0;
            n.link_state = n.admin_state = IF_DOWN;
            n.mac = nullptr;
            n.dev = nullptr;
            n.rx_total = n.rx_ip = n.rx_arp = n.frames_sent = 0;
            netdevs[i].flags = 0;
            netdevs[i].descr[0] = '\0';
        }
        nets_count = 0;
    }

    std::string console() { return OutputCapture::console(); }

    std::string delivered()
    {
        alerts_run_pending();
        return OutputCapture::console();
    }
};
}  // namespace

TEST_F(Netif, IfaceCommandPrintsTheCounters)
{
    EXPECT_EQ(iface_report(""), 0);
    EXPECT_EQ(console(),
              "ndis_0 - card 0 (up, up)\n"
              "IP: 192.168.1.5  mask: 255.255.255.0  router: 192.168.1.1\n"
              "\tTotal received pkts:   1234567 \n"
              "\tIP pkts:         1000\tARP pkts:          22\n"
              "\t802.3 pkts:         0\tFFFF type pkts:         0\n"
              "\tunknown MAC type:         0\t802.3 pkts w/unknown MAC type: 0\n"
              "\treceived when iface had no IP address: 0\n"
              "\treceived when iface disabled: 0\n"
              "\tRX pkts that triggered IP check: 0\n"
              "\tRaw packets sent: 3\n");
    OutputCapture::console().clear();
    nets[1].link_state = IF_DOWN;
    EXPECT_EQ(iface_report("2"), 0);
    EXPECT_EQ(console().substr(0, console().find('\n') + 1), "ndis_1 - card 1 (up, down)\n");
    for (const char* bad : {"0", "3", "-1", "two"}) {
        OutputCapture::console().clear();
        EXPECT_EQ(iface_report(bad), -1) << bad;
        EXPECT_EQ(console(), "Please enter iface number 1-2\n") << bad;
    }
}

TEST_F(Netif, SystemLinesStopAtTheFirstUnusedEntry)
{
    nets[0].admin_state = IF_DOWN;
    nets_print_states();
    EXPECT_EQ(console(), "ndis_0 - card 0 (down, up)\nndis_1 - card 1 (up, up)\n");
}

TEST_F(Netif, InitRoutineBringsTheLinkUpOnlyWithAddressAndRouter)
{
    for (int i = 0; i < 2; i++)
        nets[i].link_state = nets[i].admin_state = IF_DOWN;
    EXPECT_EQ(nd_init(0), 0);
    EXPECT_EQ(nets[0].admin_state.load(), IF_UP);
    EXPECT_EQ(nets[0].link_state.load(), IF_UP);
    EXPECT_EQ(nd_init(1), 0);  // no address, no router
    EXPECT_EQ(nets[1].admin_state.load(), IF_UP);
    EXPECT_EQ(nets[1].link_state.load(), IF_DOWN);
    EXPECT_EQ(nd_init(2), -6);
    EXPECT_EQ(nd_init(-1), -6);
}

TEST_F(Netif, CloseAndReadRefuseWhatTheyCannotDo)
{
    EXPECT_EQ(nd_close(2), -6);
    EXPECT_EQ(nd_close(0), -4);  // no capture thread waits to start
    EXPECT_EQ(tv_winp(MAXNETS), -6);
    // A device that is not working is not read: the entry stays as it is.
    netdevs[0].flags = ND_BOUND;
    EXPECT_EQ(tv_winp(0), 0);
    EXPECT_EQ(nets[0].ipaddr.load(), ip4("192.168.1.5"));
}

TEST_F(Netif, SendOnADownInterfaceSaysSoAndReleasesTheBuffer)
{
    uint32_t small = pk_pool_stats(PK_POOL_SMALL).cur;
    struct {
        const char* descr;
        const char* line;
    } cases[] = {
        {"card 1", "nd_send: iface card 1 not up\n"},
        {"", "nd_send: iface 1 not up\n"},
    };
    for (auto& c : cases) {
        OutputCapture::console().clear();
        snprintf(nets[1].descr, sizeof nets[1].descr, "%s", c.descr);
        nets[1].link_state = IF_DOWN;
        pktbuf* p = pk_alloc(60);
        ASSERT_TRUE(p);
        p->iface = &nets[1];
        p->datalen = 60;
        EXPECT_EQ(nd_send(p), -1);
        EXPECT_EQ(console(), c.line);
        EXPECT_EQ(pk_pool_stats(PK_POOL_SMALL).cur, small);
    }
    // Up, but its capture handle is not open: refused after a short wait.
    nets[1].link_state = IF_UP;
    pktbuf* p = pk_alloc(60);
    p->iface = &nets[1];
    p->datalen = 60;
    EXPECT_EQ(nd_send(p), -1);
    EXPECT_EQ(pk_pool_stats(PK_POOL_SMALL).cur, small);
    EXPECT_EQ(netdevs[1].sends_started, 0u);
}

TEST_F(Netif, DisablingRaisesTheInterfaceAlertsAsTheSituationWarrants)
{
    struct {
        int iface;
        int viewed;
        bool other_up;  // the other interface is up with a router
        bool disabled_alert;
        bool none_alert;
    } cases[] = {
        {0, 0, false, true, true},
        {0, 1, false, false, true},
        {1, 1, true, true, false},
        {1, 0, true, false, false},
    };
    for (auto& c : cases) {
        SetUp();
        viewed_iface = c.viewed;
        int other = 1 - c.iface;
        nets[other].router = c.other_up ? ip4("192.168.1.1") : 0;
        nets[other].link_state = IF_UP;
        iface_declare_disabled(c.iface);
        EXPECT_EQ(nets[c.iface].link_state.load(), IF_DOWN);
        EXPECT_FALSE(netdevs[c.iface].flags.load() & ND_WORKING);
        std::string out = delivered();
        std::string disabled = std::string("ALERT: Network Interface card ") + (char)('0' + c.iface) +
                               " has been disabled\n";
        EXPECT_EQ(out.find(disabled) != std::string::npos, c.disabled_alert) << c.iface << c.viewed << out;
        EXPECT_EQ(out.find("ALERT: The system has no working LANs\n") != std::string::npos, c.none_alert)
            << c.iface << c.viewed << out;
    }
    // A repeat within the back-off is not raised again.
    SetUp();
    nets[1].router = 0;
    iface_declare_disabled(0);
    delivered();
    OutputCapture::console().clear();
    iface_declare_disabled(0);
    EXPECT_EQ(delivered().find("ALERT:"), std::string::npos);
}

TEST_F(Netif, DeclaredWorkingAgainTheInterfaceIsUp)
{
    netdevs[0].flags = ND_BOUND | ND_WORKING;
    nets[0].link_state = IF_DOWN;
    iface_declare_working(0);  // already working: no read of the settings
    EXPECT_EQ(nets[0].link_state.load(), IF_UP);
    EXPECT_EQ(nets[0].ipaddr.load(), ip4("192.168.1.5"));
    EXPECT_TRUE(netdevs[0].flags.load() & ND_WORKING);
}

TEST(NetifIpHeader, WriterFillsTheFieldsWithAValidChecksum)
{
    uint8_t buf[64] = {};
    pktbuf p{};
    p.buffer = buf;
    p.data = buf + 34;
    uint8_t* h = buf + 14;
    const uint8_t addrs[8] = {192, 168, 1, 5, 10, 0, 0, 7};
    memcpy(h + 12, addrs, 8);
    ip_header_write(&p, 0xBEEF, 6, 0x4000, 40);
    const uint8_t want[12] = {0x45, 0, 0, 40, 0xBE, 0xEF, 0x40, 0x00, 64, 6};
    EXPECT_EQ(memcmp(h, want, 10), 0);
    EXPECT_EQ(memcmp(h + 12, addrs, 8), 0);
    EXPECT_EQ(inet_sum(h, 20), 0xFFFF);  // a header with its checksum sums to all ones
    uint16_t stored = (uint16_t)(h[10] << 8 | h[11]);
    h[10] = h[11] = 0;
    EXPECT_EQ(stored, (uint16_t)~inet_sum(h, 20));
    EXPECT_EQ(buf[13], 0);  // nothing before the header is touched
    EXPECT_EQ(p.data, buf + 34);
}

TEST(NetifIpHeader, ChecksumOfKnownHeaders)
{
    // RFC 1071's example words, and a captured IPv4 header whose checksum is 0xB861.
    const uint8_t rfc[8] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    EXPECT_EQ(inet_sum(rfc, 8), 0xddf2);
    const uint8_t hdr[20] = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                             0x00, 0x00, 0xc0, 0xa8, 0x00, 0x01, 0xc0, 0xa8, 0x00, 0xc7};
    EXPECT_EQ((uint16_t)~inet_sum(hdr, 20), 0xb861);
    const uint8_t odd[3] = {0x01, 0x02, 0x03};  // the last byte counts as 0x0300
    EXPECT_EQ(inet_sum(odd, 3), 0x0102 + 0x0300);
    EXPECT_EQ(inet_sum(rfc, 8, 0x1000), (uint16_t)(0xddf2 + 0x1000));
}

TEST(NetifDnsServers, AddedOnceInOrderWhileThereIsRoom)
{
    for (auto& s : dnsservers)
        s = 0;
    dnsservers_add(0);
    EXPECT_EQ(dnsservers[0].load(), 0u);
    const char* adds[] = {"10.0.0.1", "10.0.0.2", "10.0.0.1", "10.0.0.3", "10.0.0.4"};
    for (const char* a : adds)
        dnsservers_add(ip4(a));
    EXPECT_EQ(dnsservers[0].load(), ip4("10.0.0.1"));
    EXPECT_EQ(dnsservers[1].load(), ip4("10.0.0.2"));
    EXPECT_EQ(dnsservers[2].load(), ip4("10.0.0.3"));
    for (auto& s : dnsservers)
        s = 0;
}

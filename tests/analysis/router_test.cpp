// Router tracking from real frames (ARP replies, proposals of the analysers),
// the DHCP reassignment, and the saved-LAN file read into the tables.
#include "analysis/router.h"
#include "netdb/lans.h"
#include "cutlan.h"

using namespace cuttest;

#include <filesystem>

namespace {
const Mac HOME_ROUTER = {{0x02, 0x00, 0x00, 0x00, 0x00, 0x01}};

struct Router : CutLan {
    TempDir cwd{"router_test", TempDir::Enter};
    void SetUp() override
    {
        CutLan::SetUp();
        lan_read_reset();
    }
    void TearDown() override
    {
        lan_read_reset();
        CutLan::TearDown();
    }
    // A host of the LAN with its IP host, as its first frame made it.
    MacHost* host(int n, const char* ip)
    {
        rx(eth(OWN, mac_n(n), 0x0800, ipv4(ip, "192.168.1.5", 47, Bytes8(8, 0))));
        return machost_find(mac_n(n).b, 0);
    }
    size_t arp_requests()
    {
        size_t k = 0;
        for (Bytes8& f : wire())
            if (f.size() >= 22 && get16(f.data() + 12) == 0x0806 && get16(f.data() + 20) == 1)
                k++;
        wire().clear();
        return k;
    }
};

TEST_F(Router, TheStrongestProposalWins)
{
    uint32_t asks = lan_changed_asks.load();
    MacHost* a = host(1, "192.168.1.21");
    MacHost* b = host(2, "192.168.1.22");
    MacHost* c = host(3, "192.168.1.23");
    setrouter(0, a, 25);
    setrouter(0, b, 75);
    setrouter(0, c, 64);
    EXPECT_EQ(lanstate[0].router.load(), b);
    EXPECT_EQ(lanstate[0].routerconf, 75);
    EXPECT_TRUE(b->flags.load() & MH_ROUTER);
    EXPECT_FALSE(a->flags.load() & MH_ROUTER);
    EXPECT_TRUE(lanstate[0].flags.load() & LS_ROUTER);
    console += OutputCapture::console();
    EXPECT_NE(console.find("Initial set of router on net 0; IP: 192.168.1.21"), std::string::npos) << console;
    EXPECT_NE(console.find("Changing router on net 0 - New IP: 192.168.1.22, old IP: 192.168.1.21"),
              std::string::npos);
    EXPECT_NE(console.find("New router confidence: 75  old: 25"), std::string::npos);
    // Each has another MAC address: one change of LAN (64 is refused), one question.
    EXPECT_EQ(lan_changed_asks.load(), asks + 1);
}

TEST_F(Router, TheRoutersArpReplySetsItAndAnotherMacAsksTheQuestionOnce)
{
    uint32_t asks = lan_changed_asks.load();
    rx(arp_reply(HOME_ROUTER, "192.168.1.1"));
    MacHost* r = machost_find(HOME_ROUTER.b, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(lanstate[0].router.load(), r);
    EXPECT_EQ(lanstate[0].routerconf, 220);
    EXPECT_TRUE(saw("Initial set of router on net 0; IP: 192.168.1.1, mac: 02 00 00 - 00 00 01"));
    // The same router again changes nothing and asks nothing.
    rx(arp_reply(HOME_ROUTER, "192.168.1.1"));
    EXPECT_EQ(lan_changed_asks.load(), asks);
    // A stronger proposal for another MAC host: the router changes, and the
    // question is posted to the main thread; the frames go on meanwhile.
    MacHost* other = host(9, "192.168.1.1");
    setrouter(0, other, 240);
    EXPECT_EQ(lanstate[0].router.load(), other);
    EXPECT_EQ(lan_changed_asks.load(), asks + 1);
    uint32_t before = nets[0].rx_total;
    rx(arp_reply(HOME_ROUTER, "192.168.1.1"));
    EXPECT_EQ(nets[0].rx_total, before + 1);
}

TEST_F(Router, RefusedProposalsSayItAndAskForTheRouterOncePerInterval)
{
    MacHost* far = host(4, "192.168.1.24");
    far->iphost.load()->addr = ip4("10.9.9.9");  // a remote address, as the tables may hold
    arp_requests();
    console.clear();
    for (int i = 0; i < 50; i++)
        setrouter(0, far, 120);
    console += OutputCapture::console();
    OutputCapture::console().clear();
    EXPECT_EQ(count(console, "setrouter: non-local iphost passed, machost 02 10 00 - 00 00 04, confidence: 120"), 1u)
        << console;
    EXPECT_EQ(arp_requests(), 1u);
    ticks.fetch_add(ROUTER_REJECT_TICKS);
    setrouter(0, far, 120);
    console += OutputCapture::console();
    EXPECT_EQ(count(console, "non-local iphost passed"), 2u);
    EXPECT_EQ(arp_requests(), 1u);
    EXPECT_EQ(lanstate[0].router.load(), nullptr);
    far->iphost.load()->addr = ip4("192.168.1.24");
}

TEST_F(Router, DhcpReassignmentMovesTheHostOrEndsTheOffer)
{
    struct {
        const char* then_from;
        bool moved;
    } cases[] = {{"192.168.1.50", true}, {"192.168.1.20", false}};
    for (auto& c : cases) {
        tables_clear();
        MacHost* h = host(7, "192.168.1.20");
        ASSERT_NE(h, nullptr);
        host(7, "192.168.1.20");  // its address confirmed
        h->lease = 3600;
        h->offered = ip4("192.168.1.50");
        IpHost* old = h->iphost.load();
        rx(eth(OWN, mac_n(7), 0x0800, ipv4(c.then_from, "192.168.1.5", 47, Bytes8(8, 0))));
        if (c.moved) {
            EXPECT_EQ(h->iphost.load()->addr, ip4("192.168.1.50"));
            EXPECT_EQ(h->iphost.load()->flags.load() & IH_DHCP_NEW, IH_DHCP_NEW);
            EXPECT_TRUE(old->flags.load() & IH_REASSIGNED);
            EXPECT_NE(log_text().find("DHCP reassigned 192.168.1.20 to 192.168.1.50"), std::string::npos);
        } else {
            EXPECT_EQ(h->iphost.load(), old);
            EXPECT_EQ(h->lease, 0);
        }
        EXPECT_EQ(h->offered, 0u) << c.then_from;
    }
}

const char HOME_FILE[] =
    "# saved LANs\n"
    "[home]\n"
    "gateway              020000000001  192.168.1.1   0   -1   rte.jpg   00000000   00006106 \n"
    "Living+Room+PC       021000000021  192.168.1.33   0   3600   laptop.gif   00000000   00006005 \n"
    "[office]\n"
    "printer              021000000031  192.168.1.90   0   -1   unknown.gif   00000000   00008005 \n";

TEST_F(Router, ASavedLanIsRecognisedByItsRouter)
{
    spit(LAN_FILE, HOME_FILE);
    rx(arp_reply(HOME_ROUTER, "192.168.1.1"));
    // Not on the capture thread: the housekeeping reads the file.
    EXPECT_EQ(machost_find(mac_n(0x21).b, 0), nullptr);
    lan_file_service();
    console += OutputCapture::console();
    EXPECT_NE(console.find("On LAN \"home\""), std::string::npos) << console;
    EXPECT_STREQ(lanstate[0].lanname, "home");
    EXPECT_TRUE(lanstate[0].flags.load() & LS_LAN_KNOWN);
    MacHost* pc = machost_find(mac_n(0x21).b, 0);
    ASSERT_NE(pc, nullptr);
    EXPECT_STREQ(pc->name, "Living Room PC");
    EXPECT_STREQ(pc->image, "laptop.gif");
    EXPECT_EQ(pc->lastseen.load(), 0u);
    EXPECT_EQ(pc->lease, 3600);
    EXPECT_EQ(pc->lan, lan_by_name("HOME"));
    MacHost* printer = machost_find(mac_n(0x31).b, 0);
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->lan, lan_by_name("office"));
    // The router's live 220 stays above the file's 64.
    EXPECT_EQ(lanstate[0].routerconf, 220);
    // Read once: another router decision reads nothing again.
    spit(LAN_FILE, "[home]\nnewcomer             021000000041  192.168.1.41   0   -1   unknown.gif   00000000   00006005 \n");
    setrouter(0, machost_find(HOME_ROUTER.b, 0), 230);
    lan_file_service();
    EXPECT_EQ(machost_find(mac_n(0x41).b, 0), nullptr);
}

TEST_F(Router, MulticastNameSourcesComeBackFromTheLanFile)
{
    spit(LAN_FILE, "[home]\n"
                   "gateway              020000000001  192.168.1.1   0   -1   rte.jpg   00000000   00006106 \n"
                   "tvbox                021000000021  192.168.1.33   0   -1   unknown.gif   00000000   00005005 \n"
                   "WINBOX7              021000000022  192.168.1.34   0   -1   unknown.gif   00000000   00003005 \n"
                   "Living%20Room%20TV    021000000023  192.168.1.35   0   -1   unknown.gif   00000000   00002005 \n");
    rx(arp_reply(HOME_ROUTER, "192.168.1.1"));
    lan_file_service();
    struct {
        int n;
        const char* name;
        uint32_t src;
    } want[] = {{0x21, "tvbox", NAMESRC_MDNS}, {0x22, "WINBOX7", NAMESRC_LLMNR},
                {0x23, "Living Room TV", NAMESRC_MDNS_SERVICE}};
    for (auto& w : want) {
        MacHost* h = machost_find(mac_n(w.n).b, 0);
        ASSERT_NE(h, nullptr) << w.name;
        EXPECT_STREQ(h->name, w.name);
        EXPECT_EQ(machost_namesrc(h), w.src) << w.name;
    }
}

TEST_F(Router, AnUnrecordedLanGetsTheTemporaryLanAndOneAlert)
{
    spit(LAN_FILE, HOME_FILE);
    const Mac stranger = {{0x02, 0x77, 0x00, 0x00, 0x00, 0x01}};
    rx(arp_reply(stranger, "192.168.1.1"));
    lan_file_service();
    EXPECT_STREQ(lanstate[0].lanname, LAN_TEMP_NAME);
    Lan* temp = lan_by_name(LAN_TEMP_NAME);
    ASSERT_NE(temp, nullptr);
    EXPECT_TRUE(temp->flags.load() & LAN_TEMP);
    for (int i = 0; i < 3; i++) {
        lanstate[0].flags.fetch_and(~LS_LAN_KNOWN);
        lan_file_service();
    }
    alerts_run_pending();
    console += OutputCapture::console();
    EXPECT_EQ(count(console, "not recordedin the database"), 1u) << console;
    // The temporary LAN is never written.
    EXPECT_EQ(tv_writelan(), 0);
    EXPECT_EQ(slurp(LAN_FILE), HOME_FILE);
}

TEST_F(Router, BadLinesAreSkippedAndTheRestIsRead)
{
    std::string longline = "[home]\nx" + std::string(2000, 'y') + "\n";
    spit(LAN_FILE, "early                021000000051  192.168.1.51   0   -1   unknown.gif   00000000   00006005 \n" +
                       longline +
                       "[broken\n"
                       "lost                 021000000052  192.168.1.52   0   -1   unknown.gif   00000000   00006005 \n"
                       "[home]\n"
                       "farif                021000000053  192.168.1.53   7   -1   unknown.gif   00000000   00006005 \n"
                       "short 021000000054 192.168.1.54 0 -1 a 0 0\n"
                       "kept                 021000000055  192.168.1.55   0   -1   unknown.gif   00000000   00006005 \n");
    EXPECT_EQ(tv_readlan(), 0);
    for (int n : {0x51, 0x52, 0x53, 0x54})
        EXPECT_EQ(machost_find(mac_n(n).b, 0), nullptr) << n;
    ASSERT_NE(machost_find(mac_n(0x55).b, 0), nullptr);
    console += OutputCapture::console();
    EXPECT_NE(console.find("tv_readhost: bad iface number: 7"), std::string::npos) << console;
    EXPECT_NE(console.find("too long: skipped"), std::string::npos);
}

TEST_F(Router, ThisComputersOldMacIsReportedAndSkipped)
{
    spit(LAN_FILE, "[home]\n"
                   "me                   02aa00000005  192.168.1.5   0   -1   unknown.gif   00000400   00006005 \n");
    EXPECT_EQ(tv_readlan(), 0);
    EXPECT_EQ(machost_find(Mac{{0x02, 0xaa, 0, 0, 0, 5}}.b, 0), nullptr);
    alerts_run_pending();
    console += OutputCapture::console();
    EXPECT_NE(console.find("This computers MAC address seems to have changed."), std::string::npos) << console;
}
}  // namespace

namespace {
TEST_F(Router, NoLanIsNamedBeforeItsRouterIsKnown)
{
    Lan* home = lan_find_router(HOME_ROUTER.b);
    if (!home)
        home = lan_create("home", HOME_ROUTER.b, ip4("192.168.1.1"), 0);
    ASSERT_NE(home, nullptr);
    lan_file_read.store(true);
    // The settings name a router address, but no host is the router yet.
    lanstate[0].flags.fetch_or(LS_ROUTER);
    lan_identify(0);
    EXPECT_FALSE(lanstate[0].flags.load() & LS_LAN_KNOWN);
    EXPECT_STREQ(lanstate[0].lanname, "");
    rx(arp_reply(HOME_ROUTER, "192.168.1.1"));
    EXPECT_STREQ(lanstate[0].lanname, home->name);
    alerts_run_pending();
    console += OutputCapture::console();
    EXPECT_EQ(count(console, "not recordedin the database"), 0u) << console;
}
}  // namespace

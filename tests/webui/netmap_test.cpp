#include "../netdb/fixture.h"
#include "../tempdir.h"
#include "../textfile.h"
#include "config/params.h"
#include "netif/viewiface.h"
#include "pagerun.h"
#include "pages.h"
#include "policy/blocklist.h"
#include "netdb/kinds.h"
#include "netdb/names.h"
#include "rorez/forms.h"
#include "runtime/agentinfo.h"
#include "webui/execcmd.h"
#include "webui/hostdisplay.h"
#include "webui/netmap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {
using Include = IncludeFn;

// The text an include routine prints for one argument string.
std::string run(Include fn, const char* args = nullptr, int* rc = nullptr) { return page_include(fn, args, nullptr, rc); }

class NetMap : public NetDb {
protected:
    void SetUp() override
    {
        warm_result_page("netmap.htm");
        NetDb::SetUp();
        saved_view_ = viewed_iface.load();
        saved_count_ = nets_count.load();
        viewed_iface.store(1);
        nets_count.store(2);
        nets[1].ipaddr.store(ip4(192, 168, 1, 2));
        nets[1].netmask.store(ip4(255, 255, 255, 0));
        nets[1].router.store(ip4(192, 168, 1, 1));
    }
    void TearDown() override
    {
        viewed_iface.store(saved_view_);
        nets_count.store(saved_count_);
        nets[1].ipaddr.store(0);
        nets[1].netmask.store(0);
        nets[1].router.store(0);
        NetDb::TearDown();
    }
    MacHost* lanhost(int last, const char* name = nullptr)
    {
        MacHost* h = host(1, Mac{{0x00, 0x50, 0x56, 0x00, 0x00, (uint8_t)last}}, ip4(192, 168, 1, last));
        if (name)
            name_set(h->name, name, strlen(name));
        h->lastseen.store(ticks.load());
        return h;
    }
    int saved_view_ = 0, saved_count_ = 0;
};
}  // namespace

TEST(HostDisplay, LevelsClassesAndAges)
{
    struct {
        uint32_t count;
        int level;
    } levels[] = {{0, 0}, {1, 1}, {5, 5}, {6, 6}, {8, 6}, {9, 7}, {512, 13}, {513, 15}, {600, 15}};
    for (auto& c : levels)
        EXPECT_EQ(activity_level(c.count), c.level) << c.count;
    EXPECT_STREQ(level_class(6), "yellowo1");
    EXPECT_STREQ(level_class(15), "red00");
    // A rate per second: 600 frames over 100 seconds are 6 a second.
    EXPECT_STREQ(activity_class(600, 1800, false), "yellowo1");
    EXPECT_STREQ(activity_class(600 * 32, 1800, true), "yellowo1");
    EXPECT_STREQ(activity_class(1000, 17, false), "green");
    EXPECT_STREQ(activity_class(0, 1800, false), "green");

    struct {
        uint32_t ticks;
        const char* cls;
        uint32_t n;
        const char* unit;
    } ages[] = {
        {0, "recent1", 0, "seconds"},        {30 * 18, "recent4", 30, "seconds"},
        {45 * 18, "awhile1", 45, "seconds"}, {2160, "awhile3", 2, "minutes"},
        {129599, "aging3", 119, "minutes"},  {3 * 64800, "aging4", 3, "hours"},
        {5 * 64800, "idle1", 5, "hours"},    {3110400, "idle4", 2, "days"},
        {20000000, "idle4", 12, "days"},
    };
    for (auto& a : ages) {
        const char* unit = nullptr;
        EXPECT_STREQ(age_class(a.ticks), a.cls) << a.ticks;
        EXPECT_EQ(age_text(a.ticks, &unit), a.n) << a.ticks;
        EXPECT_STREQ(unit, a.unit) << a.ticks;
    }
}

TEST(HostDisplay, PortColoursAndMacArguments)
{
    struct {
        uint16_t port;
        const char* colour;
    } ports[] = {{19, "purple"}, {21, "purple"}, {25, "yellow"}, {53, "blue"},    {80, "ltblue"},  {110, "pink"},
                 {135, "red"},   {445, "red"},   {1026, "red"},  {1024, "green"}, {1025, "orange"}, {22, "green"}};
    for (auto& p : ports)
        EXPECT_STREQ(port_colour(p.port), p.colour) << p.port;

    const Mac want = {{0x00, 0x0C, 0x29, 0x1A, 0x2B, 0x3C}};
    for (const char* text : {"00-0C-29-1a-2B-3C", "00 0C 29 1A 2B 3C"}) {
        Mac mac = {};
        ASSERT_TRUE(parse_mac_arg(text, mac.b)) << text;
        EXPECT_EQ(mac, want) << text;
    }
    Mac mac = {};
    for (const char* bad : {"00-0C-29-1A-2B", "00-0C-29-1A-2B-3", "00-0C-zz-1A-2B-3C", "0-0C-29-1A-2B-3C", ""})
        EXPECT_FALSE(parse_mac_arg(bad, mac.b)) << bad;
}

TEST_F(NetMap, EmptyLanAndNames)
{
    EXPECT_EQ(run(netmap_ssi), "No hosts discovered yet");
    std::string head = run(netrtr_ssi);
    EXPECT_NE(head.find("No router found yet"), std::string::npos) << head;

    IpHost* router = iphost_new(1, ip4(192, 168, 1, 1));
    EXPECT_STREQ(iphost_display_name(router), "router");
    IpHost* self = iphost_new(1, ip4(192, 168, 1, 2));
    EXPECT_STREQ(iphost_display_name(self), computer_name);
    IpHost* far = iphost_new(1, ip4(198, 51, 100, 9));
    EXPECT_STREQ(iphost_display_name(far), "(no name)");
    name_set(far->name, "www.example.org", 15);
    EXPECT_STREQ(iphost_display_name(far), "www.example.org");

    MacHost* h = lanhost(20);
    EXPECT_STREQ(machost_display_name(h), "(no name)");
    name_set(h->iphost.load()->name, "dns-name", 8);
    EXPECT_STREQ(machost_display_name(h), "dns-name");
    // The owner's own name is the IP host's display name too.
    name_set(h->name, "desk", 4);
    EXPECT_STREQ(machost_display_name(h), "desk");
    EXPECT_STREQ(iphost_display_name(h->iphost.load()), "desk");
}

TEST_F(NetMap, PicturesOfHosts)
{
    char buf[80];
    MacHost* h = lanhost(30);
    EXPECT_STREQ(machost_picture(h, buf, sizeof buf), "unknown.gif");
    h->flags.fetch_or(MH_WINDOWS);
    EXPECT_STREQ(machost_picture(h, buf, sizeof buf), "pc.gif");
    h->flags.fetch_or(MH_LINUX);
    EXPECT_STREQ(machost_picture(h, buf, sizeof buf), "linux.gif");
    lanstate[1].router.store(h);
    EXPECT_STREQ(machost_picture(h, buf, sizeof buf), "rte.jpg");
    snprintf(h->image, sizeof h->image, "laptop.gif");
    EXPECT_STREQ(machost_picture(h, buf, sizeof buf), "laptop.gif");
    lanstate[1].router.store(nullptr);
    MacHost* b = host(1, Mac{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, ip4(192, 168, 1, 255));
    EXPECT_STREQ(machost_picture(b, buf, sizeof buf), "bcast.gif");

    IpHost* ih = iphost_new(1, ip4(198, 51, 100, 4));
    EXPECT_STREQ(iphost_picture(ih), "unknown.gif");
    ih->flags.fetch_or(IH_SERVICE);
    EXPECT_STREQ(iphost_picture(ih), "iphost.gif");
    EXPECT_STREQ(iphost_picture(iphost_new(1, ip4(224, 0, 0, 251))), "bcast.gif");
}

TEST_F(NetMap, FiveHostsAndTheRouter)
{
    MacHost* router = lanhost(1, "gateway");
    router->flags.fetch_or(MH_ROUTER);
    lanstate[1].router.store(router);
    // Table order is not address order: the map sorts by the last octet.
    lanhost(40, "<b>evil</b>");
    lanhost(12, "bravo");
    lanhost(7, "alpha");
    lanhost(33, "delta");
    lanhost(25, "charlie");

    std::string map = run(netmap_ssi);
    EXPECT_EQ(map.find("No hosts"), std::string::npos);
    EXPECT_EQ(count_of(map, "<td width=\"11%\" ></td><td width=\"78%\" class=\"netmapacross\""), 1u) << map;
    EXPECT_EQ(count_of(map, "<td width=\"35%\" ></td><td width=\"16%\" class=\"netmapacross\""), 1u) << map;
    EXPECT_EQ(count_of(map, "Click to see connections for this Computer"), 5u);
    EXPECT_EQ(map.find("gateway"), std::string::npos) << "the router is drawn in the head";
    EXPECT_EQ(map.find("<b>evil"), std::string::npos);
    EXPECT_NE(map.find("&lt;b&gt;evil&lt;/b&gt;"), std::string::npos);
    size_t last = 0;
    for (const char* addr : {"192.168.1.7<", "192.168.1.12<", "192.168.1.25<", "192.168.1.33<", "192.168.1.40<"}) {
        size_t at = map.find(addr);
        ASSERT_NE(at, std::string::npos) << addr;
        EXPECT_GT(at, last) << addr;
        last = at;
    }
    EXPECT_NE(map.find("connmap.htm?host=00-50-56-00-00-07"), std::string::npos);
    EXPECT_NE(map.find("machost.htm?host=00-50-56-00-00-28"), std::string::npos);
    EXPECT_NE(map.find("src=\"unknown.gif\""), std::string::npos);

    std::string head = run(netrtr_ssi);
    EXPECT_NE(head.find("gateway"), std::string::npos);
    EXPECT_NE(head.find("rte.jpg"), std::string::npos);
    EXPECT_NE(head.find("setnet.htm?net=0"), std::string::npos);
    EXPECT_EQ(readers_count(), 0u);
}

TEST_F(NetMap, BoxCountersAndDuplicateAddress)
{
    MacHost* a = lanhost(7, "first");
    a->permin_frames[3] = 100;
    ticks.store(ticks.load() + 30 * 18);
    std::string box = run(showhost_ssi, "host=00-50-56-00-00-07");
    EXPECT_NE(box.find("title=\"100 Packets in last hour\""), std::string::npos) << box;
    EXPECT_NE(box.find("class=\"recent4\" title=\"30 seconds since last network activity\""), std::string::npos);
    EXPECT_NE(box.find("bgcolor=#FFFFFF onMouseover=\"dropdownmenu(this, event, tt_ipaddr"), std::string::npos);
    // Silent for the hour: the age is unknown.
    a->permin_frames[3] = 0;
    EXPECT_NE(run(showhost_ssi, "host=192.168.1.7").find("Unknown time since last network activity"),
              std::string::npos);

    MacHost* b = host(1, Mac{{0x00, 0x50, 0x56, 0x00, 0x00, 0x99}}, ip4(192, 168, 1, 7));
    ASSERT_TRUE(b->flags.load() & MH_DUPADDR);
    for (const char* arg : {"host=00-50-56-00-00-07", "host=00-50-56-00-00-99"})
        EXPECT_NE(run(showhost_ssi, arg).find("bgcolor=#FF3322"), std::string::npos) << arg;
    ASSERT_EQ(machost_delete(b, machost_bucket(b->mac)), nullptr);
    EXPECT_NE(run(showhost_ssi, "host=00-50-56-00-00-07").find("bgcolor=#FFFFFF"), std::string::npos);
    EXPECT_FALSE(a->flags.load() & MH_DUPADDR);

    int rc = 0;
    EXPECT_EQ(run(showhost_ssi, "host=00-50-56-00-00-55", &rc), "Computer information not found.<br>");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(run(hostimg_ssi, "host=00-50-56-00-00-07"), "unknown.gif");
}

TEST_F(NetMap, ConnectionMap)
{
    MacHost* a = lanhost(7, "desk");
    IpHost* ih = a->iphost.load();
    EXPECT_EQ(run(connmap_ssi, "host=00-50-56-00-00-07"), "<tr><td><center>No current network connections</td></tr>");

    Conn* smb = conn_new(1, KIND_TCP, ip4(192, 168, 1, 7), 40000, ip4(198, 51, 100, 5), 445);
    smb->flags.fetch_or(CN_OUTBOUND);
    Conn* killed = conn_new(1, KIND_TCP, ip4(192, 168, 1, 7), 40001, ip4(198, 51, 100, 6), 80);
    killed->flags.fetch_or(CN_OUTBOUND | CN_RESET_REMOTE);
    snprintf(killed->url, sizeof killed->url, "/a\"<script>");
    Conn* lan = conn_new(1, KIND_UDP, ip4(192, 168, 1, 7), 5000, ip4(192, 168, 1, 9), 53);
    lan->flags.fetch_or(CN_OUTBOUND);
    // The browser's own connection to the GUI on this computer.
    web_port = 8123;
    Conn* gui = conn_new(1, KIND_TCP, ip4(192, 168, 1, 2), 8123, ip4(192, 168, 1, 7), 50000);
    gui->flags.fetch_or(CN_INBOUND);
    // An echo request from outside: tracked under the sender's pseudo-port 8.
    conn_new(1, KIND_ICMP, ip4(192, 168, 1, 7), 0, ip4(203, 0, 113, 9), 8);
    ih->conns.store(5);

    params.hide_mask = 0x01;
    std::string map = run(connmap_ssi, "host=00-50-56-00-00-07");
    EXPECT_NE(map.find("cnred.gif"), std::string::npos) << map;
    EXPECT_NE(map.find("vcred.gif"), std::string::npos);
    EXPECT_NE(map.find("cnkilled.gif"), std::string::npos);
    EXPECT_NE(map.find("lan1.gif"), std::string::npos);
    EXPECT_NE(map.find("198.51.100.5<"), std::string::npos);
    EXPECT_NE(map.find("192.168.1.9<"), std::string::npos);
    EXPECT_NE(map.find("ptr=" + std::to_string(smb->id)), std::string::npos);
    EXPECT_EQ(map.find("<script>"), std::string::npos);
    EXPECT_EQ(map.find("port 8123"), std::string::npos) << "own web traffic is hidden";
    EXPECT_NE(map.find("PING from Internet</font></blink>"), std::string::npos);
    // Services by the port-name table: the header and the bar's title.
    EXPECT_NE(map.find("<font size=-1 >Netbios</font>"), std::string::npos) << map;
    EXPECT_NE(map.find("title=\"Netbios connection - active\""), std::string::npos);
    EXPECT_NE(map.find("<font size=-1 >DNS query</font>"), std::string::npos);
    EXPECT_NE(map.find("inettop.gif"), std::string::npos) << "three Internet groups";
    EXPECT_NE(map.find("inetbot.gif"), std::string::npos);
    EXPECT_LT(map.find("lan1.gif"), map.find("inettop.gif"));

    params.hide_mask = 0;
    map = run(connmap_ssi, "host=00-50-56-00-00-07");
    EXPECT_NE(map.find("port 8123"), std::string::npos);
    params.hide_mask = 0x02;
    map = run(connmap_ssi, "host=00-50-56-00-00-07");
    EXPECT_EQ(map.find("lan1.gif"), std::string::npos);
    EXPECT_EQ(readers_count(), 0u);
    web_port = 0;
}

// The host's connection count is read once; capture threads add connections
// while the page walks them. More groups than it allows for end the map.
TEST_F(NetMap, ConnectionMapStopsAtTheGroupsItMadeRoomFor)
{
    MacHost* a = lanhost(7, "desk");
    IpHost* ih = a->iphost.load();
    for (int i = 1; i <= 10; i++) {
        Conn* c = conn_new(1, KIND_TCP, ip4(192, 168, 1, 7), (uint16_t)(40000 + i), ip4(198, 51, 100, (uint8_t)i), 80);
        c->flags.fetch_or(CN_OUTBOUND);
    }
    ih->conns.store(1);  // room for 1 + 5 groups
    console();
    std::string map = run(connmap_ssi, "host=00-50-56-00-00-07");
    int shown = 0;
    for (int i = 1; i <= 10; i++)
        shown += map.find("198.51.100." + std::to_string(i) + "<") != std::string::npos;
    EXPECT_EQ(shown, 6) << map;
    EXPECT_EQ(console().find("trap at"), std::string::npos);
    EXPECT_EQ(readers_count(), 0u);
}

TEST_F(NetMap, RecentBlocks)
{
    lanhost(7);
    EXPECT_EQ(run(recentlist_ssi, "host=00-50-56-00-00-07"), "<br>No info for this IP address<br>");
    EXPECT_EQ(run(recentlist_ssi, "host=192.168.1.7"),
              "<tr class=\"blockingtint\" ><td colspan=6 >No recent blocking has occured.</td></tr>");
    Conn* c = conn_new(1, KIND_TCP, ip4(192, 168, 1, 7), 40000, ip4(198, 51, 100, 5), 23);
    iphost_find(1, ip4(192, 168, 1, 7))->conns.store(1);
    EXPECT_EQ(run(recentlist_ssi, "host=192.168.1.7"),
              "<tr class=\"networktint\" ><td colspan=5 >No recent blocking has occured.</td></tr>");
    c->blockkind = 2;
    std::string rows = run(recentlist_ssi, "host=192.168.1.7");
    EXPECT_NE(rows.find("Service (port)"), std::string::npos) << rows;
    EXPECT_NE(rows.find("<td>Deleted</td></tr>"), std::string::npos);
    // A pattern is named to the unblock page by its text.
    UrlPattern* up = tv_newpath("/ads&x/*", community_local());
    ASSERT_NE(up, nullptr);
    c->blockkind = 4;
    c->blockentry.store(up);
    rows = run(recentlist_ssi, "host=192.168.1.7");
    EXPECT_NE(rows.find("<a href=\"unblock.htm?path=%2Fads%26x%2F\" >Unblock</a>"), std::string::npos) << rows;
    blocklists_clear();
}

TEST_F(NetMap, FormErrors)
{
    TempDir dir("netmap_test", TempDir::Enter);  // where a change of the view is saved
    lanhost(7);
    struct {
        const char* (*fn)(WebSession*);
        const char* args;
        const char* error;
    } cases[] = {
        {viewnet_cgi, nullptr, "No view option"},
        {viewnet_cgi, "view=", "No view option"},
        {viewnet_cgi, "view=x", "HTML error - bad view iface"},
        {viewnet_cgi, "view=7", "HTML error - bad view iface"},
        {del_hide_cgi, nullptr, "del_hide: missing MAC"},
        {del_hide_cgi, "host=zz", "del_hide: bad MAC"},
        {del_hide_cgi, "host=00-50-56-00-00-0", "del_hide: bad MAC"},
        {del_hide_cgi, "host=00-50-56-00-00-08", "del_hide: bad MAC"},
    };
    for (auto& c : cases)
        EXPECT_EQ(form_error(c.fn, c.args), c.error) << (c.args ? c.args : "(none)");
    EXPECT_EQ(viewed_iface.load(), 1);

    EXPECT_EQ(form_error(viewnet_cgi, "view=0"), "");
    EXPECT_EQ(viewed_iface.load(), 0);
    viewed_iface.store(1);
    EXPECT_EQ(form_error(del_hide_cgi, "host=00-50-56-00-00-07"), "");
    EXPECT_EQ(machost_find((const uint8_t[]){0x00, 0x50, 0x56, 0x00, 0x00, 0x07}, 1), nullptr);
}

// A change of the viewed adapter is saved at once; a save that fails is said
// on the page, and the change still holds until the agent stops.
TEST_F(NetMap, ViewedAdapterIsSaved)
{
    TempDir dir("netmap_test", TempDir::Enter);
    struct {
        const char* args;
        const char* line;
    } steps[] = {{"view=1", "View iface: 1\n"}, {"view=0", "View iface: 0\n"}, {"view=Auto", "View iface: Auto\n"}};
    for (auto& st : steps) {
        EXPECT_EQ(form_error(viewnet_cgi, st.args), "") << st.args;
        EXPECT_NE(slurp(PARAMS_FILE).find(st.line), std::string::npos) << st.args << slurp(PARAMS_FILE);
    }
    // The file cannot be replaced by a directory of its name.
    std::filesystem::remove(PARAMS_FILE);
    std::filesystem::create_directory(PARAMS_FILE);
    EXPECT_EQ(form_error(viewnet_cgi, "view=1"),
              "The viewed adapter is changed until the agent stops, but it could not be saved");
    EXPECT_FALSE(view_iface_auto);
    EXPECT_EQ(viewed_iface.load(), 1);
    // Nothing changed: nothing to save, nothing to report.
    EXPECT_EQ(form_error(viewnet_cgi, "view=1"), "");
    params_reset();
}

TEST_F(NetMap, HostFieldsOfTheDetailPage)
{
    MacHost* h = lanhost(7, "desk&co");
    h->altaddr = ip4(192, 168, 1, 70);
    h->lease = 3600;
    h->secframes.store(5);
    for (int i = 0; i < 60; i++)
        h->persec_frames[i] = 10;  // 600 in the minute: 10 a second
    h->permin_bytes[0] = 1234;
    lanstate[1].router.store(h);
    struct {
        const char* word;
        const char* out;
    } fields[] = {
        {"name", "desk&amp;co"},          {"macaddr", "00-50-56-00-00-07"}, {"router", "Yes"},
        {"ip_1", "192.168.1.7"},           {"ip_2", "192.168.1.70"},         {"lease", "3600 sec."},
        {"s_pkts", "5"},                   {"m_pkts", "600"},                 {"m_cpkts", "class=\"yellowo2\" "},
        {"h_bytes", "1234"},               {"d_pkts", "0"},                   {"d_cbytes", "class=\"green\" "},
    };
    for (auto& f : fields) {
        WebSession* s = wi_newsess();
        wi_parseargs(s, "host=00-50-56-00-00-07");
        std::string cmd = std::string("host ") + f.word;
        EXPECT_EQ(webui_exec(s, cmd.c_str()), 0);
        EXPECT_EQ(page_queued(s), f.out) << f.word;
        wi_delsess(s);
    }
    lanstate[1].router.store(nullptr);
    h->lease = -1;
    WebSession* s = wi_newsess();
    wi_parseargs(s, "host=00-50-56-00-00-08");
    webui_exec(s, "host name");
    EXPECT_EQ(page_queued(s), "") << "an unknown host prints nothing";
    wi_delsess(s);
    EXPECT_EQ(readers_count(), 0u);
}

// A big LAN goes out a page of computers at a time, each computer on one
// page, with a link to the next page while there are more.
TEST_F(NetMap, BigLanIsShownAPageAtATime)
{
    const int hosts = 2 * MAP_PAGE + 50;
    for (int i = 0; i < hosts; i++) {
        uint8_t hi = (uint8_t)(i / 200), lo = (uint8_t)(i % 200 + 1);
        MacHost* h = host(1, Mac{{0x00, 0x50, 0x56, 0x01, hi, lo}}, ip4(192, 168, 10 + hi, lo));
        h->lastseen.store(ticks.load());
    }
    const std::string next = "<a href=\"netmap.htm?first=";
    struct Case {
        const char* args;
        size_t boxes;
        const char* link;  // the next page's link, or null
    } cases[] = {
        {nullptr, MAP_PAGE, "netmap.htm?first=300\">Next 300</a>"},
        {"first=300", MAP_PAGE, "netmap.htm?first=600\">Next 300</a>"},
        {"first=600", 50, nullptr},
        {"first=650", 0, nullptr},
        {"first=-5", MAP_PAGE, "netmap.htm?first=300\">Next 300</a>"},
        {"first=x", MAP_PAGE, "netmap.htm?first=300\">Next 300</a>"},
    };
    for (const Case& k : cases) {
        std::string map = run(netmap_ssi, k.args);
        EXPECT_EQ(count_of(map, "Click to see connections for this Computer"), k.boxes) << (k.args ? k.args : "-");
        if (k.link) {
            EXPECT_NE(map.find(k.link), std::string::npos) << (k.args ? k.args : "-");
        } else {
            EXPECT_EQ(map.find(next), std::string::npos) << (k.args ? k.args : "-");
        }
        if (k.boxes == 0) {
            EXPECT_NE(map.find("No more computers."), std::string::npos);
        }
    }
    // Across the pages every computer is there once.
    std::string all = run(netmap_ssi) + run(netmap_ssi, "first=300") + run(netmap_ssi, "first=600");
    for (int i = 0; i < hosts; i++) {
        char mac[40];
        snprintf(mac, sizeof mac, "connmap.htm?host=00-50-56-01-%02X-%02X\"", i / 200, i % 200 + 1);
        EXPECT_EQ(count_of(all, mac), 1u) << mac;
    }
    EXPECT_EQ(readers_count(), 0u);
}

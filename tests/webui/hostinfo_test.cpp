#include "../whois/fakewhois.h"
#include "netdb/names.h"
#include "pagerun.h"
#include "viewedlan.h"
#include "rorez/forms.h"
#include "webui/hostinfo.h"
#include "whois/lookup.h"

#include <gtest/gtest.h>

#include <string>

namespace {
class HostInfo : public ViewedLan {
protected:
    void SetUp() override
    {
        ViewedLan::SetUp();
        whois_clear();
    }
    void TearDown() override
    {
        whois_lookup_drain();
        whois_clear();
        ViewedLan::TearDown();
    }
    std::string ipstat(const char* args, const char* word)
    {
        WebSession* s = wi_newsess();
        wi_parseargs(s, args);
        exec_ipstat(s, word);
        std::string out = page_queued(s);
        wi_delsess(s);
        return out;
    }
    // The whois include as a user sees it once the page has stopped reloading.
    std::string whois_page(const char* args, int* rc = nullptr)
    {
        std::string out;
        for (int i = 0; i < 700; i++) {
            out = page_include(whois_ssi, args, nullptr, rc);
            if (out.find("in progress") == std::string::npos)
                return out;
            usleep(10000);
        }
        return out;
    }
};

TEST_F(HostInfo, DurationTextsByTheirLargestUnit)
{
    struct Case {
        uint32_t secs;
        const char* text;
    } cases[] = {
        {2 * 86400 + 3 * 3600 + 7, "2 days, 3h:0m:7s"},
        {3600 + 2 * 60 + 5, "1 hours, 2m:5s"},
        {59, "0 minutes, 59 sec."},
        {0, "0 minutes, 0 sec."},
    };
    for (const Case& c : cases) {
        char out[48];
        EXPECT_STREQ(duration_text(c.secs, out, sizeof out), c.text) << c.secs;
    }
}

TEST_F(HostInfo, IpstatFiguresOfTheViewedInterfacesHost)
{
    IpHost* h = iphost_new(1, ip4(8, 8, 8, 8));
    ASSERT_NE(h, nullptr);
    h->conns.store(3);
    h->pktcount.store(42);
    h->created = ticks.load() - 18 * (2 * 86400 + 3 * 3600);
    h->lastpkt.store(ticks.load() - 18 * 75);
    EXPECT_EQ(ipstat("host=8.8.8.8", "connect"), "3");
    EXPECT_EQ(ipstat("host=8.8.8.8", "pkts"), "42");
    EXPECT_EQ(ipstat("host=8.8.8.8", "discover"), "2 days, 3h:0m:0s");
    EXPECT_EQ(ipstat("host=8.8.8.8", "recent"), "1 minutes, 15 sec.");
    // Unknown, elsewhere, invalid or an unknown word: nothing printed.
    iphost_new(2, ip4(9, 9, 9, 9));
    EXPECT_EQ(ipstat("host=9.9.9.9", "pkts"), "");
    EXPECT_EQ(ipstat("host=4.4.4.4", "pkts"), "");
    EXPECT_EQ(ipstat("host=8.8.8.8x", "pkts"), "");
    EXPECT_EQ(ipstat("host=8.8.8.8", "zzz"), "");
}

TEST_F(HostInfo, WhoisMessagesWithoutServersOrAddress)
{
    int rc = 0;
    EXPECT_EQ(whois_page("host=8.8.8.8", &rc), "Whois error: No Whois servers available");
    EXPECT_EQ(rc, 0);
    std::string bad = whois_page("host=not<b>an", &rc);
    EXPECT_EQ(bad.rfind("Internal problem: ", 0), 0u) << bad;
    EXPECT_EQ(bad.find("<b>"), std::string::npos);
    EXPECT_EQ(rc, -1);
}

TEST_F(HostInfo, WhoisAnswerLinesAsText)
{
    FakeServer srv("\r\n  NetRange: 8.0.0.0 - 8.255.255.255\r\n100%s %n <script>alert(1)</script>\nlast");
    set_whois_server(0, "127.0.0.1", srv.port, WHOIS_IP);
    std::string out = whois_page("host=8.8.8.8&iptype=on");
    EXPECT_EQ(out, "From whois server: 127.0.0.1<br>NetRange: 8.0.0.0 - 8.255.255.255<br>"
                   "100%s %n &lt;script&gt;alert(1)&lt;/script&gt;<br>last<br>");
    ASSERT_EQ(srv.queries.size(), 1u);
    EXPECT_EQ(srv.queries[0], "8.8.8.8\r\n");
}

TEST_F(HostInfo, WhoisAsksANamedHostByItsDomainUnlessForced)
{
    FakeServer srv("Domain Name: EXAMPLE.ORG\n");
    set_whois_server(0, "127.0.0.1", srv.port, WHOIS_NAME | WHOIS_IP);
    IpHost* h = iphost_new(1, ip4(93, 184, 216, 34));
    ASSERT_NE(h, nullptr);
    name_set(h->name, "www.mail.example.org", 20);
    EXPECT_EQ(whois_page("host=93.184.216.34"), "From whois server: 127.0.0.1<br>Domain Name: EXAMPLE.ORG<br>");
    whois_page("host=93.184.216.34&iptype=on");
    ASSERT_EQ(srv.queries.size(), 2u);
    EXPECT_EQ(srv.queries[0], "example.org\r\n");
    EXPECT_EQ(srv.queries[1], "93.184.216.34\r\n");
}

TEST_F(HostInfo, SmallIncludesOfTheAddressAndTheMac)
{
    EXPECT_EQ(page_include(gethost_ssi, "host=8.8.8.8"), "8.8.8.8");
    EXPECT_EQ(page_include(gethost_ssi, "host=8.8.8.8\"><b>"), "");
    EXPECT_EQ(page_include(my_ip_ssi), "192.168.1.2");
    EXPECT_EQ(page_include(show_mac_ssi, "host=00-0C-29-1A-2B-3C"), "00-0c-29-1a-2b-3c");
    int rc = 0;
    EXPECT_EQ(page_include(show_mac_ssi, nullptr, nullptr, &rc), "");
    EXPECT_EQ(rc, -1);
}
}  // namespace

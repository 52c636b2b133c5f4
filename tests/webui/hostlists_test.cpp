#include "netdb/names.h"
#include "pagerun.h"
#include "viewedlan.h"
#include "webui/hostlists.h"

#include <gtest/gtest.h>

#include <string>

namespace {
class HostLists : public ViewedLan {
protected:
    void TearDown() override
    {
        ticks.store(100000);
        ViewedLan::TearDown();
    }
    MacHost* lanhost(int iface, int last, uint32_t ip, const char* name = nullptr)
    {
        MacHost* m = host(iface, Mac{{0x00, 0x50, 0x56, 0x00, (uint8_t)iface, (uint8_t)last}}, ip);
        IpHost* ih = m ? m->iphost.load() : nullptr;
        if (name && ih && ih != iphost_placeholder.load())
            name_set(ih->name, name, strlen(name));
        return m;
    }
};

TEST_F(HostLists, EmptyListsSayNoHostsYet)
{
    EXPECT_EQ(page_include(hostlist_ssi), "<tr><td></td><td>No Hosts detected yet.</td></tr>");
    EXPECT_EQ(page_include(inetlist_ssi), "<tr><td class=\"networktint\" ></td><td>No Hosts detected yet.</td></tr>");
}

TEST_F(HostLists, LanListHoldsTheViewedInterfacesComputersOnly)
{
    MacHost* a = lanhost(1, 10, ip4(192, 168, 1, 10), "desk<script>x</script>");
    ASSERT_NE(a, nullptr);
    a->persec_frames[3] = 7;
    a->persec_frames[40] = 5;
    ASSERT_NE(lanhost(1, 11, ip4(192, 168, 1, 11)), nullptr);
    ASSERT_NE(lanhost(2, 12, ip4(10, 0, 0, 12)), nullptr);
    std::string out = page_include(hostlist_ssi);
    EXPECT_NE(out.find("192.168.1.10"), std::string::npos);
    EXPECT_NE(out.find("192.168.1.11"), std::string::npos);
    EXPECT_EQ(out.find("10.0.0.12"), std::string::npos);
    EXPECT_NE(out.find("desk&lt;script&gt;x&lt;/script&gt;"), std::string::npos);
    EXPECT_EQ(out.find("<script>"), std::string::npos);
    EXPECT_NE(out.find("align=right >12</td>"), std::string::npos) << out;
    EXPECT_NE(out.find("machost.htm?host=192.168.1.10"), std::string::npos);
    EXPECT_NE(out.find("connlist.htm?prot=all&host=192.168.1.11"), std::string::npos);
    // Rows alternate, starting afresh.
    EXPECT_EQ(count_of(out, "<tr class=\"blanktint\" >"), 1u);
    EXPECT_EQ(count_of(out, "<tr class=\"networktint\" >"), 1u);
}

TEST_F(HostLists, InternetListLeavesOutTheLanAndBroadcasts)
{
    IpHost* remote = iphost_new(1, ip4(8, 8, 8, 8));
    ASSERT_NE(remote, nullptr);
    remote->pktcount.store(321);
    ASSERT_NE(iphost_new(1, ip4(192, 168, 1, 20)), nullptr);
    IpHost* bc = iphost_new(1, ip4(10, 255, 255, 255));
    ASSERT_NE(bc, nullptr);
    bc->flags.fetch_or(IH_BCAST);
    std::string out = page_include(inetlist_ssi);
    EXPECT_NE(out.find("<td>8.8.8.8</td>"), std::string::npos) << out;
    EXPECT_NE(out.find("align=right >321</td>"), std::string::npos);
    EXPECT_EQ(out.find("192.168.1.20"), std::string::npos);
    EXPECT_EQ(out.find("10.255.255.255"), std::string::npos);
}

TEST_F(HostLists, RatesHoldAcrossTheTickCountersWrap)
{
    IpHost* remote = iphost_new(1, ip4(8, 8, 8, 8));
    ASSERT_NE(remote, nullptr);
    remote->conns.store(5);
    for (uint32_t t : {0xFFFFFFFFu, 0xFFFFFFF0u, 0u, 5u}) {
        ticks.store(t);
        std::string out = page_include(inetlist_ssi);
        EXPECT_NE(out.find("align=right >5<td"), std::string::npos) << t << out;
    }
}
}  // namespace

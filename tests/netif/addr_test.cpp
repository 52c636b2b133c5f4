// The address tests against an interface.
#include "netif/addr.h"
#include "../ip4.h"
#include "netif/nets.h"

#include <gtest/gtest.h>

namespace {
struct AddrIface : testing::Test {
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        nets[0].ipaddr = 0;
        nets[0].netmask = 0;
        nets[0].router = 0;
        nets[0].netnum = 0;
    }
};

TEST_F(AddrIface, BroadcastIsAllOnesOrTheNetworkAddress)
{
    nets[0].ipaddr = ip4("192.168.1.5");
    nets[0].netmask = ip4("255.255.255.0");
    EXPECT_TRUE(is_bcast(0, ip4("255.255.255.255")));
    EXPECT_TRUE(is_bcast(0, ip4("192.168.1.0")));
    EXPECT_FALSE(is_bcast(0, ip4("192.168.1.5")));
    EXPECT_FALSE(is_bcast(0, ip4("192.168.2.0")));
    // The cached network address follows a change of address.
    nets[0].ipaddr = ip4("10.9.8.7");
    nets[0].netmask = ip4("255.0.0.0");
    EXPECT_TRUE(is_bcast(0, ip4("10.0.0.0")));
    EXPECT_FALSE(is_bcast(0, ip4("192.168.1.0")));
}

TEST(AnalysisAddr, PrivateRanges)
{
    EXPECT_TRUE(is_private(ip4("10.0.0.1")));
    EXPECT_TRUE(is_private(ip4("10.255.255.255")));
    EXPECT_TRUE(is_private(ip4("192.168.200.1")));
    EXPECT_FALSE(is_private(ip4("192.169.0.1")));
    EXPECT_FALSE(is_private(ip4("172.16.0.1")));
    EXPECT_FALSE(is_private(ip4("11.0.0.1")));
}

TEST_F(AddrIface, LocalByAddressThenRouterThenPrivateRanges)
{
    // No mask: the private ranges decide.
    EXPECT_TRUE(is_local(0, ip4("10.1.1.1")));
    EXPECT_FALSE(is_local(0, ip4("8.8.8.8")));

    // Mask and address: the interface's network.
    nets[0].ipaddr = ip4("172.16.4.2");
    nets[0].netmask = ip4("255.255.255.0");
    EXPECT_TRUE(is_local(0, ip4("172.16.4.200")));
    EXPECT_FALSE(is_local(0, ip4("172.16.5.1")));
    EXPECT_FALSE(is_local(0, ip4("10.1.1.1")));
    EXPECT_TRUE(is_local(0, ip4("255.255.255.255")));

    // No address but a router: the router's network.
    nets[0].ipaddr = 0;
    nets[0].router = ip4("172.16.9.1");
    EXPECT_TRUE(is_local(0, ip4("172.16.9.77")));
    EXPECT_FALSE(is_local(0, ip4("172.16.4.200")));

    // Neither: the private ranges again.
    nets[0].router = 0;
    EXPECT_TRUE(is_local(0, ip4("192.168.3.3")));
    EXPECT_FALSE(is_local(0, ip4("172.16.9.77")));
}
}  // namespace

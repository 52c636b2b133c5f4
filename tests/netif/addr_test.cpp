// The address tests against an interface.
#include "netif/addr.h"
#include "netif/nets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {
uint32_t ip(const char* s)
{
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, s, &a), 1) << s;
    return a.s_addr;
}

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
    nets[0].ipaddr = ip("192.168.1.5");
    nets[0].netmask = ip("255.255.255.0");
    EXPECT_TRUE(is_bcast(0, ip("255.255.255.255")));
    EXPECT_TRUE(is_bcast(0, ip("192.168.1.0")));
    EXPECT_FALSE(is_bcast(0, ip("192.168.1.5")));
    EXPECT_FALSE(is_bcast(0, ip("192.168.2.0")));
    // The cached network address follows a change of address.
    nets[0].ipaddr = ip("10.9.8.7");
    nets[0].netmask = ip("255.0.0.0");
    EXPECT_TRUE(is_bcast(0, ip("10.0.0.0")));
    EXPECT_FALSE(is_bcast(0, ip("192.168.1.0")));
}

TEST(AnalysisAddr, PrivateRanges)
{
    EXPECT_TRUE(is_private(ip("10.0.0.1")));
    EXPECT_TRUE(is_private(ip("10.255.255.255")));
    EXPECT_TRUE(is_private(ip("192.168.200.1")));
    EXPECT_FALSE(is_private(ip("192.169.0.1")));
    EXPECT_FALSE(is_private(ip("172.16.0.1")));
    EXPECT_FALSE(is_private(ip("11.0.0.1")));
}

TEST_F(AddrIface, LocalByAddressThenRouterThenPrivateRanges)
{
    // No mask: the private ranges decide.
    EXPECT_TRUE(is_local(0, ip("10.1.1.1")));
    EXPECT_FALSE(is_local(0, ip("8.8.8.8")));

    // Mask and address: the interface's network.
    nets[0].ipaddr = ip("172.16.4.2");
    nets[0].netmask = ip("255.255.255.0");
    EXPECT_TRUE(is_local(0, ip("172.16.4.200")));
    EXPECT_FALSE(is_local(0, ip("172.16.5.1")));
    EXPECT_FALSE(is_local(0, ip("10.1.1.1")));
    EXPECT_TRUE(is_local(0, ip("255.255.255.255")));

    // No address but a router: the router's network.
    nets[0].ipaddr = 0;
    nets[0].router = ip("172.16.9.1");
    EXPECT_TRUE(is_local(0, ip("172.16.9.77")));
    EXPECT_FALSE(is_local(0, ip("172.16.4.200")));

    // Neither: the private ranges again.
    nets[0].router = 0;
    EXPECT_TRUE(is_local(0, ip("192.168.3.3")));
    EXPECT_FALSE(is_local(0, ip("172.16.9.77")));
}
}  // namespace

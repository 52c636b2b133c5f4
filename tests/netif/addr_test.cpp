// The dotted-address parser and the address tests against an interface.
#include "netif/addr.h"
#include "netif/nets.h"
#include "runtime/addrtext.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {
uint32_t ip(const char* s)
{
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, s, &a), 1) << s;
    return a.s_addr;
}

struct ParseCase {
    const char* text;
    const char* error;   // null: accepted
    const char* result;  // dotted form of the address when accepted
};

const ParseCase parse_cases[] = {
    {"10.1.2.3", nullptr, "10.1.2.3"},
    {"0.0.0.0", nullptr, "0.0.0.0"},
    {"255.255.255.255", nullptr, "255.255.255.255"},
    {"10.1", nullptr, "10.0.0.1"},
    {"192.168.7", nullptr, "192.168.0.7"},
    {"010.001.0.00", nullptr, "10.1.0.0"},
    {"ab.1.2.3", "All chars must be digits or dots", nullptr},
    {"1x.2.3.4", "All chars must be digits or dots", nullptr},
    {"+5.1.1.1", "All chars must be digits or dots", nullptr},
    {"-5.1.1.1", "All chars must be digits or dots", nullptr},
    {" 1.2.3.4", "All chars must be digits or dots", nullptr},
    {"1.2.3.4 ", "All chars must be digits or dots", nullptr},
    {"1..3.4", "All chars must be digits or dots", nullptr},
    {"1.2.3.", "All chars must be digits or dots", nullptr},
    {"10.300.1.1", "All values must be 0-255", nullptr},
    {"256.1.1.1", "All values must be 0-255", nullptr},
    {"1.2.3.99999999999999999999", "All values must be 0-255", nullptr},
    {"1.2.3.4.5", "Must be 1 to 3 dots", nullptr},
    {"7", "Must be 1 to 3 dots", nullptr},
    {"", "Must be 1 to 3 dots", nullptr},
};

TEST(AnalysisIpparse, TableOfTexts)
{
    for (const ParseCase& c : parse_cases) {
        uint32_t out = 0x12345678;
        const char* err = ipparse(c.text, &out);
        if (c.error) {
            ASSERT_NE(err, nullptr) << c.text;
            EXPECT_STREQ(err, c.error) << c.text;
            EXPECT_EQ(out, 0x12345678u) << "output touched for " << c.text;
        } else {
            EXPECT_EQ(err, nullptr) << c.text << ": " << (err ? err : "");
            EXPECT_EQ(out, ip(c.result)) << c.text;
        }
    }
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

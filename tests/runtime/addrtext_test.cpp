// The text forms of addresses: the dotted-address parser and the IPv4 and MAC
// printers.
#include "runtime/addrtext.h"

#include "../ip4.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
struct ParseCase {
    const char* text;
    const char* error;  // null: accepted
    uint32_t result;    // the address when accepted
};

const ParseCase parse_cases[] = {
    {"10.1.2.3", nullptr, ip4(10, 1, 2, 3)},
    {"0.0.0.0", nullptr, ip4(0, 0, 0, 0)},
    {"255.255.255.255", nullptr, ip4(255, 255, 255, 255)},
    {"10.1", nullptr, ip4(10, 0, 0, 1)},
    {"192.168.7", nullptr, ip4(192, 168, 0, 7)},
    {"010.001.0.00", nullptr, ip4(10, 1, 0, 0)},
    {"ab.1.2.3", "All chars must be digits or dots", 0},
    {"1x.2.3.4", "All chars must be digits or dots", 0},
    {"192x.168.1.1", "All chars must be digits or dots", 0},
    {"10.0.0.1junk", "All chars must be digits or dots", 0},
    {"0abc.1.2.3", "All chars must be digits or dots", 0},
    {"+5.1.1.1", "All chars must be digits or dots", 0},
    {"-5.1.1.1", "All chars must be digits or dots", 0},
    {" 1.2.3.4", "All chars must be digits or dots", 0},
    {"1.2.3.4 ", "All chars must be digits or dots", 0},
    {"1..3.4", "All chars must be digits or dots", 0},
    {"1.2.3.", "All chars must be digits or dots", 0},
    {"10.300.1.1", "All values must be 0-255", 0},
    {"256.1.1.1", "All values must be 0-255", 0},
    {"1.2.3.99999999999999999999", "All values must be 0-255", 0},
    {"1.2.3.4.5", "Must be 1 to 3 dots", 0},
    {"7", "Must be 1 to 3 dots", 0},
    {"", "Must be 1 to 3 dots", 0},
};

TEST(AddrTextParse, TableOfTexts)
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
            EXPECT_EQ(out, c.result) << c.text;
        }
    }
}

TEST(AddrTextPrint, DottedFirstByteFirst)
{
    struct {
        uint32_t addr;
        const char* text;
    } cases[] = {
        {ip4(0, 0, 0, 0), "0.0.0.0"},
        {ip4(255, 255, 255, 255), "255.255.255.255"},
        {ip4(10, 0, 0, 1), "10.0.0.1"},
        {ip4(192, 168, 100, 9), "192.168.100.9"},
        {ip4(1, 20, 200, 99), "1.20.200.99"},
    };
    for (auto& c : cases) {
        EXPECT_STREQ(ip_text(c.addr).s, c.text);
        uint32_t back = 0;
        EXPECT_EQ(ipparse(ip_text(c.addr).s, &back), nullptr) << c.text;
        EXPECT_EQ(back, c.addr) << c.text;
    }
    // Every byte value in every place, against the printf form the messages had.
    for (int v = 0; v < 256; v++) {
        char want[16];
        snprintf(want, sizeof want, "%d.%d.%d.%d", v, 255 - v, (v * 7) % 256, (v + 100) % 256);
        EXPECT_STREQ(ip_text(ip4(v, 255 - v, (v * 7) % 256, (v + 100) % 256)).s, want) << v;
    }
}

TEST(AddrTextPrint, EachMacForm)
{
    const uint8_t low[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    const uint8_t high[6] = {0xAB, 0xCD, 0xEF, 0x10, 0x09, 0xFF};
    struct {
        MacForm form;
        const char* low;
        const char* high;
    } cases[] = {
        {MacForm::Dashed, "02-00-00-00-00-01", "AB-CD-EF-10-09-FF"},
        {MacForm::Halves, "02 00 00-00 00 01", "AB CD EF-10 09 FF"},
        {MacForm::SpacedHalves, "02 00 00 - 00 00 01", "AB CD EF - 10 09 FF"},
        {MacForm::Colons, "02:00:00:00:00:01", "ab:cd:ef:10:09:ff"},
        {MacForm::Bare, "020000000001", "ABCDEF1009FF"},
        {MacForm::Bytes, "02 00 00 00 00 01 ", "ab cd ef 10 09 ff "},
    };
    for (auto& c : cases) {
        EXPECT_STREQ(mac_text(low, c.form).s, c.low);
        EXPECT_STREQ(mac_text(high, c.form).s, c.high);
    }
}
}  // namespace

namespace {
TEST(AddrText, Ipv6TextForm)
{
    struct {
        uint8_t a[16];
        const char* text;
    } t[] = {
        {{}, "::"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
        {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "2001:db8::1"},
        {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "2001:db8::"},
        // A single zero group stays; of equal runs the first is shortened.
        {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, "2001:db8:0:1:1:1:1:1"},
        {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, "2001:db8::1:0:0:1"},
        {{0x20, 0x01, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, "2001:0:0:1::1"},
        {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x1a, 0x2b, 0xff, 0xfe, 0x3c, 0x4d, 0x5e}, "fe80::21a:2bff:fe3c:4d5e"},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
         "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1}, "::ffff:192.0.2.1"},
        {{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "1::"},
    };
    for (auto& c : t) {
        EXPECT_STREQ(ip6_text(c.a).s, c.text);
        // Read back, each printed form gives its address.
        uint8_t back[16];
        ASSERT_TRUE(ip6parse(c.text, back)) << c.text;
        EXPECT_EQ(memcmp(back, c.a, 16), 0) << c.text;
    }
    // Longer forms of the same address, and texts that are none.
    uint8_t a[16], keep[16];
    ASSERT_TRUE(ip6parse("2001:0DB8:0000:0000:0000:0000:0000:0001", a));
    EXPECT_STREQ(ip6_text(a).s, "2001:db8::1");
    memcpy(keep, a, 16);
    for (const char* bad : {"", "1.2.3.4", "2001:db8::1::2", "2001:db8:1:2:3:4:5:6:7", "2001:db8::g", ":::", "[::1]",
                            "::1 "}) {
        EXPECT_FALSE(ip6parse(bad, a)) << bad;
        EXPECT_EQ(memcmp(a, keep, 16), 0) << bad;
    }
    EXPECT_FALSE(ip6parse(nullptr, a));
}
}  // namespace

#include "settings.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace faultpost {
namespace {

struct ServerCase {
    const char* text;
    int rc;
    const char* addr;  // dotted, when rc == 0
    uint16_t port;
};

const ServerCase kServerCases[] = {
    {"127.0.0.1", 0, "127.0.0.1", 626},
    {"10.1.2.3", 0, "10.1.2.3", 626},
    {"192.168.7.9:6260", 0, "192.168.7.9", 6260},
    {"127.0.0.1:1", 0, "127.0.0.1", 1},
    {"127.0.0.1:65535", 0, "127.0.0.1", 65535},
    {"127.0.0.1:00080", 0, "127.0.0.1", 80},
    {"", -1, nullptr, 0},
    {"localhost", -1, nullptr, 0},
    {"256.1.1.1", -1, nullptr, 0},
    {"1.2.3", -1, nullptr, 0},
    {"1.2.3.4.5", -1, nullptr, 0},
    {" 1.2.3.4", -1, nullptr, 0},
    {"1.2.3.4 ", -1, nullptr, 0},
    {"::1", -1, nullptr, 0},
    {"[::1]:626", -1, nullptr, 0},
    {":626", -1, nullptr, 0},
    {"127.0.0.1:", -2, nullptr, 0},
    {"127.0.0.1:0", -2, nullptr, 0},
    {"127.0.0.1:65536", -2, nullptr, 0},
    {"127.0.0.1:000080", -2, nullptr, 0},
    {"127.0.0.1:99999999999", -2, nullptr, 0},
    {"127.0.0.1:+80", -2, nullptr, 0},
    {"127.0.0.1:-1", -2, nullptr, 0},
    {"127.0.0.1:8o", -2, nullptr, 0},
    {"127.0.0.1:80:90", -2, nullptr, 0},
};

TEST(ReportServerSetting, ParsesAddressAndOptionalPort)
{
    for (const auto& c : kServerCases) {
        SCOPED_TRACE(c.text);
        ReportServer out;
        out.addr = 0xDEADBEEF;
        out.port = 1234;
        ASSERT_EQ(parse_report_server(c.text, out), c.rc);
        if (c.rc != 0) {
            // A rejected value leaves the caller's setting alone.
            EXPECT_EQ(out.addr, 0xDEADBEEFu);
            EXPECT_EQ(out.port, 1234);
            continue;
        }
        in_addr expected{};
        ASSERT_EQ(inet_pton(AF_INET, c.addr, &expected), 1);
        EXPECT_EQ(out.addr, expected.s_addr);
        EXPECT_EQ(out.port, c.port);
    }
}

TEST(ReportServerSetting, AddressIsKeptInNetworkOrder)
{
    ReportServer out;
    ASSERT_EQ(parse_report_server("10.20.30.40", out), 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&out.addr);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[3], 40);
    EXPECT_EQ(server_text(out), "10.20.30.40:626");
}

TEST(ReportServerSetting, UnsetOrEmptyMeansLoopbackOnPort626)
{
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        ReportServer out;
        std::string why;
        ASSERT_TRUE(report_server_from(value, out, why));
        EXPECT_EQ(server_text(out), "127.0.0.1:626");
        EXPECT_EQ(why, "");
    }
}

TEST(ReportServerSetting, BadValueNamesTheVariableAndTheValue)
{
    const struct {
        const char* value;
        const char* reason;
    } cases[] = {
        {"report.example", "not an IPv4 address"},
        {"127.0.0.1:70000", "bad port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ReportServer out;
        std::string why;
        ASSERT_FALSE(report_server_from(c.value, out, why));
        EXPECT_NE(why.find("TARVIK_REPORT_SERVER"), std::string::npos) << why;
        EXPECT_NE(why.find(c.value), std::string::npos) << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

TEST(SupportEmailSetting, UnsetOrEmptyMeansTheDefault)
{
    EXPECT_EQ(support_email_from(nullptr), "support@tarvik.example");
    EXPECT_EQ(support_email_from(""), "support@tarvik.example");
    EXPECT_EQ(support_email_from("help@lan.test"), "help@lan.test");
}

}  // namespace
}  // namespace faultpost

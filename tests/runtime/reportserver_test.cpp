#include "runtime/reportserver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace {

struct ServerCase {
    const char* text;
    int rc;
    const char* addr;  // dotted, when rc == 0
    uint16_t port;
};

const ServerCase SERVER_CASES[] = {
    {nullptr, 0, "127.0.0.1", 626},
    {"", 0, "127.0.0.1", 626},
    {"127.0.0.1", 0, "127.0.0.1", 626},
    {"10.1.2.3", 0, "10.1.2.3", 626},
    {"192.168.7.9:6260", 0, "192.168.7.9", 6260},
    {"127.0.0.1:1", 0, "127.0.0.1", 1},
    {"127.0.0.1:65535", 0, "127.0.0.1", 65535},
    {"127.0.0.1:00080", 0, "127.0.0.1", 80},
    {"255.255.255.255", 0, "255.255.255.255", 626},
    {"localhost", REPORT_SERVER_BADADDR, nullptr, 0},
    {"256.1.1.1", REPORT_SERVER_BADADDR, nullptr, 0},
    {"1.2.3.1000", REPORT_SERVER_BADADDR, nullptr, 0},
    // Short forms that a dotted-text reader elsewhere takes as 10.0.0.1.
    {"10.1", REPORT_SERVER_BADADDR, nullptr, 0},
    {"1.2.3", REPORT_SERVER_BADADDR, nullptr, 0},
    {"1.2.3.4.5", REPORT_SERVER_BADADDR, nullptr, 0},
    {"1..3.4", REPORT_SERVER_BADADDR, nullptr, 0},
    {" 1.2.3.4", REPORT_SERVER_BADADDR, nullptr, 0},
    {"1.2.3.4 ", REPORT_SERVER_BADADDR, nullptr, 0},
    {"+1.2.3.4", REPORT_SERVER_BADADDR, nullptr, 0},
    {"::1", REPORT_SERVER_BADADDR, nullptr, 0},
    {"[::1]:626", REPORT_SERVER_BADADDR, nullptr, 0},
    {":626", REPORT_SERVER_BADADDR, nullptr, 0},
    {"127.0.0.1:", REPORT_SERVER_BADPORT, nullptr, 0},
    {"127.0.0.1:0", REPORT_SERVER_BADPORT, nullptr, 0},
    {"127.0.0.1:65536", REPORT_SERVER_BADPORT, nullptr, 0},
    {"127.0.0.1:000080", REPORT_SERVER_BADPORT, nullptr, 0},
    {"127.0.0.1:99999999999", REPORT_SERVER_BADPORT, nullptr, 0},
    {"127.0.0.1:+80", REPORT_SERVER_BADPORT, nullptr, 0},
    {"127.0.0.1:-1", REPORT_SERVER_BADPORT, nullptr, 0},
    {"127.0.0.1:8o", REPORT_SERVER_BADPORT, nullptr, 0},
    {"127.0.0.1:80:90", REPORT_SERVER_BADPORT, nullptr, 0},
};

TEST(ReportServer, ParsesAddressAndOptionalPort)
{
    for (const auto& c : SERVER_CASES) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        ReportServer out;
        out.addr = 0xDEADBEEF;
        out.port = 1234;
        ASSERT_EQ(report_server_parse(c.text, &out), c.rc);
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

TEST(ReportServer, LongTextIsReadWholeNotCut)
{
    // A value longer than any address is refused, not cut to a valid prefix.
    std::string text = "127.0.0.1:" + std::string(40, '0') + "80";
    ReportServer out;
    EXPECT_EQ(report_server_parse(text.c_str(), &out), REPORT_SERVER_BADPORT);
    text = "127.0.0.1" + std::string(40, '1');
    EXPECT_EQ(report_server_parse(text.c_str(), &out), REPORT_SERVER_BADADDR);
}

TEST(ReportServer, AddressIsKeptInNetworkOrder)
{
    ReportServer out;
    ASSERT_EQ(report_server_parse("10.20.30.40", &out), 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&out.addr);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[3], 40);
}

}  // namespace

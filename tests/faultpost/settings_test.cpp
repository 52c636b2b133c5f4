#include "settings.h"

#include <gtest/gtest.h>

namespace faultpost {
namespace {

TEST(ReportServerSetting, TextOfTheServerForMessages)
{
    ReportServer out;
    std::string why;
    ASSERT_TRUE(report_server_from("10.20.30.40:6260", out, why));
    EXPECT_EQ(server_text(out), "10.20.30.40:6260");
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

#include "fields.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Fields, SplitsTheCommandLine)
{
    const std::string msg = RP_DEFAULT_MESSAGE;
    const struct {
        const char* line;
        const char *title, *wclass, *message, *caption;
    } cases[] = {
        {"*TARVIK*", "*TARVIK*", "", msg.c_str(), "Installer"},
        {"|TARVIKCLASS", "", "TARVIKCLASS", msg.c_str(), "Installer"},
        {"a|b|Please close it|Setup", "a", "b", "Please close it", "Setup"},
        {"|", "", "", msg.c_str(), "Installer"},
        {"", "", "", msg.c_str(), "Installer"},
        {nullptr, "", "", msg.c_str(), "Installer"},
        {"a|b|", "a", "b", msg.c_str(), "Installer"},          // an empty last field keeps the default
        {"a|b|Close it|", "a", "b", "Close it", "Installer"},
        {"a|b||Setup", "a", "b", msg.c_str(), "Setup"},       // so does an empty message before a caption
        {"a|b|m|c|extra", "a", "b", "m", "c"},               // a fifth field is not read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "(null)");
        RpFields f;
        rp_split(c.line, "Installer", &f);
        EXPECT_STREQ(f.title, c.title);
        EXPECT_STREQ(f.wclass, c.wclass);
        EXPECT_STREQ(f.message, c.message);
        EXPECT_STREQ(f.caption, c.caption);
    }
}

TEST(Fields, EveryFieldIsCutToItsBuffer)
{
    std::string big(1000, 'x');
    std::string line = big + "|" + std::string(300, 'c') + "|" + std::string(600, 'm') + "|" + big;
    RpFields f;
    rp_split(line.c_str(), big.c_str(), &f);
    EXPECT_EQ(std::string(f.title), std::string(RP_FIELD - 1, 'x'));
    EXPECT_EQ(std::string(f.wclass), std::string(RP_FIELD - 1, 'c'));
    EXPECT_EQ(std::string(f.message), std::string(RP_FIELD - 1, 'm'));
    EXPECT_EQ(std::string(f.caption), std::string(RP_FIELD - 1, 'x'));

    rp_split("a", big.c_str(), &f);  // the default caption is cut the same way
    EXPECT_EQ(std::string(f.caption), std::string(RP_FIELD - 1, 'x'));
}

}  // namespace

// The LAN page: the name rule, what the page shows of the viewed LAN and its
// router, and the form that names, renames and forgets it in memory and in
// "network.db".
#include "../netdb/fixture.h"
#include "../tempdir.h"
#include "../textfile.h"
#include "netdb/lans.h"
#include "netdb/names.h"
#include "pagerun.h"
#include "pages.h"
#include "webui/lanman.h"

#include <gtest/gtest.h>

#include <string>

namespace {
TEST(LanNameRule, Cases)
{
    const char* const START = "Lan name must start with a letter.";
    const char* const CHARS = "Lan name may be only letters, numbers or a space";
    const char* const LONG = "LAN name too long";
    struct {
        const char* name;
        const char* err;  // null: accepted
    } cases[] = {
        {"Home", nullptr},
        {"My Office 2", nullptr},
        {"a+b", nullptr},  // '+' is a blank
        {"z", nullptr},
        {"Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", nullptr},  // 32
        {"1st floor", START},
        {" Home", START},
        {"_lan", START},
        {"[lan", START},
        {"Home\"x", CHARS},
        {"Home'x", CHARS},
        {"Home<b>", CHARS},
        {"Home>", CHARS},
        {"Home]x", CHARS},  // would end the file's section line
        {"Home{x", CHARS},
        {"Home\tx", CHARS},
        {"Home\xc3\xa9", CHARS},
        {"Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", LONG},  // 33
    };
    for (const auto& c : cases) {
        const char* err = lan_name_rule(c.name);
        EXPECT_STREQ(err ? err : "", c.err ? c.err : "") << c.name;
    }
}

constexpr uint8_t ROUTER_MAC[6] = {0x00, 0x50, 0x56, 0x0A, 0x0B, 0x01};
constexpr char ROUTER_HEX[] = "0050560A0B01";

struct LanPage : NetDb {
    TempDir cwd{"lanman_test", TempDir::Enter};
    void SetUp() override
    {
        warm_result_page("netmap.htm");
        // LANs are never freed: the router's temporary LAN is made before the
        // fixture counts the heap, and the tests leave none behind them.
        if (!lan_find_router(ROUTER_MAC))
            lan_to_temp(0, ROUTER_MAC, ip4("192.168.9.1"));
        NetDb::SetUp();
        viewed_iface.store(0);
        lanstate[0].lanname[0] = '\0';
        lanstate[0].flags.store(0);
    }
    void TearDown() override
    {
        lanstate[0].lanname[0] = '\0';
        NetDb::TearDown();
    }
    void router_seen()
    {
        MacHost* h = host(0, Mac{{ROUTER_MAC[0], ROUTER_MAC[1], ROUTER_MAC[2], ROUTER_MAC[3], ROUTER_MAC[4],
                                  ROUTER_MAC[5]}},
                          ip4("192.168.9.1"));
        lanstate[0].router.store(h);
        lanstate[0].flags.fetch_or(LS_ROUTER);
    }
    std::string show(const char* parm)
    {
        std::string d = std::string("parm=") + parm;
        return page_include(lanman_ssi, nullptr, d.c_str());
    }
    std::string form(const std::string& name, const char* button, const char* mac = ROUTER_HEX)
    {
        std::string args = "lanname=" + name + "&routerIP=192.168.9.1&routerMAC=" + mac + "&" + button + "=1";
        return form_error(lanman_cgi, args.c_str());
    }
};

TEST_F(LanPage, NoRouterYet)
{
    EXPECT_EQ(show("name"), "(unknown)");
    EXPECT_EQ(show("routerIP"), "(unknown)");
    EXPECT_EQ(show("routerMAC"), "(unknown)");
    EXPECT_NE(show("warning").find("The current LAN is <b>NOT named,</b>"), std::string::npos);
    // The page sends "(unknown)" for a router it did not know.
    EXPECT_EQ(form_error(lanman_cgi, "lanname=Unit+Home&routerIP=(unknown)&routerMAC=(unknown)&setname=1"),
              "LAN router is not known. Please try again later.");
}

TEST_F(LanPage, FieldsAndButtons)
{
    router_seen();
    struct {
        const char* args;
        const char* err;
    } cases[] = {
        {"routerIP=192.168.9.1&routerMAC=0050560A0B01&setname=1", "bad lanname"},
        {"lanname=Unit+Home&routerIP=router&routerMAC=0050560A0B01&setname=1", "bad routerIP"},
        {"lanname=Unit+Home&routerMAC=0050560A0B01&setname=1", "bad routerIP"},
        {"lanname=Unit+Home&routerIP=192.168.9.1&routerMAC=0050560A0B0&setname=1", "bad routerMAC"},
        {"lanname=Unit+Home&routerIP=192.168.9.1&routerMAC=0050560A0B0G&setname=1", "bad routerMAC"},
        {"lanname=Unit+Home&routerIP=192.168.9.1&routerMAC=0050560A0B01", "Bad button clicked"},
        {"lanname=1Unit&routerIP=192.168.9.1&routerMAC=0050560A0B01&setname=1", "Lan name must start with a letter."},
        {"lanname=Unit+Home&routerIP=192.168.9.1&routerMAC=0050560A0B02&setname=1",
         "LAN (or router) has changed. Please refresh LAN page."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(form_error(lanman_cgi, c.args), c.err) << c.args;
        EXPECT_STRNE(lanstate[0].lanname, "Unit Home") << c.args;
    }
    EXPECT_FALSE(std::filesystem::exists(LAN_FILE));
}

TEST_F(LanPage, NameRenameAndForget)
{
    router_seen();
    Lan* other = lan_find("Unit Other");
    if (!other)
        other = lan_create("Unit Other", nullptr, 0, 0);
    EXPECT_EQ(show("routerIP"), "192.168.9.1");
    EXPECT_EQ(show("routerMAC"), ROUTER_HEX);

    EXPECT_EQ(form("unit+other", "setname"), "LAN by that name already exists");
    // Not even for the router's own temporary LAN.
    EXPECT_EQ(form("Temp", "setname"), "LAN by that name already exists");
    ASSERT_EQ(form("Unit+Lan+A", "setname"), "");
    EXPECT_EQ(show("name"), "Unit Lan A");
    EXPECT_EQ(show("warning"), "&nbsp;");
    std::string lans = show("lans");
    EXPECT_NE(lans.find(" &nbsp;Unit Lan A<br>\n"), std::string::npos) << lans;
    EXPECT_NE(lans.find(" &nbsp;Unit Other<br>\n"), std::string::npos) << lans;
    EXPECT_EQ(lans.find("temp"), std::string::npos) << lans;
    EXPECT_NE(slurp(LAN_FILE).find("[Unit Lan A]"), std::string::npos) << slurp(LAN_FILE);
    EXPECT_TRUE(std::filesystem::exists(PARAMS_FILE));

    // The same name again, in other letters, is this LAN's own.
    EXPECT_EQ(form("UNIT+LAN+A", "setname"), "");
    ASSERT_EQ(form("Unit+Lan+B", "setname"), "");
    std::string file = slurp(LAN_FILE);
    EXPECT_NE(file.find("[Unit Lan B]"), std::string::npos) << file;
    EXPECT_EQ(file.find("Unit Lan A"), std::string::npos) << file;
    EXPECT_EQ(lan_find("Unit Lan A"), nullptr);

    ASSERT_EQ(form("Unit+Lan+B", "delete"), "");
    EXPECT_EQ(slurp(LAN_FILE).find("Unit Lan B"), std::string::npos) << slurp(LAN_FILE);
    EXPECT_EQ(lan_find("Unit Lan B"), nullptr);
    EXPECT_STREQ(lanstate[0].lanname, "temp");
    EXPECT_NE(show("warning").find("NOT named"), std::string::npos);
    Lan* temp = lan_find_router(ROUTER_MAC);
    ASSERT_NE(temp, nullptr);
    EXPECT_TRUE(temp->flags.load() & LAN_TEMP);
    // Forgetting the temporary LAN changes nothing.
    ASSERT_EQ(form("temp", "delete"), "");
    EXPECT_EQ(lan_find_router(ROUTER_MAC), temp);
    // Forgetting emptied the tables; the LAN records stay allocated by design.
    heap_base_ = heap_outstanding();
}

TEST_F(LanPage, FailedSaveIsNotShownAsDone)
{
    router_seen();
    std::filesystem::create_directory(PARAMS_FILE);  // cannot be replaced by a file
    EXPECT_EQ(form("Unit+Lan+C", "setname"),
              "The LAN is named until the agent stops, but the LAN file or the settings could not be saved");
    // Back to the temporary LAN, for the tests after this one.
    std::filesystem::remove(PARAMS_FILE);
    ASSERT_EQ(form("Unit+Lan+C", "delete"), "");
    heap_base_ = heap_outstanding();
}
}  // namespace

// The ZuVedera page: the switch saved in "orva.cfg", the server list's rows
// with names that cannot break out of their script calls, and the form.
#include "../tempdir.h"
#include "../textfile.h"
#include "config/params.h"
#include "pagerun.h"
#include "pages.h"
#include "webui/zuvedera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

namespace {
struct ZuVedera : testing::Test {
    TempDir cwd{"zuvedera_test", TempDir::Enter};
    void SetUp() override
    {
        warm_result_page("zuvedera.htm");
        params_reset();
    }
    void TearDown() override
    {
        for (SrcServer& e : src_servers)
            e = SrcServer{};
        params_reset();
    }
    static void add(int i, const char* name, bool active)
    {
        snprintf(src_servers[i].name, sizeof src_servers[i].name, "%s", name);
        snprintf(src_servers[i].addr, sizeof src_servers[i].addr, "10.0.0.%d", i + 1);
        src_servers[i].weight = 10 * (i + 1);
        src_servers[i].active = active;
    }
};

TEST_F(ZuVedera, EmptyListAndSwitchText)
{
    EXPECT_EQ(page_include(zuvederas_ssi), "<tr class=\"blanktint\" ><td>No Ad Servers Set</td></tr>\n");
    EXPECT_EQ(page_include(getsrc_ssi), "");
    params.zuvedera = true;
    EXPECT_EQ(page_include(getsrc_ssi), "ZuVedera content inserted here");
    EXPECT_EQ(page_include(msinfo_ssi), "");
}

TEST_F(ZuVedera, RowsEscapeNames)
{
    add(0, "ads", true);
    add(3, "x');alert(1);//\"<", false);
    std::string rows = page_include(zuvederas_ssi);
    EXPECT_EQ(rows.find("No Ad Servers Set"), std::string::npos) << rows;
    EXPECT_NE(rows.find("<tr class=\"blanktint\" >\n<td>ads</td>\n<td>10.0.0.1</td>\n<td>10</td>\n<td>Active</td>\n"
                        "<td align=center > <input type=button value=\"disable\" class=\"bpreferences\" "
                        "OnClick=\"toggle_server('ads')\" ></td>\n"),
              std::string::npos)
        << rows;
    EXPECT_NE(rows.find("<td>40</td>\n<td>Disabled</td>\n"), std::string::npos) << rows;
    EXPECT_NE(rows.find("value=\"enable\""), std::string::npos) << rows;
    // Neither the string nor the attribute around it ends early.
    EXPECT_EQ(rows.find("x');"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("\"<"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("<td>x'"), std::string::npos) << rows;
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 16) << rows;
}

TEST_F(ZuVedera, Form)
{
    add(1, "ads", true);
    struct {
        const char* args;
        const char* err;
        bool on;      // the switch afterwards
        bool active;  // the entry "ads" afterwards
    } steps[] = {
        {"", "bad operation", false, true},
        {"operation=ms_toggle&onoff_button=Enable", "", true, true},
        {"operation=ms_toggle&onoff_button=Disable", "", false, true},
        {"operation=ms_toggle", "", true, true},
        {"operation=toggle", "bad ZuVedera name", true, true},
        {"operation=toggle&server_name=ADS", "Name not found in srcserver list", true, true},
        {"operation=toggle&server_name=ads", "", true, false},
        {"operation=delete&server_name=ads", "", true, true},
    };
    for (const auto& st : steps) {
        EXPECT_EQ(form_error(myserv_cgi, st.args), st.err) << st.args;
        EXPECT_EQ(params.zuvedera, st.on) << st.args;
        EXPECT_EQ(src_servers[1].active, st.active) << st.args;
    }
    EXPECT_NE(slurp(PARAMS_FILE).find("ZuVedera active: YES\n"), std::string::npos) << slurp(PARAMS_FILE);
    EXPECT_EQ(form_error(myserv_cgi, "operation=ms_toggle&onoff_button=Disable"), "");
    EXPECT_NE(slurp(PARAMS_FILE).find("ZuVedera active: NO\n"), std::string::npos);
    // A switch that could not be saved says so.
    std::filesystem::remove(PARAMS_FILE);
    std::filesystem::create_directory(PARAMS_FILE);
    EXPECT_EQ(form_error(myserv_cgi, "operation=ms_toggle&onoff_button=Enable"),
              "The ZuVedera switch is set until the agent stops, but it could not be saved");
}
}  // namespace

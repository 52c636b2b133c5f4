#include "config/params.h"
#include "../tempdir.h"
#include "../textfile.h"

#include "../runtime/capture.h"
#include "alerts/alerts.h"
#include "config/users.h"
#include "netif/viewiface.h"
#include "whois/servers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const std::string DEFAULT_FILE = "# Orvagent configuration file\n"
                                 "#\n"
                                 "\n"
                                 "TCP timeout: 32400\n"
                                 "UDP timeout: 32400\n"
                                 "ICMP timeout: 21600\n"
                                 "Max conns: 10000\n"
                                 "Host conns: 1000\n"
                                 "Alarm conns: 1000\n"
                                 "Idle host: 194400\n"
                                 "Alarm interval: 360\n"
                                 "Config flags: 11c0h\n"
                                 "SYN threshold: 20\n"
                                 "Screen refresh: 2160\n"
                                 "Logging mask: fh\n"
                                 "Max Log size: 64KB\n"
                                 "Hide mask: 3h\n"
                                 "Sort parameter: i\n"
                                 "UDP Idle timeout: 600\n"
                                 "Update interval: 240\n"
                                 "\n"
                                 "Alertmask: " +
                                 std::string(68, '1') +
                                 "\n"
                                 "\n"
                                 "View iface: Auto\n"
                                 "MAC idle min: 2880\n"
                                 "ZuVedera active: NO\n"
                                 "\n\n";

class Params : public testing::Test {
protected:
    void SetUp() override
    {
        file_ = dir_.file("orva.cfg");
        params_reset();
    }
    void TearDown() override
    {
        params_reset();
    }
    int read(const std::string& text)
    {
        spit(file_, text);
        OutputCapture::console().clear();
        return params_read(file_.c_str());
    }
    const std::string& said() { return OutputCapture::console(); }
    bool said(const std::string& what) { return said().find(what) != std::string::npos; }
    OutputCapture out_;
    TempDir dir_{"params_test"};
    std::string file_;
};

std::string user_group(const std::string& name, const std::string& pass, const std::string& perms)
{
    return "Username: " + name + "\nUserpass: " + pass + "\nPermissions: " + perms + "\n";
}

TEST_F(Params, ReadersOfEveryKindOfRow)
{
    std::string digest32(32, 'Q');
    struct Case {
        std::string text;
        std::function<bool()> holds;
    } cases[] = {
        {"TCP timeout: 0\n", [] { return params.tcp_timeout == 0; }},
        {"UDP timeout: 90\r\n", [] { return params.udp_timeout == 90; }},
        {"UDP Idle timeout: 30\n", [] { return params.udp_idle_secs == 30 && params.udp_timeout == 32400; }},
        {"Config flags: 15c0h\n", [] { return params.config_flags == 0x15C0; }},
        {"Logging mask: 1fh\n", [] { return params.logging_mask == 0x1F; }},
        {"Max Log size: 128KB\n", [] { return params.max_log_kb == 128; }},
        {"Sort parameter: p\n", [] { return params.sort_key == 'p'; }},
        {"Update interval: 4000000000\n", [] { return params.update_interval == 4000000000u; }},
        {"MAC idle min: 60\n", [] { return params.mac_idle_min == 60; }},
        {"# a comment\n; another\n\nIdle host: 64800\n", [] { return params.idle_host == 64800; }},
        {"ZuVedera active: YES\n", [] { return params.zuvedera; }},
        {"ZuVedera active: NO\n", [] { return !params.zuvedera; }},
        {"ZuVedera active: yes\n", [] { return !params.zuvedera; }},
        {"View iface: 3\n", [] { return !view_iface_auto && view_iface_index == 3; }},
        {"View iface: 3\nView iface: autoselect\n", [] { return view_iface_auto; }},
        {"Alertmask: 1010110000\n",
         [] {
             return alerts[0].mask.load() == (AD_EMAIL | AD_CONS) && alerts[1].mask.load() == (AD_EMAIL | AD_POPUP) &&
                    alerts[2].mask.load() == 0 && alerts[16].mask.load() == 0;
         }},
        {"Whois port: 99\nWhois server: whois.example.net\nWhois port: 4343\nWhois type: NAME,IP\n",
         [] {
             const WhoisServer& s = whois_servers[0];
             return std::string(s.name) == "whois.example.net" && s.port == 4343 && s.kind == 3 &&
                    whois_servers[1].name[0] == '\0';
         }},
        {"Whois server: a\nWhois type: ip\nWhois server: b\nWhois type: NAME\nWhois server: c\nWhois type: odd\n",
         [] { return whois_servers[0].kind == 1 && whois_servers[1].kind == 2 && whois_servers[2].kind == 2; }},
        {"Whois server: s1\nWhois server: s2\nWhois server: s3\nWhois server: s4\nWhois server: s5\n"
         "Whois server: s6\nWhois server: s7\n",
         [] { return std::string(whois_servers[4].name) == "s7" && std::string(whois_servers[3].name) == "s4"; }},
        // A clear-text password is kept as its digest, computed with the permissions.
        {user_group("bob", "secret", "0x1ffh"),
         [] {
             char d[33];
             password_digest("secret", 0x1FF, d);
             return std::string(users[0].name) == "bob" && users[0].perms == 0x1FF && std::string(users[0].digest) == d;
         }},
        // A 32-letter value is a digest already.
        {user_group("ann", digest32, " \t7h") + user_group("Ann", "x", "ffff"),
         [digest32] {
             return std::string(users[0].digest) == digest32 && users[0].perms == 7 &&
                    std::string(users[1].name) == "Ann" && users[1].perms == 0xFFFF;
         }},
    };
    for (const Case& c : cases) {
        params_reset();
        EXPECT_EQ(read(c.text), 0) << c.text << said();
        EXPECT_TRUE(c.holds()) << c.text;
    }
}

TEST_F(Params, ReadErrors)
{
    struct Case {
        std::string text;
        int rc;
        std::string message;
    } cases[] = {
        {"TCP timeout: abc\n", -6, "params scanf error, input \"TCP timeout: abc\", pattern \"TCP timeout: %d\"\n"},
        {"# header\n\nTCP timeout: abc\n", -6, "Error -1 reading parameter TCP timeout: abc in file F, line 3\n"},
        // The first row in table order that the key begins.
        {"UDP: 5\n", -6, "pattern \"UDP timeout: %d\""},
        {"Username\n", -1, "Missing colon in \"Username\" in file F, line 1\n"},
        {"Permissions: 7h\n", -6, "NV permissions without matching user\n"},
        {"Username: a\nUsername: b\n", -6, "Missing password or permission for user a\n"},
        {"Username: a\nPermissions: 1h\n", -6, "Missing password or permission for user a\n"},
        {"Username: " + std::string(33, 'n') + "\n", -6, "User name \"" + std::string(33, 'n') + "\" too long\n"},
        {"Userpass: hunter2\n", -6, "NV password without matching user\n"},
        {"Username: a\nUserpass: " + std::string(33, 'p') + "\n", -6,
         "Error -6 reading parameter Userpass in file F, line 2\n"},
    };
    for (const Case& c : cases) {
        params_reset();
        std::string msg = c.message;
        size_t f = msg.find("file F,");
        if (f != std::string::npos)
            msg.replace(f + 5, 1, file_);
        EXPECT_EQ(read(c.text), c.rc) << c.text;
        EXPECT_TRUE(said(msg)) << c.text << " said: " << said();
        // A password never reaches the trace output.
        EXPECT_EQ(said().find("hunter2"), std::string::npos);
        EXPECT_EQ(said().find("ppppp"), std::string::npos);
    }
}

TEST_F(Params, ScanErrorIsTrappedAndLaterRowsKeepTheirDefaults)
{
    EXPECT_EQ(read("Max conns: 5\nTCP timeout: abc\nUDP timeout: 7\n"), -6);
    EXPECT_TRUE(said("warning: trap at file "));
    EXPECT_EQ(params.max_conns, 5);
    EXPECT_EQ(params.udp_timeout, 32400);
}

TEST_F(Params, UnknownLinesAreSkipped)
{
    EXPECT_EQ(read("Frobnicate: 1\nTCP timeout: 5\n"), 0);
    EXPECT_TRUE(said("unsupport parameter \"Frobnicate: 1\" in file " + file_ + ", line 1\n"));
    EXPECT_EQ(params.tcp_timeout, 5);
    // A line that looks like a password line is named, not shown.
    EXPECT_EQ(read("Userpass hunter2\n"), 0);
    EXPECT_TRUE(said("unsupport parameter \"Userpass\""));
    EXPECT_EQ(said().find("hunter2"), std::string::npos);
}

TEST_F(Params, SeventeenthUserFails)
{
    std::string text;
    for (int i = 0; i < 17; i++)
        text += user_group("u" + std::to_string(i), "pw", "1h");
    EXPECT_EQ(read(text), -6);
    EXPECT_TRUE(said("Error -4 reading parameter Permissions: 1h in file " + file_ + ", line 51\n")) << said();
    EXPECT_STREQ(users[15].name, "u15");
}

TEST_F(Params, DefaultsSaveToTheExactFile)
{
    ASSERT_EQ(params_save(file_.c_str()), 0);
    EXPECT_EQ(slurp(file_), DEFAULT_FILE);
    struct stat st;
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(access((file_ + ".tmp").c_str(), F_OK), 0);
    // And they read back as the defaults.
    params.tcp_timeout = 1;
    alerts[3].mask.store(0);
    EXPECT_EQ(params_read(file_.c_str()), 0);
    EXPECT_EQ(params.tcp_timeout, 32400);
    EXPECT_EQ(alerts[3].mask.load(), ALERT_DEFAULT_MASK);
}

TEST_F(Params, SaveAndReadBackGiveTheSameSettings)
{
    params.tcp_timeout = 1080;
    params.config_flags = 0x1BC0;
    params.sort_key = 'I';
    params.update_interval = 7;
    params.zuvedera = true;
    view_iface_auto = false;
    view_iface_index = 2;
    alert_mask_read("0110");
    char d[33];
    password_digest("pw", 0x3FFF, d);
    ASSERT_EQ(user_add("carol", d, 0x3FFF), 0);
    ASSERT_EQ(user_add("dave", std::string(32, 'A').c_str(), 7), 0);
    users[0].name[0] = '\0';  // a freed slot is not saved
    snprintf(whois_servers[0].name, sizeof whois_servers[0].name, "whois.arin.net");
    whois_servers[0].port = 43;
    whois_servers[0].kind = WHOIS_IP;
    snprintf(whois_servers[2].name, sizeof whois_servers[2].name, "referral.example");
    whois_servers[2].port = 43;
    whois_servers[2].kind = 0;

    ASSERT_EQ(params_save(file_.c_str()), 0);
    std::string first = slurp(file_);
    EXPECT_NE(first.find("Update interval: 7\n\nUsername: dave\nUserpass: " + std::string(32, 'A') +
                         "\nPermissions: 7h\n\nAlertmask: 0110" + std::string(64, '0') +
                         "\n\nWhois server: whois.arin.net\nWhois port: 43\nWhois type: IP\n\n"
                         "Whois server: referral.example\nWhois port: 43\nWhois type: NAME\n\n"
                         "View iface: 2\nMAC idle min: 2880\nZuVedera active: YES\n\n\n"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("Config flags: 1bc0h\nSYN"), std::string::npos);
    EXPECT_NE(first.find("Sort parameter: I\n"), std::string::npos);

    params_reset();
    ASSERT_EQ(params_read(file_.c_str()), 0);
    EXPECT_EQ(params.tcp_timeout, 1080);
    EXPECT_EQ(params.config_flags, 0x1BC0u);
    EXPECT_EQ(params.sort_key, 'I');
    EXPECT_TRUE(params.zuvedera);
    EXPECT_FALSE(view_iface_auto);
    EXPECT_EQ(view_iface_index, 2);
    EXPECT_EQ(alerts[0].mask.load(), AD_POPUP | AD_CONS);
    EXPECT_STREQ(users[0].name, "dave");
    EXPECT_EQ(whois_servers[1].kind, WHOIS_NAME);  // the referral, now a name server
    ASSERT_EQ(params_save(file_.c_str()), 0);
    EXPECT_EQ(slurp(file_), first);
}

TEST_F(Params, ClearTextPasswordIsSavedAsItsDigest)
{
    ASSERT_EQ(read(user_group("eve", "letmein", "7h")), 0);
    ASSERT_EQ(params_save(file_.c_str()), 0);
    char d[33];
    password_digest("letmein", 7, d);
    std::string saved = slurp(file_);
    EXPECT_NE(saved.find(std::string("Userpass: ") + d + "\n"), std::string::npos);
    EXPECT_EQ(saved.find("letmein"), std::string::npos);
}

TEST_F(Params, MissingFileIsWrittenWithTheDefaults)
{
    OutputCapture::console().clear();
    EXPECT_EQ(params_read(file_.c_str()), 0);
    EXPECT_TRUE(said("parameters file " + file_ + " not found, writing the defaults\n"));
    EXPECT_EQ(slurp(file_), DEFAULT_FILE);
}

TEST_F(Params, FileThatCannotBeOpened)
{
    ASSERT_EQ(symlink("orva.cfg", file_.c_str()), 0);  // a loop
    OutputCapture::console().clear();
    EXPECT_EQ(params_read(file_.c_str()), -7);
    EXPECT_TRUE(said("unable to open parameters file " + file_ + "\n"));
}

TEST_F(Params, FailedSaveLeavesTheOldFileWhole)
{
    // The temporary file cannot be made: its name would be too long. (A
    // directory in its way is stepped around by the save now.)
    std::string file = file_.substr(0, file_.rfind('/') + 1) + std::string(NAME_MAX - 2, 'o');
    spit(file, "TCP timeout: 5\n");
    OutputCapture::console().clear();
    EXPECT_EQ(params_save(file.c_str()), -7);
    EXPECT_TRUE(said("unable to open parameters file " + file + "\n"));
    EXPECT_EQ(slurp(file), "TCP timeout: 5\n");
}
}  // namespace

namespace {
TEST_F(Params, PlantedFileIsNotRead)
{
    // A row the defaults do not have: were the other file read, it would show.
    std::string outside = dir_.file("outside.txt");
    struct Case {
        const char* what;
        void (*plant)(const std::string& at, const std::string& outside);
    };
    const Case cases[] = {
        {"link to a file", [](const std::string& at, const std::string& o) { symlink(o.c_str(), at.c_str()); }},
        {"hard link", [](const std::string& at, const std::string& o) { link(o.c_str(), at.c_str()); }},
        {"fifo", [](const std::string& at, const std::string&) { mkfifo(at.c_str(), 0600); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spit(outside, "TCP timeout: 5\n");
        c.plant(file_, outside);
        params_reset();
        const int32_t before = params.tcp_timeout;
        OutputCapture::console().clear();
        EXPECT_EQ(params_read(file_.c_str()), -7);
        EXPECT_EQ(params.tcp_timeout, before);
        EXPECT_TRUE(said("parameters file " + file_ + " is a link or not a regular file: not read\n")) << said();
        EXPECT_TRUE(said("unable to open parameters file " + file_ + "\n"));
        EXPECT_EQ(slurp(outside), "TCP timeout: 5\n");
        ASSERT_EQ(unlink(file_.c_str()), 0);
    }
}
}  // namespace

#include "config/params.h"
#include "../planted.h"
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
#include <cstring>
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
                                 "Detect window: 180\n"
                                 "Scan ports: 50\n"
                                 "Scan hosts: 50\n"
                                 "Flood SYNs: 200\n"
                                 "MAC flood: 200\n"
                                 "Max MAC hosts: 4096\n"
                                 "Max IP hosts: 16384\n"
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
        {"TCP timeout: 1\n", [] { return params.tcp_timeout == 1; }},
        {"UDP timeout: 90\r\n", [] { return params.udp_timeout == 90; }},
        {"UDP Idle timeout: 30\n", [] { return params.udp_idle_secs == 30 && params.udp_timeout == 32400; }},
        {"Config flags: 15c0h\n", [] { return params.config_flags == 0x15C0; }},
        {"Logging mask: 1fh\n", [] { return params.logging_mask == 0x1F; }},
        {"Max Log size: 128KB\n", [] { return params.max_log_kb == 128; }},
        {"Sort parameter: p\n", [] { return params.sort_key == 'p'; }},
        {"Update interval: 1000000\n", [] { return params.update_interval == 1000000u; }},
        {"Hide mask: 0x2\n", [] { return params.hide_mask == 2; }},
        {"Max Log size: 9\t\n", [] { return params.max_log_kb == 9; }},
        {"Whois server: w\nWhois port: 65535\n", [] { return whois_servers[0].port == 65535; }},
        // The longest line the agent writes.
        {"Whois server: " + std::string(255, 'w') + "\n",
         [] { return std::string(whois_servers[0].name) == std::string(255, 'w'); }},
        {"# " + std::string(PARAMS_LINE_MAX - 2, 'c') + "\nTCP timeout: 7\n", [] { return params.tcp_timeout == 7; }},
        {"MAC idle min: 60\n", [] { return params.mac_idle_min == 60; }},
        {"# a comment\n; another\n\nIdle host: 64800\n", [] { return params.idle_host == 64800; }},
        {"ZuVedera active: YES\n", [] { return params.zuvedera; }},
        {"ZuVedera active: NO\n", [] { return !params.zuvedera; }},
        {"ZuVedera active: yes\n", [] { return !params.zuvedera; }},
        {"View iface: 3\n", [] { return !view_iface_auto && view_iface_index == 3; }},
        {"View iface: 11\n", [] { return !view_iface_auto && view_iface_index == 11; }},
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

// Each bad file stops the reading at its line, with one line saying why; the
// rows before it keep what they read.
TEST_F(Params, ReadErrors)
{
    struct Case {
        std::string text;
        int rc;
        std::string error;    // params_error(), after "F, line N: "
        std::string message;  // also in the trace output, "F" for the file
    } cases[] = {
        {"TCP timeout: abc\n", -6, "1: TCP timeout: the value must be a number from 1 to 46656000",
         "Error -6 reading parameter TCP timeout in file F, line 1\n"},
        {"# header\n\nTCP timeout: 12x\n", -6, "3: TCP timeout: the value must be", ""},
        {"TCP timeout:\n", -6, "1: TCP timeout: the value must be", ""},
        {"Max Log size: 64MB\n", -6, "1: Max Log size: the value must be", ""},
        {"Config flags: 11c0hh\n", -6, "1: Config flags: the value must be a hexadecimal number from 0h to ffffh", ""},
        {"Sort parameter: x\n", -6, "1: Sort parameter: the value must be one letter of iptsIn", ""},
        {"Sort parameter: ip\n", -6, "1: Sort parameter:", ""},
        {"Whois server: w\nWhois port: 70000\n", -6, "2: Whois port: the value must be a number from 1 to 65535",
         ""},
        {"Whois server: w\nWhois port: 0\n", -6, "2: Whois port: the value must be", ""},
        {"View iface: 12\n", -6, "1: View iface: the value must be Auto or an adapter's number from 0 to 11", ""},
        {"View iface: -1\n", -6, "1: View iface: the value must be", ""},
        {"View iface: 1x\n", -6, "1: View iface: the value must be", ""},
        {"Whois port: http\n", -6, "1: Whois port:", ""},
        // A key is a whole name, never the beginning of one.
        {"UDP: 5\n", -1, "1: no such parameter \"UDP\"", "unsupport parameter \"UDP\" in file F, line 1\n"},
        {": x\n", -1, "1: no such parameter \"\"", ""},
        {"T: 5\n", -1, "1: no such parameter \"T\"", ""},
        {"Max: 5\n", -1, "1: no such parameter \"Max\"", ""},
        {"TCP timeout : 5\n", -1, "1: no such parameter \"TCP timeout \"", ""},
        {"Frobnicate: 1\nTCP timeout: 5\n", -1, "1: no such parameter \"Frobnicate\"", ""},
        // Only the first characters of a line are shown, never a value.
        {std::string(40, 'k') + ": hunter2\n", -1, "1: no such parameter \"" + std::string(16, 'k') + "\"", ""},
        {"Userpass hunter2\n", -1, "1: no such parameter \"Userpass\"", ""},
        {"userpass hunter2: x\n", -1, "1: no such parameter \"userpass\"", ""},
        {"userpass: hunter2\n", -1, "1: no such parameter \"userpass\"", ""},
        {"Username\n", -1, "1: Username has no colon", "Missing colon in \"Username\" in file F, line 1\n"},
        {"Whois server\n", -1, "1: Whois server has no colon", ""},
        {"TCP timeout\n", -1, "1: TCP timeout has no colon", ""},
        {"# " + std::string(PARAMS_LINE_MAX - 1, 'c') + "TCP timeout: 1\n", -1,
         "1: the line is longer than 300 characters", ""},
        {"Max conns: 5\nUsername: " + std::string(PARAMS_LINE_MAX, 'n') + "\n", -1,
         "2: the line is longer than 300 characters", ""},
        {std::string("TCP\0 timeout: 5\n", 16), -1, "1: the line holds bytes that are not text", ""},
        {"\x7f" "ELF\x02\x01\x01\n", -1, "1: the line holds bytes that are not text", ""},
        {"# ok\nTCP timeout: 5\x1b[2J\n", -1, "2: the line holds bytes that are not text", ""},
        {"TCP timeout: 5\rUDP timeout: 6\n", -1, "1: the line holds bytes that are not text", ""},
        {"Permissions: 7h\n", -6, "1: Permissions: Permissions without its Username line before it",
         "NV permissions without matching user\n"},
        {"Username: a\nUsername: b\n", -6, "2: Username: the user before has no Userpass or Permissions line",
         "Missing password or permission for user a\n"},
        {"Username: a\nPermissions: 1h\n", -6, "2: Permissions: user a has no Userpass line", ""},
        // A copy of another file's line is not repeated whole.
        {"Username: " + std::string(33, 'n') + "\n", -6, "1: Username: user name longer than 32 characters",
         "User name \"" + std::string(16, 'n') + "\" too long\n"},
        {"Userpass: hunter2\n", -6, "1: Userpass: Userpass without its Username line before it",
         "NV password without matching user\n"},
        {"Username: a\nUserpass: " + std::string(33, 'p') + "\n", -6, "2: Userpass: password longer than 32 characters",
         "Error -6 reading parameter Userpass in file F, line 2\n"},
    };
    for (const Case& c : cases) {
        params_reset();
        EXPECT_EQ(read(c.text), c.rc) << c.text;
        EXPECT_EQ(std::string(params_error()).rfind(file_ + ", line " + c.error, 0), 0u)
            << c.text << " error: " << params_error();
        std::string msg = c.message;
        size_t f = msg.find("file F,");
        if (f != std::string::npos)
            msg.replace(f + 5, 1, file_);
        EXPECT_TRUE(said(msg)) << c.text << " said: " << said();
        EXPECT_TRUE(said(params_error())) << c.text;
        // A password never reaches the trace output.
        EXPECT_EQ(said().find("hunter2"), std::string::npos) << c.text;
        EXPECT_EQ(said().find("ppppp"), std::string::npos) << c.text;
        EXPECT_EQ(std::string(params_error()).find("hunter2"), std::string::npos) << c.text;
        // A malformed file is bad input, not an impossible state.
        EXPECT_FALSE(said("trap")) << c.text;
    }
    EXPECT_EQ(read("TCP timeout: 5\n"), 0);
    EXPECT_STREQ(params_error(), "");
}

// The lowest and the highest value of each kind of row are read; one past
// either end is refused and leaves the default.
TEST_F(Params, RangeEdges)
{
    struct Case {
        const char* row;
        const char* lowest;
        const char* highest;
        const char* below;
        const char* above;
    } cases[] = {
        {"TCP timeout", "1", "46656000", "0", "46656001"},
        {"UDP timeout", "1", "46656000", "-5", "99999999999"},
        {"ICMP timeout", "1", "46656000", "0", "46656001"},
        {"Idle host", "1", "46656000", "0", "46656001"},
        {"Alarm interval", "1", "46656000", "0", "46656001"},
        {"Max conns", "1", "1000000", "0", "1000001"},
        {"Host conns", "1", "1000000", "0", "1000001"},
        {"Alarm conns", "1", "1000000", "0", "1000001"},
        {"SYN threshold", "1", "1000000", "0", "1000001"},
        {"Screen refresh", "18", "1555200", "17", "1555201"},
        {"Max Log size", "1KB", "1048576KB", "0KB", "1048577KB"},
        {"UDP Idle timeout", "1", "2592000", "0", "2592001"},
        {"Update interval", "1", "1000000", "0", "4294967297"},
        {"MAC idle min", "1", "525600", "0", "525601"},
        {"Config flags", "0h", "ffffh", "-1h", "10000h"},
        {"Logging mask", "0h", "1fh", "-1h", "20h"},
        {"Hide mask", "0h", "3h", "-1h", "4h"},
        {"Detect window", "18", "1555200", "17", "1555201"},
        {"Scan ports", "2", "65536", "1", "65537"},
        {"Scan hosts", "2", "1000000", "1", "1000001"},
        {"Flood SYNs", "2", "1000000", "1", "1000001"},
        {"MAC flood", "2", "1000000", "1", "1000001"},
        {"Max MAC hosts", "16", "1000000", "15", "1000001"},
        {"Max IP hosts", "16", "1000000", "15", "1000001"},
    };
    auto value_of = [this](const char* row) {
        spit(file_, "");
        params_save(file_.c_str());
        std::string text = slurp(file_);
        size_t at = text.find(std::string("\n") + row + ": ");
        return text.substr(at + strlen(row) + 3, text.find('\n', at + 1) - at - strlen(row) - 3);
    };
    for (const Case& c : cases) {
        params_reset();
        std::string original = value_of(c.row);
        for (const char* v : {c.lowest, c.highest}) {
            params_reset();
            EXPECT_EQ(read(std::string(c.row) + ": " + v + "\n"), 0) << c.row << " " << v << said();
            // Saved back as read ("0h" is written "0h", "1KB" as "1KB").
            EXPECT_EQ(value_of(c.row), v) << c.row;
        }
        for (const char* v : {c.below, c.above}) {
            params_reset();
            EXPECT_EQ(read(std::string(c.row) + ": " + v + "\n"), -6) << c.row << " " << v;
            EXPECT_NE(std::string(params_error()).find(std::string(c.row) + ": the value must be"), std::string::npos)
                << params_error();
            EXPECT_EQ(value_of(c.row), original) << c.row << " " << v;
        }
    }
}

TEST_F(Params, ErrorStopsTheReadingAndLaterRowsKeepTheirDefaults)
{
    EXPECT_EQ(read("Max conns: 5\nTCP timeout: abc\nUDP timeout: 7\n"), -6);
    EXPECT_EQ(params.max_conns, 5);
    EXPECT_EQ(params.udp_timeout, 32400);
}

TEST_F(Params, SeventeenthUserFails)
{
    std::string text;
    for (int i = 0; i < 17; i++)
        text += user_group("u" + std::to_string(i), "pw", "1h");
    EXPECT_EQ(read(text), -6);
    EXPECT_TRUE(said("Error -4 reading parameter Permissions in file " + file_ + ", line 51\n")) << said();
    EXPECT_EQ(std::string(params_error()), file_ + ", line 51: Permissions: more than 16 users");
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
                         "View iface: 2\nMAC idle min: 2880\nZuVedera active: YES\n" + std::string("Detect window: 180\nScan ports: 50\nScan hosts: 50\nFlood SYNs: 200\nMAC flood: 200\nMax MAC hosts: 4096\nMax IP hosts: 16384\n") + "\n\n"),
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
    for (const Planted& c : PLANTED) {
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

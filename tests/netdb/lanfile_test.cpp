// The host lines of "network.db" and the file's rewrites: names from the
// network or a user stay one field of one line, every line written reads back,
// and a rewrite keeps what it does not own.
#include "netdb/lans.h"
#include "netdb/names.h"
#include "../tempdir.h"
#include "../textfile.h"
#include "fixture.h"

#include <filesystem>
#include <csignal>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
Mac mac_n(int n) { return {{0x02, 0x10, 0x00, 0x00, 0x00, (uint8_t)n}}; }

struct LanFile : NetDb {
    TempDir cwd{"lanfile_test", TempDir::Enter};
    Lan* home = nullptr;
    void SetUp() override
    {
        // LANs are never freed: made before the fixture counts the heap.
        home = lan_find("home");
        if (!home)
            home = lan_create("home", nullptr, 0, 0);
        NetDb::SetUp();
        nets_count.store(2);
        nets[0].ipaddr = ip4("192.168.1.5");
        nets[0].netmask = ip4("255.255.255.0");
        ASSERT_NE(home, nullptr);
        viewed_iface.store(0);
        snprintf(lanstate[0].lanname, sizeof lanstate[0].lanname, "home");
        lanstate[0].flags.store(LS_LAN_KNOWN);
    }
    void TearDown() override
    {
        lanstate[0].lanname[0] = '\0';
        nets[0].ipaddr = nets[0].netmask = 0;
        nets_count.store(0);
        NetDb::TearDown();
    }
    MacHost* saved(int n, const char* ip, const char* name)
    {
        MacHost* h = host(0, mac_n(n), ip4(ip));
        name_set(h->name, name, strlen(name));
        h->lan = home;
        return h;
    }
};

TEST_F(LanFile, NamesRoundTripAndStayOneFieldOfOneLine)
{
    struct {
        const char* name;
        const char* back;
    } cases[] = {
        {"Living Room PC", "Living Room PC"},
        {"a+b 50%", "a+b 50%"},
        {"[evil]", "[evil]"},
        {"#not a comment", "#not a comment"},
        {"", "unknown"},
        {"bad\nline", "badline"},  // the name store keeps no control characters
    };
    int n = 1;
    for (auto& c : cases) {
        MacHost* h = saved(n++, "192.168.1.20", "");
        snprintf(h->name, sizeof h->name, "%s", c.name);
        char line[LAN_LINE_MAX + 2];
        size_t len = lan_host_line(h, line, sizeof line);
        ASSERT_GT(len, 0u) << c.name;
        EXPECT_EQ(std::string(line).find('\n'), len - 1) << c.name;
        EXPECT_NE(line[0], '[');
        EXPECT_NE(line[0], '#');
        line[len - 1] = '\0';
        LanHostLine hl;
        ASSERT_EQ(tv_readhost(line, &hl, 2), 0) << line;
        std::string back = hl.name;
        if (std::string(c.name) == "bad\nline")
            EXPECT_EQ(back, "bad\nline");  // written whole, as %0A
        else
            EXPECT_EQ(back, c.back) << line;
        EXPECT_EQ(hl.addr, ip4("192.168.1.20"));
        EXPECT_EQ(memcmp(hl.mac, h->mac, 6), 0);
        machost_delete(h, machost_bucket(h->mac));
    }
}

TEST_F(LanFile, ALongNameIsWrittenAsLongAsItIsRead)
{
    std::string longname(200, 'n');
    MacHost* h = saved(1, "192.168.1.21", longname.c_str());
    snprintf(h->image, sizeof h->image, "%s", std::string(63, '%').c_str());  // every byte written as %XX
    char line[LAN_LINE_MAX + 2];
    size_t len = lan_host_line(h, line, sizeof line);
    ASSERT_GT(len, 0u);
    EXPECT_LE(len - 1, LAN_LINE_MAX);
    line[len - 1] = '\0';
    LanHostLine hl;
    ASSERT_EQ(tv_readhost(line, &hl, 2), 0) << line;
    EXPECT_EQ(std::string(hl.name), longname.substr(0, LAN_NAME_LEN));
}

TEST_F(LanFile, HostLinesOutOfFormAreRefused)
{
    const std::string good = "pc                   021000000001  192.168.1.7   0   -1   pc.gif   00000000   00006005 ";
    LanHostLine hl;
    ASSERT_EQ(tv_readhost(good.c_str(), &hl, 2), 0);
    EXPECT_EQ(hl.origin, 0x6005u);
    struct {
        std::string line;
        const char* said;
    } cases[] = {
        {good.substr(0, 49), ""},  // too short: a trap only
        {"pc                   02100000000z  192.168.1.7   0   -1   pc.gif   00000000   00006005 ", "bad MAC"},
        {"pc                   021000000001  192.168.1.777   0   -1   pc.gif   00000000   00006005 ", "bad IP"},
        {"pc                   021000000001  192.168.1.7   2   -1   pc.gif   00000000   00006005 ", "bad iface number"},
        {"pc                   021000000001  192.168.1.7   -1   -1   pc.gif   00000000   00006005 ", "bad iface number"},
        {"pc                   021000000001  192.168.1.7   0   x   pc.gif   00000000   00006005 ", "bad lease"},
        {"pc                   021000000001  192.168.1.7   0   -1   pc.gif                                ", ""},
        {std::string(40, 'n') + " 021000000001  192.168.1.7   0   -1   pc.gif   00000000   00006005 ",
         "overlong name"},
    };
    for (auto& c : cases) {
        console();
        EXPECT_EQ(tv_readhost(c.line.c_str(), &hl, 2), RC_BADVALUE) << c.line;
        if (*c.said) {
            EXPECT_NE(console().find(c.said), std::string::npos) << c.line;
        }
    }
}

TEST_F(LanFile, RewriteKeepsCommentsAndSectionsItDoesNotOwn)
{
    saved(1, "192.168.1.31", "desk");
    saved(2, "192.168.1.32", "Living Room PC");
    spit(LAN_FILE, "# my LANs\n"
                   "[home]\n"
                   "stale                021000000099  192.168.1.99   0   -1   unknown.gif   00000000   00006005 \n"
                   "[elsewhere]\n"
                   "theirs               021000000077  10.1.1.7   0   -1   unknown.gif   00000000   00006005 \n"
                   "[broken\n"
                   "# end\n");
    ASSERT_EQ(tv_writelan(), 0);
    std::string t = slurp(LAN_FILE);
    EXPECT_NE(t.find("# my LANs\n"), std::string::npos) << t;
    EXPECT_NE(t.find("# end\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("stale"), std::string::npos) << t;
    EXPECT_NE(t.find("desk "), std::string::npos) << t;
    EXPECT_NE(t.find("Living+Room+PC "), std::string::npos) << t;
    // A LAN not in memory keeps its lines.
    EXPECT_NE(t.find("[elsewhere]\ntheirs "), std::string::npos) << t;
    EXPECT_EQ(t.find("[broken"), std::string::npos) << t;
    EXPECT_EQ(count_of(t, "[home]"), 1u);
    EXPECT_FALSE(std::filesystem::exists(std::string(LAN_FILE) + ".tmp"));
}

TEST_F(LanFile, ANewLanIsAppendedAndDeletingOneKeepsItsNamesake)
{
    spit(LAN_FILE, "[homework]\n"
                   "theirs               021000000077  192.168.1.77   0   -1   unknown.gif   00000000   00006005 \n");
    saved(1, "192.168.1.31", "desk");
    ASSERT_EQ(tv_writelan(), 0);
    std::string t = slurp(LAN_FILE);
    EXPECT_NE(t.find("[homework]\ntheirs"), std::string::npos) << t;
    EXPECT_NE(t.find("\n[home]\ndesk "), std::string::npos) << t;
    ASSERT_EQ(tv_dellanf("HOME"), 0);
    t = slurp(LAN_FILE);
    EXPECT_EQ(t.find("[home]"), std::string::npos) << t;
    EXPECT_EQ(t.find("desk"), std::string::npos) << t;
    EXPECT_NE(t.find("[homework]\ntheirs"), std::string::npos) << t;
}

TEST_F(LanFile, APlantedLinkIsNotFollowed)
{
    saved(1, "192.168.1.31", "desk");
    spit("elsewhere", "[other]\n");
    std::filesystem::create_symlink("elsewhere", LAN_FILE);
    EXPECT_EQ(tv_writelan(), RC_NOACCESS);
    EXPECT_EQ(slurp("elsewhere"), "[other]\n");
}
}  // namespace

namespace {
// A process killed at any moment of a rewrite leaves the whole old file or
// the whole new one: never a part.
TEST_F(LanFile, AKillDuringARewriteLeavesAWholeFile)
{
    constexpr int HOSTS = 300;
    for (int n = 1; n <= HOSTS; n++) {
        char ip[20];
        snprintf(ip, sizeof ip, "192.168.1.%d", n % 250 + 1);
        Mac m = {{0x02, 0x20, 0x00, 0x00, (uint8_t)(n >> 8), (uint8_t)n}};
        MacHost* h = host(0, m, ip4(ip));
        name_set(h->name, "Living Room PC", 14);
        h->lan = home;
    }
    ASSERT_EQ(tv_writelan(), 0);
    const std::string whole = slurp(LAN_FILE);
    std::set<ino_t> files;  // each rename puts a new one in place
    for (int trial = 0; trial < 20; trial++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (;;)
                tv_writelan();
        }
        usleep(2000 + 1500 * trial);
        kill(pid, SIGKILL);
        int st;
        waitpid(pid, &st, 0);
        std::string t = slurp(LAN_FILE);
        EXPECT_EQ(t, whole) << "trial " << trial;
        struct stat sb;
        ASSERT_EQ(stat(LAN_FILE, &sb), 0);
        files.insert(sb.st_ino);
    }
    EXPECT_GT(files.size(), 1u) << "the killed writers never finished a rewrite";
}
}  // namespace

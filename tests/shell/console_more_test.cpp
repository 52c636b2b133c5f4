// The console's b64decode, images, remote, rxtoggle and traffic commands.
#include "shell/console.h"

#include "../runtime/capture.h"
#include "../ip4.h"
#include "netdb/hosts.h"
#include "netdb/lanstate.h"
#include "netif/nets.h"
#include "../tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {
struct ConsoleMore : testing::Test {
    OutputCapture out;
    void SetUp() override
    {
        console_set_prompt("Orvagent");
        tables_clear();
    }
    void TearDown() override
    {
        tables_clear();
        unsetenv("TARVIK_B64_TEST");
    }
    // The command's output without the prompt that follows it.
    std::string run(const char* line)
    {
        OutputCapture::console().clear();
        console_dispatch(line);
        std::string t = OutputCapture::console();
        const std::string prompt = "Orvagent> ";
        if (t.size() >= prompt.size() && t.compare(t.size() - prompt.size(), prompt.size(), prompt) == 0)
            t.erase(t.size() - prompt.size());
        return t;
    }
};
}  // namespace

TEST_F(ConsoleMore, B64decodePrintsThePrintableRuns)
{
    struct {
        const char* setting;  // null: not set
        const char* expect;
    } cases[] = {
        {nullptr, "Bad result; err:0, len 0\n"},
        {"", "Bad result; err:0, len 0\n"},
        {"aGVsbG8=", "Result;  hello \n"},
        {"aGkACXRoZXJl", "Result;  hi  there \n"},  // "hi\0\tthere"
        {"!!!!", "Bad result; err:-1, len 0\n"},
    };
    for (auto& c : cases) {
        if (c.setting)
            setenv("TARVIK_B64_TEST", c.setting, 1);
        else
            unsetenv("TARVIK_B64_TEST");
        EXPECT_EQ(run("b64decode"), c.expect) << (c.setting ? c.setting : "(unset)");
    }
    EXPECT_EQ(run("b"), "Bad result; err:-1, len 0\n");  // "b" is the first b command
}

TEST_F(ConsoleMore, ImagesListsTheCustomFolder)
{
    TempDir dir("images", TempDir::Enter);
    std::string none = run("i");  // "i" runs images, not iface
    EXPECT_EQ(none.rfind("No images in ", 0), 0u) << none;
    EXPECT_NE(none.find("/custom\n"), std::string::npos) << none;

    std::filesystem::create_directory("elsewhere");
    std::ofstream("elsewhere/x.gif") << "x";
    std::filesystem::create_directory_symlink("elsewhere", "custom");
    EXPECT_EQ(run("images").rfind("No images in ", 0), 0u);  // a link is not the folder

    std::filesystem::remove("custom");
    std::filesystem::create_directory("custom");
    std::ofstream("custom/printer.gif") << "x";
    std::ofstream("custom/nas.png") << "x";
    EXPECT_EQ(run("images"), "nas.png\nprinter.gif\n");
}

TEST_F(ConsoleMore, RemoteListsTheIpHosts)
{
    // "r" runs remote; the placeholder host of start-up is always listed.
    EXPECT_EQ(run("r").rfind("name\tIP address;\tconns;\tlastpkt;\tlastconn;\n", 0), 0u);
    IpHost* h = iphost_new(0, ip4("93.184.216.34"));
    ASSERT_NE(h, nullptr);
    h->lastpkt.store(77);
    h->lastconn = 66;
    std::string t = run("remote");
    EXPECT_NE(t.find("\n(no name)\n93.184.216.34\t0,\t77,\t66\n"), std::string::npos) << t;
}

TEST_F(ConsoleMore, RxtoggleFlipsTheViewedInterface)
{
    int v = viewed_iface.load();
    int was = lanstate[v].suspended.load();
    lanstate[v].suspended.store(0);
    EXPECT_EQ(run("rxtoggle"), "receiver disabled\n");
    EXPECT_EQ(lanstate[v].suspended.load(), 1);
    EXPECT_EQ(run("rx"), "receiver enabled\n");
    EXPECT_EQ(lanstate[v].suspended.load(), 0);
    lanstate[v].suspended.store(was);
}

TEST_F(ConsoleMore, TrafficPrintsEachInterface)
{
    int n = nets_count.load();
    nets_count.store(2);
    nets[0].traffic = 41;
    nets[1].traffic = 7;
    snprintf(nets[0].descr, sizeof nets[0].descr, "eth-a");
    snprintf(nets[1].descr, sizeof nets[1].descr, "eth-b");
    EXPECT_EQ(run("traffic"), "41 - Traffic on net 0 (eth-a)\n7 - Traffic on net 1 (eth-b)\n");
    nets_count.store(n);
    nets[0].traffic = nets[1].traffic = 0;
    nets[0].descr[0] = nets[1].descr[0] = '\0';
}

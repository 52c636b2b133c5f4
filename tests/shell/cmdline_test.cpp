#include "shell/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
int parse(std::vector<std::string> args, CmdLine* cl, std::string* bad)
{
    std::vector<char*> argv;
    static std::string prog = "/opt/dir-p9/Orvagent";  // option text inside the path is not an option
    argv.push_back(prog.data());
    for (auto& a : args)
        argv.push_back(a.data());
    return parse_cmdline((int)argv.size(), argv.data(), cl, bad);
}
}  // namespace

TEST(CmdLine, Options)
{
    struct {
        std::vector<std::string> args;
        int rc;
        unsigned port;
        bool console;
    } cases[] = {
        {{}, CMD_OK, 88, false},
        {{"-p", "80"}, CMD_OK, 80, false},
        {{"-p8080"}, CMD_OK, 8080, false},
        {{"-p", "65535", "-e"}, CMD_OK, 65535, true},
        {{"-e", "-p", "1"}, CMD_OK, 1, true},
        {{"-p", "0"}, CMD_BAD_PORT, 88, false},
        {{"-p", "70000"}, CMD_BAD_PORT, 88, false},
        {{"-p", "65536"}, CMD_BAD_PORT, 88, false},
        {{"-p", "x"}, CMD_BAD_PORT, 88, false},
        {{"-p", "80x"}, CMD_BAD_PORT, 88, false},
        {{"-p", "-5"}, CMD_BAD_PORT, 88, false},
        {{"-p"}, CMD_BAD_PORT, 88, false},
        {{"-p", "99999999999999999999"}, CMD_BAD_PORT, 88, false},
        {{"--help"}, CMD_OK, 88, false},
        {{"--frobnicate"}, CMD_BAD_OPTION, 88, false},
    };
    for (auto& c : cases) {
        CmdLine cl;
        std::string bad;
        std::string name = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(parse(c.args, &cl, &bad), c.rc) << name;
        if (c.rc == CMD_OK) {
            EXPECT_EQ(cl.help, name == "--help") << name;
            EXPECT_EQ(cl.port, c.port) << name;
            EXPECT_EQ(cl.console, c.console) << name;
        }
    }
}

TEST(CmdLine, KeepsTheWholeLineAndFlags)
{
    CmdLine cl;
    std::string bad;
    ASSERT_EQ(parse({"-u", "-p", "81"}, &cl, &bad), CMD_OK);
    EXPECT_TRUE(cl.upgrade);
    EXPECT_EQ(cl.text, "/opt/dir-p9/Orvagent -u -p 81");
}

TEST(CmdLine, ReadingCaptureFiles)
{
    CmdLine cl;
    std::string bad;
    ASSERT_EQ(parse({"-r", "a.pcap", "-a", "10.0.0.5/16", "-r", "b.pcapng", "--json", "-p", "8081"}, &cl, &bad),
              CMD_OK);
    EXPECT_EQ(cl.read_files, (std::vector<std::string>{"a.pcap", "b.pcapng"}));
    EXPECT_EQ(cl.lan, "10.0.0.5/16");
    EXPECT_TRUE(cl.json);
    EXPECT_TRUE(cl.port_given);
    EXPECT_EQ(cl.port, 8081u);

    CmdLine plain;
    ASSERT_EQ(parse({}, &plain, &bad), CMD_OK);
    EXPECT_TRUE(plain.read_files.empty());
    EXPECT_FALSE(plain.port_given);

    for (const char* opt : {"-r", "-a"}) {
        CmdLine c;
        EXPECT_EQ(parse({opt}, &c, &bad), CMD_NO_VALUE) << opt;
        EXPECT_EQ(bad, opt);
        EXPECT_EQ(parse({opt, ""}, &c, &bad), CMD_NO_VALUE) << opt;
    }
}

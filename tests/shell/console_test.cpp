#include "shell/console.h"

#include "../runtime/capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {
void type(const std::string& s)
{
    for (char c : s)
        tv_putkey((unsigned char)c);
}

struct Console : testing::Test {
    OutputCapture out;
    void SetUp() override { console_set_prompt("Orvagent"); }
    const std::string& text() { return OutputCapture::console(); }
};
}  // namespace

TEST_F(Console, AbbreviationsRunTheFirstMatchingCommand)
{
    struct {
        const char* typed;
        const char* expect;
    } cases[] = {
        {"he", "help:        - print list of commands\n"},
        {"hel", "help:        - print list of commands\n"},
        {"help:", "help:        - print list of commands\n"},
        {"?", "help:        - print list of commands\n"},
        {"thr", "Status of threads\n"},
        {"sys   ", "Rev: "},
        {"mem", "wrappers: allocs: "},
        {"t", "Network Event flags: 0x"},
        {"hello", "Tarvik HELLO message\n"},
    };
    for (auto& c : cases) {
        OutputCapture::console().clear();
        console_dispatch(c.typed);
        EXPECT_NE(text().find(c.expect), std::string::npos) << c.typed << ": " << text();
        EXPECT_EQ(text().substr(text().size() - 10), "Orvagent> ") << c.typed;
    }
}

TEST_F(Console, HelpListsEveryCommandInTableOrder)
{
    console_dispatch("help:");
    size_t d = text().find("dtrap        - trap to debugger via dtrap\n");
    size_t t = text().find("threads      - show thread status\n");
    ASSERT_NE(d, std::string::npos);
    ASSERT_NE(t, std::string::npos);
    EXPECT_LT(d, t);
}

TEST_F(Console, UnknownAndEmptyCommands)
{
    EXPECT_EQ(console_dispatch("frob x y"), -6);
    EXPECT_EQ(text(), "Command \"frob\" not found\n");  // and no new prompt
    OutputCapture::console().clear();
    EXPECT_EQ(console_dispatch(" \t\r"), -6);
    EXPECT_NE(text().find("warning: trap at file"), std::string::npos);
}

TEST_F(Console, LineEditing)
{
    type("\r");
    EXPECT_EQ(text(), "\rOrvagent> ");  // Enter alone: a fresh prompt

    OutputCapture::console().clear();
    type("thrx\b");
    EXPECT_EQ(text(), "thrx\b");
    type("\r");
    EXPECT_NE(text().find("Status of threads"), std::string::npos);

    OutputCapture::console().clear();
    type("\b\b");  // nothing to erase
    EXPECT_EQ(text(), "");
}

TEST_F(Console, OverlongLineIsDroppedWhole)
{
    std::string line = "threads" + std::string(56, ' ') + "x";  // 64 characters
    type(line + "\r");
    EXPECT_EQ(text().find("Status of threads"), std::string::npos);
    EXPECT_EQ(text().substr(text().size() - 10), "Orvagent> ");
    EXPECT_EQ(text().size(), 63u + 1 + 10);  // 63 echoed, the Enter, the prompt

    OutputCapture::console().clear();
    type("threads" + std::string(55, ' ') + "x\r");  // 63 characters still run
    EXPECT_NE(text().find("Status of threads"), std::string::npos);
}

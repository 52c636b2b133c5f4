#include "runtime/trace.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

TEST(Trace, TrapLineNamesFileAndLine)
{
    OutputCapture out;
    trap_at("tvfile.cpp", 42);
    EXPECT_EQ(OutputCapture::console(), "warning: trap at file tvfile.cpp, line 42.\n");
    EXPECT_EQ(OutputCapture::log(), OutputCapture::console());
}

TEST(Trace, TextIsLoggedLiterally)
{
    OutputCapture out;
    trace_printf("name %s\n", "evil %n %s %x");
    EXPECT_EQ(OutputCapture::log(), "name evil %n %s %x\n");
}

TEST(Trace, OverlongTextIsCutAndTrapped)
{
    OutputCapture out;
    std::string big(5000, 'a');
    trace_printf("%s", big.c_str());
    const std::string& c = OutputCapture::console();
    ASSERT_GE(c.size(), TRACE_BUF - 1);
    EXPECT_EQ(c.substr(0, TRACE_BUF - 1), std::string(TRACE_BUF - 1, 'a'));
    EXPECT_NE(c.find("warning: trap at file"), std::string::npos);
}

TEST(Trace, ConsoleOutputIsCutNotFatalAndNotLogged)
{
    OutputCapture out;
    std::string name(3000, 'n');
    int n = console_printf(nullptr, "host %s\n", name.c_str());
    EXPECT_EQ(n, (int)CONSOLE_BUF - 1);
    EXPECT_EQ(OutputCapture::console().size(), CONSOLE_BUF - 1);
    EXPECT_EQ(OutputCapture::log(), "");
    EXPECT_EQ(console_printf(reinterpret_cast<void*>(1), "x"), -1);  // contexts are refused
}

TEST(Trace, ConcurrentLinesNeitherLostNorInterleaved)
{
    OutputCapture out;
    std::vector<std::thread> th;
    for (int t = 0; t < 4; t++)
        th.emplace_back([t] {
            for (int i = 0; i < 200; i++)
                trace_printf("thread %d line %03d end\n", t, i);
        });
    for (auto& x : th)
        x.join();
    const std::string& log = OutputCapture::log();
    size_t lines = 0, pos = 0;
    while ((pos = log.find('\n', pos)) != std::string::npos) {
        lines++;
        pos++;
    }
    EXPECT_EQ(lines, 800u);
    for (int t = 0; t < 4; t++)
        EXPECT_NE(log.find("thread " + std::to_string(t) + " line 199 end\n"), std::string::npos);
}

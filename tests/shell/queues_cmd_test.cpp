#include "runtime/pkbuf.h"
#include "shell/console.h"

#include "../runtime/capture.h"

#include <gtest/gtest.h>

#include <string>

TEST(QueuesCommand, PrintsThePoolsAndSitsAfterMemoryInHelp)
{
    OutputCapture out;
    console_set_prompt("Orvagent");
    EXPECT_EQ(console_dispatch("queues"), 0);
    std::string want;
    const char* names[] = {"Empty", "Small", "Large"};
    for (int i = 0; i < 3; i++) {
        PkPoolStats s = pk_pool_stats(i);
        want += std::string(names[i]) + " pkts; cur:" + std::to_string(s.cur) + ", max:" + std::to_string(s.max) +
                ", min:" + std::to_string(s.min) + "\n";
    }
    EXPECT_EQ(OutputCapture::console(), want + "Orvagent> ");

    OutputCapture::console().clear();
    console_dispatch("help:");
    EXPECT_NE(OutputCapture::console().find("memory       - heap memory usage\nqueues       - dump pkt queue stats\n"),
              std::string::npos)
        << OutputCapture::console();
}

#include "alerts/alerts.h"
#include "alerts/events.h"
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
    // Then the alert events, with the alerts' reserve, and the console's own output.
    want += "alert events; free:" + std::to_string(alerts_free_peek());
    std::string got = OutputCapture::console();
    ASSERT_EQ(got.substr(0, want.size()), want) << got;
    EXPECT_NE(got.find(", reserved for alerts:" + std::to_string(ALERT_RESERVE) + "\nalert events; alerts dropped:" +
                       std::to_string(alerts_dropped.load()) +
                       ", log lines dropped:" + std::to_string(log_lines_dropped.load()) + "\n"),
              std::string::npos)
        << got;
    EXPECT_NE(got.find("\nconsole output; waiting:0 bytes, lines dropped:0\nOrvagent> "), std::string::npos) << got;

    OutputCapture::console().clear();
    console_dispatch("help:");
    EXPECT_NE(OutputCapture::console().find("memory       - heap memory usage\nqueues       - dump pkt queue stats\n"),
              std::string::npos)
        << OutputCapture::console();
}

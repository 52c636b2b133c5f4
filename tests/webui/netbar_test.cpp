#include "config/params.h"
#include "pagerun.h"
#include "webui/netbar.h"

#include <gtest/gtest.h>

namespace {
TEST(NetBar, EachTickedBoxShowsItsTraffic)
{
    struct Case {
        const char* args;
        uint32_t mask;
    } cases[] = {
        {"lan_activity_displayed=on", HIDE_OWN_WEB},
        {"tarvik_activity_displayed=on", HIDE_LAN},
        {"lan_activity_displayed=on&tarvik_activity_displayed=on", 0},
        {"", HIDE_LAN | HIDE_OWN_WEB},
    };
    for (uint32_t before : {0u, 0x03u, 0x07u}) {
        for (const Case& c : cases) {
            params.hide_mask = before;
            EXPECT_EQ(form_error(netbar_cgi, c.args), "") << c.args;
            // Bits the bar does not own stay as they were.
            EXPECT_EQ(params.hide_mask, c.mask | (before & ~0x03u)) << c.args << " from " << before;
        }
    }
    params_reset();
}
}  // namespace

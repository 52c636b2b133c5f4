#include "shell/suspend.h"

#include "alerts/attention.h"
#include "netdb/lanstate.h"
#include "netif/nets.h"
#include "platform/tray.h"
#include "runtime/clock.h"
#include "shell/supervise.h"
#include "shell/tray.h"

#include <gtest/gtest.h>

namespace {
struct Suspension : testing::Test {
    void SetUp() override { ticks.store(5000); }
    void TearDown() override
    {
        monitor_suspend(0);
        ticks.store(0);
    }
    static bool all_suspended(int v)
    {
        for (int i = 0; i < MAXNETS; i++)
            if (lanstate[i].suspended.load() != v)
                return false;
        return true;
    }
};
}  // namespace

TEST_F(Suspension, TheMenuSuspendsForTenMinutesAndTheHousekeepingEndsIt)
{
    handle_tray_menu(TRAY_CMD_SUSPEND);
    EXPECT_TRUE(monitor_suspended());
    EXPECT_EQ(monitor_suspend_until(), 5000u + SUSPEND_TICKS);
    EXPECT_TRUE(all_suspended(1));
    EXPECT_EQ(plat_tray_icon(), TRAY_ICON_SUSPENDED);

    ticks.store(5000 + SUSPEND_TICKS - 1);
    user_suspension_check();
    EXPECT_TRUE(monitor_suspended());
    ticks.store(5000 + SUSPEND_TICKS);
    user_suspension_check();
    EXPECT_FALSE(monitor_suspended());
    EXPECT_TRUE(all_suspended(0));
    EXPECT_EQ(plat_tray_icon(), TRAY_ICON_NORMAL);
    char tip[TRAY_TIP_MAX + 1];
    plat_tray_tip(tip);
    EXPECT_STREQ(tip, "Orvagent");
}

TEST_F(Suspension, TheMenuAgainResumesAtOnce)
{
    handle_tray_menu(TRAY_CMD_SUSPEND);
    handle_tray_menu(TRAY_CMD_SUSPEND);
    EXPECT_FALSE(monitor_suspended());
    EXPECT_TRUE(all_suspended(0));
    EXPECT_EQ(plat_tray_icon(), TRAY_ICON_NORMAL);
}

TEST(GuiUrl, Port80HasNoPort)
{
    char url[40];
    gui_url(url, sizeof url, 80);
    EXPECT_STREQ(url, "http://127.0.0.1");
    gui_url(url, sizeof url, 8080);
    EXPECT_STREQ(url, "http://127.0.0.1:8080");
}

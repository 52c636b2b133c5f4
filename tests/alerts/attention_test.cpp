#include "alerts/attention.h"

#include "platform/tray.h"
#include "runtime/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Runs the clock's step for each tick from..to, noting each step taken: the
// tick and the icon it left.
struct Step {
    uint32_t tick;
    int icon;
};
std::vector<Step> run_ticks(uint32_t from, uint32_t to)
{
    std::vector<Step> steps;
    for (uint32_t t = from; t <= to; t++) {
        ticks.store(t);
        int before = tray_attention_count();
        tray_flash_step();
        if (tray_attention_count() != before)
            steps.push_back({t, plat_tray_icon()});
    }
    return steps;
}

class Attention : public ::testing::Test {
protected:
    void SetUp() override
    {
        tray_suspended_look(false);
        run_ticks(100000, 100400);  // whatever an earlier test left flashing ends
        ticks.store(1000);
    }
    void TearDown() override { ticks.store(0); }
};

TEST_F(Attention, TenFlashesTenTicksApartEndOnTheNormalIcon)
{
    tray_attention(10, 1);
    EXPECT_EQ(plat_tray_icon(), TRAY_ICON_ALERT);
    std::vector<Step> steps = run_ticks(1001, 1400);
    ASSERT_EQ(steps.size(), 10u);
    uint32_t last = 1000;
    for (size_t i = 0; i < steps.size(); i++) {
        EXPECT_GE(steps[i].tick - last, 10u) << i;
        last = steps[i].tick;
        int left = 9 - (int)i;
        EXPECT_EQ(steps[i].icon, left % 2 ? TRAY_ICON_ALERT : TRAY_ICON_NORMAL) << i;
    }
    EXPECT_EQ(steps.back().icon, TRAY_ICON_NORMAL);
    EXPECT_EQ(tray_attention_severity(), 0);
}

TEST_F(Attention, SeverityPicksTheIconAndOnlyRises)
{
    tray_attention(1, 0);
    EXPECT_EQ(plat_tray_icon(), TRAY_ICON_ALERT_LOW);
    tray_attention(1, 1);
    EXPECT_EQ(plat_tray_icon(), TRAY_ICON_ALERT);
    tray_attention(1, 0);  // a lower one keeps the higher severity
    EXPECT_EQ(plat_tray_icon(), TRAY_ICON_ALERT);
    EXPECT_EQ(tray_attention_severity(), 1);
    EXPECT_EQ(tray_attention_count(), 1);
}

TEST_F(Attention, ACutFlashesWithoutShowingTheAlertIconAtOnce)
{
    tray_attention(10, 2);
    EXPECT_EQ(plat_tray_icon(), TRAY_ICON_NORMAL);
    EXPECT_EQ(tray_attention_count(), 10);
}

TEST_F(Attention, SuspendedLookIsKeptThroughFlashing)
{
    tray_suspended_look(true);
    char tip[TRAY_TIP_MAX + 1];
    plat_tray_tip(tip);
    EXPECT_STREQ(tip, "Orvagent (Suspended)");
    EXPECT_EQ(plat_tray_icon(), TRAY_ICON_SUSPENDED);
    tray_attention(10, 1);
    for (const Step& s : run_ticks(1001, 1400))
        EXPECT_EQ(s.icon, TRAY_ICON_SUSPENDED);
    tray_suspended_look(false);
    plat_tray_tip(tip);
    EXPECT_STREQ(tip, "Orvagent");
    EXPECT_EQ(plat_tray_icon(), TRAY_ICON_NORMAL);
}

}  // namespace

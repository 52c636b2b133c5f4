// Interface supervision: the view switch and its auto-selection, the resume
// routine's tick adjustment per standby, and the LAN-change check.
#include "shell/supervise.h"

#include "analysis/router.h"
#include "config/params.h"
#include "netdb/lans.h"
#include "netif/standby.h"
#include "netif/viewiface.h"
#include "runtime/timeutil.h"
#include "shell/lanquestion.h"
#include "shell/question.h"

#include "../analysis/cutlan.h"

using namespace cuttest;

namespace {
const Mac HOME_ROUTER = {{0x02, 0x00, 0x00, 0x00, 0x00, 0x01}};

struct Supervise : CutLan {
    TempDir cwd{"supervise_test", TempDir::Enter};
    void SetUp() override
    {
        CutLan::SetUp();
        lan_read_reset();
        view_iface_auto = true;
        lan_check_due.store(false);
        tv_resumed.store(0);
        for (int i = 0; i < 2; i++) {
            nets[i].link_state.store(IF_UP);
            nets[i].traffic = 0;
        }
    }
    void TearDown() override
    {
        for (int i = 0; i < 2; i++) {
            nets[i].link_state.store(IF_DOWN);
            nets[i].traffic = 0;
        }
        lan_check_due.store(false);
        tv_resumed.store(0);
        tv_lastresume.store(0);
        lan_read_reset();
        params_reset();
        CutLan::TearDown();
    }
    std::string trace()
    {
        console += OutputCapture::console();
        OutputCapture::console().clear();
        return console;
    }
};

TEST_F(Supervise, TheBusierInterfaceTakesTheViewOnlyPastTheRatio)
{
    nets[0].traffic = 10;
    struct {
        uint32_t other;
        int viewed;
    } cases[] = {{56, 0}, {57, 1}};
    for (auto& c : cases) {
        viewed_iface.store(0);
        nets[1].traffic = c.other;
        iface_autoselect();
        EXPECT_EQ(viewed_iface.load(), c.viewed) << c.other;
    }
    EXPECT_NE(trace().find("Autoselect: switching view iface\n"), std::string::npos) << console;
    EXPECT_TRUE(lan_check_due.load());
    EXPECT_NE(slurp(PARAMS_FILE).find("View iface: Auto\n"), std::string::npos);
    // Fixed by the user: no switch.
    view_iface_auto = false;
    viewed_iface.store(0);
    iface_autoselect();
    EXPECT_EQ(viewed_iface.load(), 0);
}

TEST_F(Supervise, ADownViewedInterfaceHandsOverToTheLowestWorkingOne)
{
    viewed_iface.store(1);
    nets[1].link_state.store(IF_DOWN);
    iface_autoselect();
    EXPECT_EQ(viewed_iface.load(), 0);
    // None working: the view stays.
    nets[0].link_state.store(IF_DOWN);
    iface_autoselect();
    EXPECT_EQ(viewed_iface.load(), 0);
}

TEST_F(Supervise, ABadIndexChangesNothing)
{
    viewed_iface.store(0);
    EXPECT_EQ(tv_setiface(2), RC_BADVALUE);
    EXPECT_EQ(tv_setiface(-1), RC_BADVALUE);
    EXPECT_EQ(tv_setiface(0), RC_BADVALUE);
    EXPECT_EQ(viewed_iface.load(), 0);
    EXPECT_NE(log_text().find("tv_setiface: bad newif 2."), std::string::npos);
    EXPECT_FALSE(lan_check_due.load());
}

TEST_F(Supervise, EachStandbyAdvancesTheTicksOnce)
{
    tv_lastresume.store(wall_seconds() - 60);  // a resume a minute ago (start-up)
    uint32_t t0 = ticks.load();
    record_standby(100);
    run_resume();
    EXPECT_EQ(ticks.load() - t0, 1800u);
    EXPECT_EQ(tv_standby_secs.load(), 100);
    EXPECT_EQ(tv_resumed.load(), 1);
    EXPECT_TRUE(lan_check_due.load());
    // Another notice of the same resume: nothing at all.
    int64_t last = tv_lastresume.load();
    lan_check_due.store(false);
    handle_power_event(7, 0);
    handle_power_event(18, 0);
    EXPECT_EQ(ticks.load() - t0, 1800u);
    EXPECT_EQ(tv_lastresume.load(), last);
    EXPECT_FALSE(lan_check_due.load());
    EXPECT_NE(trace().find("WM_POWER message; long: 0, short :7\n"), std::string::npos);
    // A standby noticed once it was over (5 s of it) counts its own length.
    handle_power_event(4, 5000);
    handle_power_event(7, 0);
    EXPECT_EQ(ticks.load() - t0, 1800u + 90u);
    EXPECT_EQ(tv_standby_secs.load(), 5);
}

TEST_F(Supervise, AfterStartUpTheCheckOnlyConfirmsTheLan)
{
    rx(arp_reply(HOME_ROUTER, "192.168.1.1"));
    ASSERT_NE(lanstate[0].router.load(), nullptr);
    uint32_t asks = lan_changed_asks.load();
    tv_resumed.store(0);
    lan_check_due.store(true);
    lanstate[0].router.load()->iphost.load()->addr = ip4("192.168.1.2");  // it would look changed
    lan_change_check();
    EXPECT_FALSE(lan_check_due.load());
    EXPECT_EQ(lan_changed_asks.load(), asks);
    lanstate[0].router.load()->iphost.load()->addr = ip4("192.168.1.1");
}

TEST_F(Supervise, AfterAStandbyTheRoutersAnswerDecides)
{
    rx(arp_reply(HOME_ROUTER, "192.168.1.1"));
    MacHost* r = lanstate[0].router.load();
    ASSERT_NE(r, nullptr);
    snprintf(lanstate[0].lanname, sizeof lanstate[0].lanname, "home");
    lanstate[0].flags.fetch_or(LS_LAN_KNOWN);
    tv_lastresume.store(wall_seconds());
    tv_resumed.store(1);
    lan_check_due.store(true);
    uint32_t asks = lan_changed_asks.load();

    // No answer yet: the check stays due, and it asked the router.
    ticks.fetch_add(1);
    wire().clear();
    lan_change_check();
    EXPECT_TRUE(lan_check_due.load());
    EXPECT_FALSE(wire().empty());
    // The router answers with its known MAC address: same LAN.
    ticks.fetch_add(18);
    rx(arp_reply(HOME_ROUTER, "192.168.1.1"));
    lan_change_check();
    EXPECT_FALSE(lan_check_due.load());
    EXPECT_EQ(lan_changed_asks.load(), asks);
    EXPECT_EQ(lanstate[0].router.load(), r);

    // Past the patience without that answer: another LAN, asked once, and
    // the router and the LAN name are forgotten.
    lan_check_due.store(true);
    tv_lastresume.store(wall_seconds() - CHECKNET_PATIENCE_SECS);
    ticks.fetch_add(18);
    lan_change_check();
    EXPECT_FALSE(lan_check_due.load());
    EXPECT_EQ(lan_changed_asks.load(), asks + 1);
    EXPECT_EQ(lanstate[0].router.load(), nullptr);
    EXPECT_STREQ(lanstate[0].lanname, "");
    EXPECT_FALSE(lanstate[0].flags.load() & LS_LAN_KNOWN);
    EXPECT_NE(trace().find("checknet: Changed LAN."), std::string::npos);
}
}  // namespace

namespace {
TEST_F(Supervise, OnlyOkToTheChangedLanQuestionEmptiesTheTables)
{
    struct {
        long id, button;
        bool ours, cleared;
    } cases[] = {{43, ANSWER_OK, false, false}, {42, ANSWER_CANCEL, true, false}, {42, ANSWER_OK, true, true}};
    for (auto& c : cases) {
        rx(arp_reply(HOME_ROUTER, "192.168.1.1"));
        ASSERT_NE(machost_find(HOME_ROUTER.b, 0), nullptr);
        lan_question_asked(42);
        EXPECT_EQ(lan_question_answer(c.id, c.button), c.ours) << c.id;
        EXPECT_EQ(machost_find(HOME_ROUTER.b, 0) == nullptr, c.cleared) << c.id << " " << c.button;
        // Answered: the next answer of that id is not its.
        if (c.ours) {
            EXPECT_FALSE(lan_question_answer(42, ANSWER_OK));
        }
        lan_question_answer(lan_question_waiting(), ANSWER_CANCEL);
    }
    // One question at a time; it could not be asked: nobody waits.
    lan_question_asked(-1);
    EXPECT_EQ(lan_question_waiting(), 0);
}
}  // namespace

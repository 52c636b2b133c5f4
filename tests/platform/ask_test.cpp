#include "platform/ask.h"

#include "../ctlclient.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Ask, TheEventAnAnswerAndTheDefault)
{
    CtlClient c;
    int id = plat_ask("Orvagent", "Restart for changed LAN?", "yes,no", ASK_NO);
    ASSERT_GT(id, 0);
    std::vector<std::string> ev = c.lines_of("ask ");
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0], "ask " + std::to_string(id) + " \"Orvagent\" \"Restart for changed LAN?\" yes,no 7");
    EXPECT_EQ(plat_ask_answered(id), -1);

    // Answered from another thread while this one waits.
    std::thread t([id] { plat_answer(id, ASK_YES); });
    EXPECT_EQ(plat_ask_wait(id, 5000), ASK_YES);
    t.join();
    EXPECT_FALSE(plat_answer(id, ASK_NO));  // forgotten once waited for

    // Nobody answers: the default, after the time given.
    id = plat_ask("Orvagent", "again?", "ok,cancel", ASK_CANCEL);
    EXPECT_EQ(plat_ask_wait(id, 10), ASK_CANCEL);
}

TEST(Ask, AFullTableAndBadButtonsAreRefused)
{
    EXPECT_EQ(plat_ask("c", "t", "yes no", ASK_NO), -1);  // a blank would split the event
    EXPECT_EQ(plat_ask("c", "t", "", ASK_NO), -1);
    int ids[ASK_MAX];
    for (int& id : ids) {
        id = plat_ask("c", "t", "ok", ASK_OK);
        ASSERT_GT(id, 0);
    }
    EXPECT_EQ(plat_ask("c", "t", "ok", ASK_OK), -1);
    EXPECT_TRUE(plat_answer(ids[0], ASK_CANCEL));
    EXPECT_TRUE(plat_answer(ids[0], ASK_OK));  // the first answer counts
    EXPECT_EQ(plat_ask_answered(ids[0]), ASK_CANCEL);
    for (int id : ids)
        plat_ask_wait(id, 0);
    EXPECT_GT(plat_ask("c", "t", "ok", ASK_OK), 0);
}

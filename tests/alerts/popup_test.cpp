#include "alerts/popup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
std::string reflow(const std::string& in, size_t extra = 32)
{
    std::vector<char> out(in.size() + extra, '\x7f');
    popup_reflow(in.c_str(), out.data(), out.size());
    return std::string(out.data());
}

TEST(PopupReflow, Cases)
{
    std::string w49 = std::string(44, 'a') + " bbbb";  // 49 characters
    struct Case {
        std::string in, out;
    } cases[] = {
        {"short text", "short text"},
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"a\rb\n", "a\r\nb\r\n"},
        {w49, w49},
        // The 50th character moves the last word onto a new line.
        {w49 + "c", std::string(44, 'a') + " \r\nbbbbc"},
        // A line end restarts the column.
        {"x\n" + w49, "x\r\n" + w49},
        // Without a blank to break at, the rest stays as it is.
        {std::string(60, 'z') + " tail", std::string(60, 'z') + " tail"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reflow(c.in), c.out) << c.in;
}

TEST(PopupReflow, LongTextGetsShortLinesAndKeepsItsWords)
{
    const char* text = "Big long string to test alarms display of strings without embedded linefeeds, on any other "
                       "text formatting.";
    std::string out = reflow(text);
    std::string joined;
    size_t start = 0;
    for (size_t p; (p = out.find("\r\n", start)) != std::string::npos; start = p + 2) {
        EXPECT_LT(p - start, 50u);
        joined += out.substr(start, p - start);
    }
    joined += out.substr(start);
    EXPECT_EQ(joined, text);
    EXPECT_GE(std::count(out.begin(), out.end(), '\n'), 2);
}

TEST(PopupReflow, StopsFourBytesBeforeTheEnd)
{
    char out[10];
    memset(out, 'q', sizeof out);
    popup_reflow("abcdefghijklmnop", out, sizeof out);
    EXPECT_STREQ(out, "abcdef");
    popup_reflow("a\nb", out, 5);  // no room for the line end
    EXPECT_STREQ(out, "a");
}
}  // namespace

#include "alerts/alerts.h"
#include "config/params.h"
#include "../ctlclient.h"
#include "platform/clock.h"
#include "../tempdir.h"

#include <fstream>
#include <sstream>

namespace {
// The id, the position and the quoted text of a "popup" event.
struct PopupEvent {
    long id = 0;
    int x = 0, y = 0;
    std::string rest;
};
PopupEvent parse_popup(const std::string& l)
{
    PopupEvent e;
    std::istringstream in(l.substr(6));
    in >> e.id >> e.x >> e.y;
    std::getline(in, e.rest);
    return e;
}

class Popups : public ::testing::Test {
protected:
    void SetUp() override { close_all(); }
    void TearDown() override
    {
        close_all();
        alert_masks_reset();
    }
    // Whatever an earlier test left open is timed out.
    static void close_all() { popup_expire(plat_mono_ns() / 1000000 + POPUP_TIMEOUT_MS + 1); }
};

TEST_F(Popups, CascadeLimitBoxAndAnswers)
{
    CtlClient c;
    for (int i = 0; i < 7; i++)
        alert_popup(&alerts[ALERT_TEXT], "one");
    EXPECT_EQ(popup_open_count(), 7);
    std::vector<std::string> ev = c.lines_of("popup ");
    ASSERT_EQ(ev.size(), 7u);
    std::vector<long> ids;
    for (size_t i = 1; i < ev.size(); i++) {
        PopupEvent a = parse_popup(ev[i - 1]), b = parse_popup(ev[i]);
        EXPECT_EQ(b.x - a.x, 20);
        EXPECT_EQ(b.y - a.y, 20);
        EXPECT_EQ(b.rest, " \"Other minor alarms\" \"one\"");
        ids.push_back(a.id);
    }
    ids.push_back(parse_popup(ev.back()).id);

    // The eighth is the box instead, and the count stays.
    alert_popup(&alerts[ALERT_TEXT], "eight");
    EXPECT_EQ(popup_open_count(), 7);
    std::vector<std::string> all = c.lines();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].rfind("msgbox ", 0), 0u);
    EXPECT_NE(all[0].find("Cannot open any more of these 'alarm' Windows until \\nyou close"), std::string::npos);

    // An answer frees its place once; an id that is no pop-up is not one.
    EXPECT_TRUE(popup_answer(ids[0], POPUP_OK));
    EXPECT_FALSE(popup_answer(ids[0], POPUP_OK));
    EXPECT_FALSE(popup_answer(999999, POPUP_OK));
    EXPECT_EQ(popup_open_count(), 6);
    alert_popup(&alerts[ALERT_TEXT], "again");
    EXPECT_EQ(c.lines_of("popup ").size(), 1u);
}

TEST_F(Popups, UnansweredOnesStopCountingAfterTheTimeOut)
{
    for (int i = 0; i < 7; i++)
        alert_popup(&alerts[ALERT_TEXT], "one");
    int64_t now = plat_mono_ns() / 1000000;
    popup_expire(now + POPUP_TIMEOUT_MS - 1000);
    EXPECT_EQ(popup_open_count(), 7);
    popup_expire(now + POPUP_TIMEOUT_MS + 1000);
    EXPECT_EQ(popup_open_count(), 0);
}

TEST_F(Popups, ALongTextTravelsWhole)
{
    CtlClient c;
    std::string text;
    for (int i = 0; i < 400; i++)
        text += "word" + std::to_string(i) + " ";
    text += "END";
    alert_popup(&alerts[ALERT_TEXT], text.c_str());
    std::vector<std::string> ev = c.lines_of("popup ");
    ASSERT_EQ(ev.size(), 1u);
    std::string shown = parse_popup(ev[0]).rest;
    EXPECT_EQ(shown.substr(shown.size() - 4), "END\"");
    EXPECT_NE(shown.find("word399"), std::string::npos);
    // Reflowed: the escaped line ends break it into short lines.
    EXPECT_GT(shown.size(), text.size());
    EXPECT_NE(shown.find("\\r\\n"), std::string::npos);
}

TEST_F(Popups, DisableAlertClearsThePopupBitAndSavesIt)
{
    TempDir dir("popup", TempDir::Enter);
    CtlClient c;
    alert_popup(&alerts[ALERT_SCAN], "scan");
    std::vector<std::string> ev = c.lines_of("popup ");
    ASSERT_EQ(ev.size(), 1u);
    ASSERT_TRUE(popup_answer(parse_popup(ev[0]).id, POPUP_DISABLE_ALERT));
    EXPECT_EQ(alerts[ALERT_SCAN].mask.load() & AD_POPUP, 0u);
    EXPECT_EQ(alerts[ALERT_NEWMAC].mask.load() & AD_POPUP, AD_POPUP);
    char text[ALERTMASK_LEN + 1];
    alert_mask_text(text);
    std::ifstream f(PARAMS_FILE);
    std::stringstream saved;
    saved << f.rdbuf();
    EXPECT_NE(saved.str().find(std::string("Alertmask: ") + text), std::string::npos) << saved.str();
    // The more info button opens the alert's page.
    alert_popup(&alerts[ALERT_TEXT], "info");
    ev = c.lines_of("popup ");
    ASSERT_EQ(ev.size(), 1u);
    ASSERT_TRUE(popup_answer(parse_popup(ev[0]).id, POPUP_MORE_INFO));
    std::vector<std::string> opened = c.lines_of("open ");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::string("open http://") + alerts[ALERT_TEXT].info);
}
}  // namespace

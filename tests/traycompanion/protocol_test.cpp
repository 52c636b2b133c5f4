#include "protocol.h"

#include <gtest/gtest.h>

TEST(CompanionProtocol, EventsItActsOn)
{
    Event t = parse_event("tray 121 \"Orvagent (Suspended)\"");
    EXPECT_EQ(t.kind, EV_TRAY);
    EXPECT_EQ(t.icon, 121);
    EXPECT_EQ(t.text, "Orvagent (Suspended)");

    Event p = parse_event("popup 7 320 220 \"Other \\\"minor\\\" alarms\" \"Big long\\r\\nstring \\\\ end\"");
    EXPECT_EQ(p.kind, EV_POPUP);
    EXPECT_EQ(p.id, 7);
    EXPECT_EQ(p.x, 320);
    EXPECT_EQ(p.y, 220);
    EXPECT_EQ(p.caption, "Other \"minor\" alarms");
    EXPECT_EQ(p.text, "Big long\r\nstring \\ end");
    EXPECT_EQ(popup_text(p.text), "Big long\nstring \\ end");

    Event a = parse_event("ask 9 \"Orvagent\" \"Restart for changed LAN?\" yes,no 7");
    EXPECT_EQ(a.kind, EV_ASK);
    EXPECT_EQ(a.id, 9);
    EXPECT_EQ(a.buttons, (std::vector<std::string>{"yes", "no"}));
    EXPECT_EQ(a.def, 7);
    EXPECT_EQ(button_number("yes"), 6);
    EXPECT_EQ(button_number("cancel"), 2);
    EXPECT_EQ(button_number("maybe"), 0);

    Event m = parse_event("msgbox 3 \"Orvagent\" \"Cannot open\\nany more\"");
    EXPECT_EQ(m.kind, EV_MSGBOX);
    EXPECT_EQ(m.text, "Cannot open\nany more");

    Event o = parse_event("open http://127.0.0.1:8080");
    EXPECT_EQ(o.kind, EV_OPEN);
    EXPECT_EQ(o.url, "http://127.0.0.1:8080");
    EXPECT_EQ(parse_event("beep").kind, EV_BEEP);
}

TEST(CompanionProtocol, LinesThatAreNoEventChangeNothing)
{
    const char* bad[] = {
        "console tray 105 \"x\"",         // console text that looks like an event
        "tray 105",                       // a field missing
        "tray x \"Orvagent\"",            // not a number
        "tray 105 \"unterminated",
        "tray 105 \"bad escape \\q\"",
        "tray 105 \"joined\"x",
        "popup 1 2 \"t\" \"x\"",
        "ask 1 \"c\" \"t\" , 1",          // no buttons
        "open ",
        "open http://a b",
        "",
        "frobnicate 1",
    };
    for (const char* l : bad)
        EXPECT_EQ(parse_event(l).kind, EV_OTHER) << l;
}

TEST(CompanionProtocol, OnlyWebAddressesGoToTheBrowser)
{
    EXPECT_TRUE(url_allowed("http://127.0.0.1"));
    EXPECT_TRUE(url_allowed("https://www.marolin.example/alerts/text.html"));
    EXPECT_FALSE(url_allowed("file:///etc/shadow"));
    EXPECT_FALSE(url_allowed("javascript:alert(1)"));
    EXPECT_FALSE(url_allowed("/usr/bin/xterm"));
}

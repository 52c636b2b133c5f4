#include "alerts/mailcfg.h"
#include "alerts/mailqueue.h"
#include "alerts/mailtext.h"
#include "../tempdir.h"
#include "../textfile.h"

#include "../runtime/capture.h"
#include "config/params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
// 2027-01-03 03:28:54 UTC, a Sunday.
constexpr int64_t SUNDAY = 1798946934;

MailItem item(int64_t when, const char* title, const char* text)
{
    MailItem it = {};
    it.when = when;
    it.title = title;
    snprintf(it.text, sizeof it.text, "%s", text);
    return it;
}

std::string compose(const std::vector<MailItem>& items, uint32_t unlisted, const char* computer = "pc1")
{
    static char buf[MAIL_MSG_MAX];
    MailHead h = {"me@example.com", "me@example.com, you@example.org", computer, SUNDAY};
    size_t n = mail_compose(buf, sizeof buf, h, items.data(), (int)items.size(), unlisted);
    return std::string(buf, n);
}

// The head's lines, up to the empty line; the body after it.
std::vector<std::string> head_lines(const std::string& msg)
{
    std::vector<std::string> out;
    size_t p = 0;
    for (;;) {
        size_t e = msg.find("\r\n", p);
        if (e == std::string::npos || e == p)
            break;
        out.push_back(msg.substr(p, e - p));
        p = e + 2;
    }
    return out;
}

std::string body_of(const std::string& msg) { return msg.substr(msg.find("\r\n\r\n") + 4); }

bool only_crlf(const std::string& msg)
{
    for (size_t i = 0; i < msg.size(); i++) {
        if (msg[i] == '\n' && (i == 0 || msg[i - 1] != '\r'))
            return false;
        if (msg[i] == '\r' && (i + 1 == msg.size() || msg[i + 1] != '\n'))
            return false;
    }
    return true;
}
}  // namespace

TEST(MailText, OneAlertIsOneMailWithItsTitleAndText)
{
    std::string msg = compose({item(SUNDAY, "Other minor alarms", "Big long string to test alarms")}, 0);
    std::vector<std::string> head = head_lines(msg);
    std::vector<std::string> want = {
        "Date: Sun, 03 Jan 2027 03:28:54 +0000",
        "From: Tarvik <me@example.com>",
        "To: me@example.com, you@example.org",
        "Subject: Tarvik alert on pc1: Other minor alarms",
        "MIME-Version: 1.0",
        "Content-Type: text/plain; charset=us-ascii",
        "Content-Transfer-Encoding: 7bit",
    };
    EXPECT_EQ(head, want);
    EXPECT_EQ(body_of(msg), "Tarvik on pc1 raised this alert:\r\n"
                            "\r\n"
                            "2027-01-03 03:28:54 UTC  Other minor alarms\r\n"
                            "Big long string to test alarms\r\n");
}

TEST(MailText, TextFromTheNetworkCannotAddHeadLines)
{
    // A host name or a DHCP text carries what a sender put there.
    struct Case {
        const char* computer;
        const char* text;
    } cases[] = {
        {"pc1\r\nBcc: evil@example.net", "plain"},
        {"pc1", "line one\r\nline two\nline three\rfour"},
        {"pc\x01\x7f\xc3\xa9", "\x01\x02 bytes \xff\x80 and a\ttab"},
    };
    for (const Case& c : cases) {
        std::string msg = compose({item(SUNDAY, "Bad DHCP packet on local net", c.text)}, 0, c.computer);
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(only_crlf(msg));
        std::vector<std::string> head = head_lines(msg);
        ASSERT_EQ(head.size(), 7u);
        for (const std::string& l : head)
            EXPECT_NE(l.rfind("Bcc", 0), 0u) << l;
        for (char ch : msg)
            EXPECT_TRUE((ch >= 0x20 && ch < 0x7F) || ch == '\r' || ch == '\n' || ch == '\t') << (int)ch;
    }
    std::string msg = compose({item(SUNDAY, "t", "line one\r\nline two\nline three\rfour")}, 0);
    EXPECT_NE(body_of(msg).find("line one\r\nline two\r\nline three\r\nfour\r\n"), std::string::npos) << msg;
    msg = compose({item(SUNDAY, "t", "\x01\x02 bytes \xff\x80 and a\ttab")}, 0);
    EXPECT_NE(body_of(msg).find("?? bytes ?? and a\ttab\r\n"), std::string::npos) << msg;
}

TEST(MailText, ABatchListsEveryAlertInOrderAndCountsTheUnlisted)
{
    std::vector<MailItem> items;
    for (int i = 0; i < 3; i++) {
        std::string t = "alert number " + std::to_string(i);
        items.push_back(item(SUNDAY + i, "Detected IP or port scan", t.c_str()));
    }
    std::string msg = compose(items, 0);
    EXPECT_NE(msg.find("\r\nSubject: Tarvik: 3 alerts on pc1\r\n"), std::string::npos) << msg;
    std::string body = body_of(msg);
    size_t a = body.find("03:28:54 UTC  Detected IP or port scan\r\nalert number 0\r\n");
    size_t b = body.find("03:28:55 UTC  Detected IP or port scan\r\nalert number 1\r\n");
    size_t c = body.find("03:28:56 UTC  Detected IP or port scan\r\nalert number 2\r\n");
    EXPECT_TRUE(a != std::string::npos && a < b && b < c && c != std::string::npos) << body;
    EXPECT_EQ(body.find("not listed"), std::string::npos);

    msg = compose({item(SUNDAY, "t", "x")}, 5);
    EXPECT_NE(msg.find("\r\nSubject: Tarvik: 6 alerts on pc1\r\n"), std::string::npos) << msg;
    EXPECT_NE(msg.find("\r\n5 more alerts came while this mail waited; they are not listed here.\r\n"),
              std::string::npos)
        << msg;
}

TEST(MailText, AFullBatchFitsTheMessageBuffer)
{
    std::string longest(ALERT_TEXT_MAX - 1, '\n');
    std::vector<MailItem> items(MAIL_BATCH_MAX, item(SUNDAY, "Detected \"SYN flood\" attack", longest.c_str()));
    std::string msg = compose(items, 1000);
    EXPECT_LT(msg.size(), MAIL_MSG_MAX - 1);
    EXPECT_NE(msg.find("1000 more alerts came"), std::string::npos);
}

namespace {
constexpr uint32_t PERIOD = 60 * 18;

MailBatch* fresh()
{
    static MailBatch b;
    b = MailBatch{};
    return &b;
}
}  // namespace

TEST(MailBatch, TheFirstAlertGoesAtOnceAndTheRestWaitForThePeriod)
{
    MailBatch* b = fresh();
    EXPECT_EQ(batch_due_in(b, 1000, PERIOD), -1);
    batch_add(b, SUNDAY, "t", "first");
    EXPECT_EQ(batch_due_in(b, 1000, PERIOD), 0);

    // Sent at tick 1000; three more come within the period.
    b->tried = true;
    b->last_try = 1000;
    batch_sent(b, 1, 0);
    EXPECT_EQ(batch_due_in(b, 1001, PERIOD), -1);
    for (const char* t : {"second", "third", "fourth"})
        batch_add(b, SUNDAY, "t", t);
    struct Case {
        uint32_t now;
        int32_t due;
    } cases[] = {
        {1000, (int32_t)PERIOD}, {1018, (int32_t)PERIOD - 18}, {1000 + PERIOD - 1, 1},
        {1000 + PERIOD, 0},      {1000 + 5 * PERIOD, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(batch_due_in(b, c.now, PERIOD), c.due) << c.now;
    // The tick counter wraps: the time since the send still counts.
    b->last_try = 0xFFFFFFF0u;
    EXPECT_EQ(batch_due_in(b, 0x10, PERIOD), (int32_t)PERIOD - 0x20);
}

TEST(MailBatch, WhatCameWhileAMailWentStaysForTheNext)
{
    MailBatch* b = fresh();
    batch_add(b, SUNDAY, "t", "a");
    batch_add(b, SUNDAY, "t", "b");
    int n = b->count;  // taken for a mail
    batch_add(b, SUNDAY, "t", "c");
    batch_sent(b, n, 0);
    ASSERT_EQ(b->count, 1);
    EXPECT_STREQ(b->items[0].text, "c");
}

TEST(MailBatch, AFullBatchCountsWhatItCannotHold)
{
    MailBatch* b = fresh();
    for (int i = 0; i < MAIL_BATCH_MAX + 10; i++)
        batch_add(b, SUNDAY + i, "t", std::to_string(i).c_str());
    EXPECT_EQ(b->count, MAIL_BATCH_MAX);
    EXPECT_EQ(b->unlisted, 10u);
    EXPECT_STREQ(b->items[MAIL_BATCH_MAX - 1].text, std::to_string(MAIL_BATCH_MAX - 1).c_str());
    // A mail of them all went; two more came meanwhile, unlisted.
    uint32_t named = b->unlisted;
    b->unlisted += 2;
    batch_sent(b, MAIL_BATCH_MAX, named);
    EXPECT_EQ(b->count, 0);
    EXPECT_EQ(b->unlisted, 2u);
    EXPECT_EQ(batch_due_in(b, 0, PERIOD), 0);  // the count alone is worth a mail
}

TEST(MailSettingsText, ServersAddressesAndLogins)
{
    struct Server {
        const char* text;
        const char* host;  // null: refused
        unsigned port;
    } servers[] = {
        {"mail.example.com", "mail.example.com", 25},
        {"10.1.2.3:587", "10.1.2.3", 587},
        {"smtp:65535", "smtp", 65535},
        {"smtp:0", nullptr, 0},
        {"smtp:65536", nullptr, 0},
        {"smtp:", nullptr, 0},
        {"smtp:25x", nullptr, 0},
        {"", nullptr, 0},
        {"-smtp", nullptr, 0},
        {"a..b", nullptr, 0},
        {"smtp/evil", nullptr, 0},
        {"host name", nullptr, 0},
        {"user@host", nullptr, 0},
    };
    for (const Server& c : servers) {
        char host[MAIL_HOST_MAX + 1] = "unchanged";
        unsigned port = 0;
        const char* why = mail_server_parse(c.text, host, &port);
        if (c.host) {
            EXPECT_EQ(why, nullptr) << c.text;
            EXPECT_STREQ(host, c.host);
            EXPECT_EQ(port, c.port);
        } else {
            EXPECT_NE(why, nullptr) << c.text;
            EXPECT_STREQ(host, "unchanged");
        }
    }
    char host[MAIL_HOST_MAX + 1];
    unsigned port;
    EXPECT_NE(mail_server_parse(std::string(MAIL_HOST_MAX + 1, 'a').c_str(), host, &port), nullptr);
    EXPECT_EQ(mail_server_parse(std::string(MAIL_HOST_MAX, 'a').c_str(), host, &port), nullptr);

    struct Rcpt {
        const char* text;
        const char* out;  // null: refused
    } rcpts[] = {
        {"a@example.com", "a@example.com"},
        {" a@b.c,b@c.d  c@d.e ", "a@b.c, b@c.d, c@d.e"},
        {"", ""},
        {"first.last+tag@sub.example.org", "first.last+tag@sub.example.org"},
        {"a@b,c", nullptr},
        {"@b.c", nullptr},
        {"a@", nullptr},
        {"a@b@c", nullptr},
        {"<a@b.c>", nullptr},
        {"a@b.c\r\nRCPT TO:<x@y>", nullptr},
        {"a\"b@c.d", nullptr},
        {"1@a 2@a 3@a 4@a 5@a 6@a 7@a 8@a", "1@a, 2@a, 3@a, 4@a, 5@a, 6@a, 7@a, 8@a"},
        {"1@a 2@a 3@a 4@a 5@a 6@a 7@a 8@a 9@a", nullptr},
    };
    for (const Rcpt& c : rcpts) {
        char out[MAIL_RCPTS_MAX + 1] = "unchanged";
        const char* why = mail_recipients_parse(c.text, out);
        if (c.out) {
            EXPECT_EQ(why, nullptr) << c.text;
            EXPECT_STREQ(out, c.out);
        } else {
            EXPECT_NE(why, nullptr) << c.text;
            EXPECT_STREQ(out, "unchanged");
        }
    }
    char addrs[MAIL_RCPT_COUNT][MAIL_ADDR_MAX + 1];
    ASSERT_EQ(mail_recipients_split("a@b.c, b@c.d", addrs, MAIL_RCPT_COUNT), 2);
    EXPECT_STREQ(addrs[0], "a@b.c");
    EXPECT_STREQ(addrs[1], "b@c.d");

    EXPECT_EQ(mail_user_check(""), nullptr);
    EXPECT_EQ(mail_user_check("alerts@example.com"), nullptr);
    EXPECT_NE(mail_user_check("two words"), nullptr);
    EXPECT_NE(mail_user_check("a\r\nb"), nullptr);
    EXPECT_NE(mail_user_check(std::string(MAIL_USER_MAX + 1, 'u').c_str()), nullptr);
    EXPECT_EQ(mail_password_check(" pass word #1 "), nullptr);
    EXPECT_NE(mail_password_check("a\nb"), nullptr);
    EXPECT_NE(mail_password_check(std::string(MAIL_PASS_MAX + 1, 'p').c_str()), nullptr);
}

class MailParams : public testing::Test {
protected:
    void SetUp() override
    {
        file_ = dir_.file("orva.cfg");
        params_reset();
    }
    void TearDown() override { params_reset(); }
    OutputCapture out_;
    TempDir dir_{"mailparams_test"};
    std::string file_;
};

TEST_F(MailParams, SettingsSurviveASaveWithThePasswordNotInTheClear)
{
    MailSettings m = {"mail.example.com", 2525, "alerts@example.com", " p#ss: word ", "a@b.c, d@e.f", true, 5};
    mail_settings_set(m);
    ASSERT_EQ(params_save(file_.c_str()), 0);
    std::string text = slurp(file_);
    EXPECT_NE(text.find("Email server: mail.example.com:2525\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Email user: alerts@example.com\n"), std::string::npos);
    EXPECT_NE(text.find("Email password: 20702373733A20776F726420\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("p#ss"), std::string::npos);
    EXPECT_NE(text.find("Email recipients: a@b.c, d@e.f\n"), std::string::npos);
    EXPECT_NE(text.find("Email enabled: YES\n"), std::string::npos);
    EXPECT_NE(text.find("Email period: 5\n"), std::string::npos);

    params_reset();
    MailSettings back;
    mail_settings_get(&back);
    EXPECT_FALSE(back.enabled);
    EXPECT_STREQ(back.host, "");
    ASSERT_EQ(params_read(file_.c_str()), 0) << params_error();
    mail_settings_get(&back);
    EXPECT_STREQ(back.host, "mail.example.com");
    EXPECT_EQ(back.port, 2525u);
    EXPECT_STREQ(back.user, "alerts@example.com");
    EXPECT_STREQ(back.password, " p#ss: word ");
    EXPECT_STREQ(back.recipients, "a@b.c, d@e.f");
    EXPECT_TRUE(back.enabled);
    EXPECT_TRUE(mail_enabled());
    EXPECT_EQ(back.period_s, 5);
}

TEST_F(MailParams, BadRowsStopTheReadingWithoutShowingThePassword)
{
    struct Case {
        const char* line;
        const char* why;
    } cases[] = {
        {"Email server: a b\n", "host name or address"},
        {"Email server: smtp:99999\n", "port"},
        {"Email recipients: nobody\n", "recipient"},
        {"Email enabled: yes\n", "YES or NO"},
        {"Email period: 0\n", "1 to 3600"},
        {"Email period: 3601\n", "1 to 3600"},
        {"Email password: 736563726574z\n", "hexadecimal"},
        {"Email password: 73656372657\n", "hexadecimal"},
        {"Email password: 0a\n", "printable"},
    };
    for (const Case& c : cases) {
        params_reset();
        spit(file_, c.line);
        OutputCapture::console().clear();
        EXPECT_EQ(params_read(file_.c_str()), RC_BADVALUE) << c.line;
        EXPECT_NE(std::string(params_error()).find(c.why), std::string::npos) << params_error();
        EXPECT_EQ(OutputCapture::console().find("736563"), std::string::npos);
        EXPECT_EQ(std::string(params_error()).find("736563"), std::string::npos);
    }
    // Without a colon the line is named, never shown.
    spit(file_, "Email password secret\n");
    OutputCapture::console().clear();
    EXPECT_NE(params_read(file_.c_str()), 0);
    EXPECT_EQ(OutputCapture::console().find("secret"), std::string::npos) << OutputCapture::console();
    EXPECT_EQ(std::string(params_error()).find("secret"), std::string::npos) << params_error();
    EXPECT_EQ(OutputCapture::console().find("Email password s"), std::string::npos) << OutputCapture::console();
}

TEST_F(MailParams, AFileWithoutMailSettingsGetsNone)
{
    ASSERT_EQ(params_save(file_.c_str()), 0);
    EXPECT_EQ(slurp(file_).find("Email"), std::string::npos);
}

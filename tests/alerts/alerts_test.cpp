#include "alerts/alerts.h"
#include "alerts/events.h"
#include "../ip4.h"
#include "../mac.h"
#include "../tempdir.h"
#include "../textfile.h"

#include "../runtime/capture.h"
#include "alerts/logfile.h"
#include "runtime/clock.h"
#include "runtime/timeutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
size_t count_of(const std::string& s, const std::string& what)
{
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
        n++;
    return n;
}

// Alerts are delivered here by running the task's work on the test thread;
// the log lines go to a log file of the test's own.
class Alerts : public testing::Test {
protected:
    void SetUp() override
    {
        log_name_ = dir_.file("tarvik.log");
        backup_name_ = dir_.file("tarvikbk.log");
        saved_ = log_files;
        log_files.name = log_name_.c_str();
        log_files.backup = backup_name_.c_str();
        log_files.last_date[0] = '\0';
        log_files.last_stamp = -1;
        log_files.reported = false;
        setenv("TZ", "UTC", 1);
        alerts_run_pending();
        alert_masks_reset();
        trace_rates_reset();
        tv_lastresume.store(0);
        ticks.store(100000);
        OutputCapture::console().clear();
        OutputCapture::log().clear();
    }
    void TearDown() override
    {
        alerts_run_pending();
        log_files = saved_;
        ticks.store(0);
        tv_lastresume.store(0);
        alert_masks_reset();
    }
    // Runs the queued events and returns what reached the console.
    std::string deliver()
    {
        OutputCapture::console().clear();
        alerts_run_pending();
        return OutputCapture::console();
    }
    OutputCapture out_;
    TempDir dir_{"alerts_test"};
    std::string log_name_, backup_name_;
    LogFiles saved_;
};

TEST_F(Alerts, BackoffWindowDoublesWithEveryAcceptedRaise)
{
    struct Step {
        uint32_t at;  // ticks after the first raise
        bool delivered;
    };
    struct Case {
        int alert;
        std::vector<Step> steps;
    } cases[] = {
        // "conns": 180 after the first, then 360, then 720.
        {ALERT_CONNS, {{0, true}, {179, false}, {180, true}, {539, false}, {540, true}, {1259, false}, {1260, true}}},
        // "cmfile": 36, 72.
        {ALERT_CMFILE, {{0, true}, {35, false}, {36, true}, {107, false}, {108, true}}},
        // "scan" has no window: every raise is delivered.
        {ALERT_SCAN, {{0, true}, {0, true}, {1, true}, {1, true}}},
    };
    for (const Case& c : cases) {
        AlertBackoff b = {};
        uint32_t start = 100000;
        uint32_t accepted = 0;
        for (const Step& s : c.steps) {
            ticks.store(start + s.at);
            tv_alert_host(&alerts[c.alert], &b, "pc1", 0);
            std::string got = deliver();
            EXPECT_EQ(count_of(got, "ALERT: "), s.delivered ? 1u : 0u) << alerts[c.alert].name << " at " << s.at;
            if (s.delivered) {
                accepted++;
                EXPECT_EQ(b.last, start + s.at);
            }
            EXPECT_EQ(b.count, accepted);
        }
    }
}

TEST_F(Alerts, LongRunOfRaisesKeepsTheShiftInRange)
{
    // However many raises came before, the window stays defined (and huge).
    for (uint32_t count : {31u, 32u, 64u, 70u, 0xFFFFFFFFu}) {
        AlertBackoff b = {count, 100000};
        ticks.store(100000u + 0x7FFFFFFFu);
        tv_alert_host(&alerts[ALERT_FLOOD], &b, "pc1", 0);
        EXPECT_EQ(count_of(deliver(), "ALERT: "), 0u) << count;
        EXPECT_EQ(b.count, count);
    }
    AlertBackoff scan = {70, 100000};
    tv_alert_host(&alerts[ALERT_SCAN], &scan, "pc1", 0);
    EXPECT_EQ(count_of(deliver(), "ALERT: "), 1u);
}

TEST_F(Alerts, ResumeGuardQuietsNewComputersAndMissingAddresses)
{
    const Mac mac = {{0, 0x11, 0x22, 0x33, 0x44, 0x55}};
    int64_t now = wall_seconds();
    struct Case {
        int alert;
        uint32_t tick;
        int64_t lastresume;  // 0: no resume yet, the tick counter counts
        bool delivered;
    } cases[] = {
        {ALERT_NEWMAC, 5399, 0, false},
        {ALERT_NEWMAC, 5400, 0, true},
        {ALERT_NEWMAC, 100000, now - 100, false},
        {ALERT_NEWMAC, 100000, now - 301, true},
        {ALERT_NO_IPADDR, 3239, 0, false},
        {ALERT_NO_IPADDR, 3240, 0, true},
        {ALERT_NO_IPADDR, 100000, now - 179, false},
        {ALERT_NO_IPADDR, 100000, now - 181, true},
        {ALERT_TEXT, 1, now, true},  // others are not guarded
    };
    for (const Case& c : cases) {
        ticks.store(c.tick);
        tv_lastresume.store(c.lastresume);
        if (c.alert == ALERT_NEWMAC)
            tv_alert_newmac(mac.b, true, false, nullptr, 0, 0);
        else
            tv_alert(&alerts[c.alert], nullptr, "eth0");
        EXPECT_EQ(count_of(deliver(), "ALERT: "), c.delivered ? 1u : 0u)
            << alerts[c.alert].name << " tick " << c.tick << " resume " << (c.lastresume ? now - c.lastresume : 0);
    }
}

TEST_F(Alerts, ComposedTexts)
{
    const Mac mac = {{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}};
    const Mac group = {{0x01, 0x00, 0x5e, 0x00, 0x00, 0x01}};
    AlertBackoff b = {};
    const std::string newmac = "A new computer has appeared on the local network\n MAC address: ";
    struct Case {
        std::function<void()> raise;
        std::string text;
    } cases[] = {
        {[&] { tv_alert_newmac(mac.b, true, true, "alpha", ip4(192, 168, 1, 7), 4); },
         newmac + "00 1a 2b 3c 4d 5e \n name: alpha, \n IP address: 192.168.1.7\n- DHCP request\n"},
        {[&] { tv_alert_newmac(mac.b, true, true, "", 0, 3); },
         newmac + "00 1a 2b 3c 4d 5e No IP address (0.0.0.0)\n- NetBios packet\n"},
        {[&] { tv_alert_newmac(mac.b, true, false, "alpha", ip4(10, 0, 0, 1), 4); }, newmac + "00 1a 2b 3c 4d 5e "},
        {[&] { tv_alert_newmac(group.b, true, true, "alpha", ip4(10, 0, 0, 1), 4); }, newmac},
        {[&] { tv_alert_newmac(mac.b, false, true, "alpha", ip4(10, 0, 0, 1), 4); }, newmac},
        {[&] { tv_alert_host(&alerts[ALERT_CONNS], nullptr, "beta", ip4(10, 0, 0, 2)); },
         "Suspiciously large number of connections to/from computer beta"},
        {[&] { tv_alert_host(&alerts[ALERT_FLOOD], nullptr, "(no name)", ip4(10, 0, 0, 3)); },
         "Apparent \"SYN\" flood detected from 10.0.0.3"},
        {[&] { tv_alert_host(&alerts[ALERT_SCAN], nullptr, nullptr, ip4(172, 16, 0, 4)); },
         "IP or port scan detected from 172.16.0.4"},
        {[&] { tv_alert(&alerts[ALERT_CONNS], nullptr, nullptr); },
         "Too many connections, exceeding system limit (Max conns 10000); blocked addresses and ports are still cut"},
        {[&] { tv_alert_forgery(nullptr, true, ip4(8, 8, 4, 4), 443, ip4(192, 168, 1, 9), 51000); },
         "Suspicious RESET packet from remote;\nremote: 8.8.4.4:443\nlocal: 192.168.1.9:51000\n"},
        {[&] { tv_alert_forgery(&b, false, ip4(1, 2, 3, 4), 80, ip4(5, 6, 7, 8), 1025); },
         "Suspicious FIN packet from remote;\nremote: 1.2.3.4:80\nlocal: 5.6.7.8:1025\n"},
        {[&] { tv_alert_dhcp(nullptr, "Bad option length\n", ip4(192, 168, 1, 1), "router"); },
         "Bad option length\nSender IP:192.168.1.1 \nSender Name: router \n"},
        {[&] { tv_alert_dhcp(nullptr, "Bad option length\n", ip4(192, 168, 1, 1), "(no name)"); },
         "Bad option length\nSender IP:192.168.1.1 \n"},
        {[&] { tv_alert(&alerts[ALERT_IFACE_DOWN], nullptr, "eth1"); }, "Network Interface eth1 has been disabled"},
        {[&] { tv_alert(&alerts[ALERT_NO_IFACES], nullptr, nullptr); }, "The system has no working LANs"},
        {[&] { tv_alert(&alerts[ALERT_TEXT], nullptr, "100% sure %s %n"); }, "100% sure %s %n"},
    };
    for (const Case& c : cases) {
        c.raise();
        EXPECT_EQ(deliver(), "ALERT: " + c.text + "\n");
    }
}

TEST_F(Alerts, TextIsTakenWhenRaisedAndCutToItsBuffer)
{
    char name[32] = "gamma";
    tv_alert_host(&alerts[ALERT_SCAN], nullptr, name, 0);
    char text[] = "first text";
    tv_alert(&alerts[ALERT_TEXT], nullptr, text);
    // The raisers' records are gone before the task gets to them.
    strcpy(name, "XXXX");
    strcpy(text, "overwrote!");
    std::string got = deliver();
    EXPECT_EQ(got, "ALERT: IP or port scan detected from gamma\nALERT: first text\n");

    std::string big(400, 'b');
    tv_alert(&alerts[ALERT_TEXT], nullptr, big.c_str());
    EXPECT_EQ(deliver(), "ALERT: " + std::string(255, 'b') + "\n");
}

TEST_F(Alerts, DeliveryFollowsTheMaskAtDeliveryTime)
{
    Alert* a = &alerts[ALERT_TEXT];
    a->mask.store(0);
    tv_alert(a, nullptr, "silent");
    EXPECT_EQ(deliver(), "");
    tv_alert(a, nullptr, "loud");
    alert_mask_set(a, &alert_deliveries[2], true);  // "cons"
    EXPECT_EQ(deliver(), "ALERT: loud\n");
}

TEST_F(Alerts, ExhaustedPoolDropsWithAWarning)
{
    ASSERT_EQ(alerts_free_events(), 32u);
    // One alert fills all but the reserve, four others share the reserve.
    for (uint32_t i = 0; i < 32 - ALERT_RESERVE; i++)
        tv_alert(&alerts[ALERT_TEXT], nullptr, "fill");
    for (int kind : {ALERT_DUP_IP, ALERT_CMFILE, ALERT_CMUPDATE, ALERT_DHCP})
        for (uint32_t i = 0; i < ALERT_SHARE; i++)
            tv_alert(&alerts[kind], nullptr, "fill");
    EXPECT_EQ(alerts_free_events(), 0u);
    tv_alert(&alerts[ALERT_TEXT], nullptr, "one too many");
    EXPECT_EQ(OutputCapture::console(), "warning - out of free alarm events\n");
    OutputCapture::console().clear();
    tv_log(0, "a line too many\n");
    EXPECT_EQ(OutputCapture::console(), "warning - out of free log/alert events\n");
    std::string got = deliver();
    EXPECT_EQ(count_of(got, "ALERT: fill\n"), 32u);
    EXPECT_EQ(got.find("too many"), std::string::npos);
    EXPECT_EQ(alerts_free_events(), 32u);
}

TEST_F(Alerts, LogLinesLeaveTheAlertsTheirReserve)
{
    // Log lines alone take the pool down to the reserve, then are dropped
    // (counted); every reserved event still carries an alert.
    uint64_t logs_before = log_lines_dropped.load();
    for (int i = 0; i < 40; i++)
        tv_log(0, "line %d\n", i);
    EXPECT_EQ(alerts_free_events(), ALERT_RESERVE);
    EXPECT_EQ(log_lines_dropped.load() - logs_before, 40u - (32u - ALERT_RESERVE));
    EXPECT_EQ(count_of(OutputCapture::console(), "warning - out of free log/alert events\n"), 1u)
        << "a flood warns once, then only counts";
    // Each alert takes its share of the reserve, however often raised.
    for (int kind : {ALERT_TEXT, ALERT_DUP_IP, ALERT_CMFILE, ALERT_CMUPDATE})
        for (int i = 0; i < 5; i++)
            tv_alert(&alerts[kind], nullptr, "kept");
    EXPECT_EQ(alerts_free_events(), ALERT_RESERVE - 4 * ALERT_SHARE);
    EXPECT_EQ(count_of(deliver(), "ALERT: kept\n"), 4 * ALERT_SHARE);
    EXPECT_EQ(count_of(slurp(log_name_), "line "), 32u - ALERT_RESERVE);
}

TEST_F(Alerts, OneAlertRaisedOnEveryFrameLeavesTheOthersRoom)
{
    uint64_t dropped = alerts_dropped.load();
    for (int i = 0; i < 100; i++)
        tv_alert(&alerts[ALERT_TEXT], nullptr, "flood");
    // It holds more than its share of the reserve already: the reserve stays whole.
    EXPECT_EQ(alerts_free_events(), ALERT_RESERVE);
    EXPECT_EQ(alerts_dropped.load() - dropped, 100u - (32u - ALERT_RESERVE));
    AlertBackoff b = {};
    tv_alert(&alerts[ALERT_CONNS], &b, nullptr);
    std::string got = deliver();
    EXPECT_EQ(count_of(got, "ALERT: flood\n"), 32u - ALERT_RESERVE);
    EXPECT_EQ(count_of(got, "ALERT: Too many connections, exceeding system limit"), 1u);
    // Delivered, the share is free again.
    tv_alert(&alerts[ALERT_TEXT], nullptr, "flood");
    EXPECT_EQ(deliver(), "ALERT: flood\n");
}

TEST_F(Alerts, RaiseDroppedForWantOfAnEventIsNotCharged)
{
    std::vector<AlertEvent*> held;
    while (AlertEvent* e = event_take_alert(nullptr))
        held.push_back(e);
    ASSERT_EQ(held.size(), 32u);
    AlertBackoff b = {};
    uint64_t dropped = alerts_dropped.load();
    tv_alert(&alerts[ALERT_CONNS], &b, nullptr);
    EXPECT_EQ(alerts_dropped.load() - dropped, 1u);
    EXPECT_EQ(b.count, 0u);
    for (AlertEvent* e : held)
        event_release(e);
    // A tick later, well inside the window a charged raise would have opened.
    ticks.store(ticks.load() + 1);
    tv_alert(&alerts[ALERT_CONNS], &b, nullptr);
    std::string got = deliver();
    EXPECT_EQ(got.rfind("ALERT: Too many connections, exceeding system limit", 0), 0u) << got;
    EXPECT_EQ(count_of(got, "ALERT: "), 1u) << got;
    EXPECT_EQ(b.count, 1u);
}

TEST_F(Alerts, PromptIsNotLogged)
{
    tv_log(0, "Tarvik> ");
    tv_log(0, "Orvagent> ");
    EXPECT_EQ(alerts_free_events(), 32u);
}

TEST_F(Alerts, LogLinesAreFormattedWhenQueued)
{
    char who[16] = "delta";
    tv_log(0, "host %s at %u.%u.%u.%u %d%%\n", who, 10, 1, 2, 3, -5);
    strcpy(who, "gone");
    tv_log(0, "log entry from \"logtest\" menu command, counting: %x %u %d %x %u %x %u %d\n", 1, 2, 3, 4, 5, 6, 7,
           8);
    alerts_run_pending();
    std::string log = slurp(log_name_);
    EXPECT_NE(log.find("host delta at 10.1.2.3 -5%\n"), std::string::npos) << log;
    // Same tick: the second line is indented instead of stamped.
    EXPECT_NE(log.find("\n   log entry from \"logtest\" menu command, counting: 1 2 3 4 5 6 7 8\n"), std::string::npos)
        << log;
}

TEST_F(Alerts, MaskTextAndItsReading)
{
    char text[ALERTMASK_LEN + 1];
    alert_mask_text(text);
    EXPECT_EQ(std::string(text), std::string(68, '1'));

    // Entry by entry, each in the order email, popup, cons, audio.
    alert_mask_read("1010110000");
    EXPECT_EQ(alerts[0].mask.load(), AD_EMAIL | AD_CONS);
    EXPECT_EQ(alerts[1].mask.load(), AD_EMAIL | AD_POPUP);
    for (int i = 2; i < ALERT_COUNT; i++)
        EXPECT_EQ(alerts[i].mask.load(), 0u) << i;
    alert_mask_text(text);
    EXPECT_EQ(std::string(text), "1010110000" + std::string(58, '0'));

    std::string last = std::string(64, '0') + "0001";
    alert_mask_read(last.c_str());
    EXPECT_EQ(alerts[ALERT_FORGERY].mask.load(), AD_AUDIO);
    alert_mask_read("x1");  // anything but '1' clears
    EXPECT_EQ(alerts[0].mask.load(), AD_POPUP);
}

TEST(AlertCatalogue, EntriesAndDeliveries)
{
    EXPECT_STREQ(alerts[ALERT_NEWMAC].name, "newmac");
    EXPECT_STREQ(alerts[ALERT_FORGERY].title, "Detected forged TCP Packet");
    EXPECT_STREQ(alerts[ALERT_IFACE_DOWN].name, alerts[ALERT_NO_IFACES].name);
    EXPECT_EQ(alerts[ALERT_CMFILE].interval, 36);
    EXPECT_EQ(alerts[ALERT_VIRUS].interval, 0);
    for (const Alert& a : alerts) {
        EXPECT_LE(strlen(a.info), 63u) << a.name;
        EXPECT_NE(strstr(a.info, "/alerts/"), nullptr) << a.name;
        const char* pct = strchr(a.format, '%');
        if (pct) {
            EXPECT_TRUE(pct[1] == 's' && !strchr(pct + 1, '%')) << a.name;
        }
    }
    const char* names[] = {"email", "popup", "cons", "audio"};
    const uint32_t bits[] = {0x01, 0x04, 0x08, 0x02};
    for (int i = 0; i < DELIVERY_COUNT; i++) {
        EXPECT_STREQ(alert_deliveries[i].name, names[i]);
        EXPECT_EQ(alert_deliveries[i].bit, bits[i]);
    }
}
}  // namespace

#include "alerts/eventlog.h"
#include "../tempdir.h"
#include "../textfile.h"

#include "../runtime/capture.h"
#include "alerts/alerts.h"
#include "config/params.h"
#include "webui/metrics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
std::string escaped(const std::string& in, size_t outlen = 256)
{
    std::vector<char> out(outlen);
    json_escape(out.data(), out.size(), in.data(), in.size());
    return out.data();
}

TEST(JsonText, EscapesWhatJsonRequiresAndReplacesWhatIsNotUtf8)
{
    const std::string FFFD = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain name", "plain name"},
        {"say \"hi\"\\", "say \\\"hi\\\"\\\\"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("\x01\x1f\x7f", 3), "\\u0001\\u001f\\u007f"},
        {std::string("a\0b", 3), "a\\u0000b"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},  // kept as they are
        {"\xFF", FFFD},
        {"\xC0\x80", FFFD + FFFD},                    // an overlong NUL
        {"\xE0\x80\xAF", FFFD + FFFD + FFFD},          // an overlong slash
        {"\xED\xA0\x80", FFFD + FFFD + FFFD},          // a surrogate
        {"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},  // beyond U+10FFFF
        {"x\xE2\x82", "x" + FFFD + FFFD},              // cut short at the end
        {"\xC3(", FFFD + "("},                         // a lead byte without its continuation
        {"\x80", FFFD},
    };
    for (const Case& c : cases)
        EXPECT_EQ(escaped(c.in), c.out) << c.in;
}

TEST(JsonText, CutsWholeCharactersAndEscapes)
{
    // Room for 5 bytes and the terminator: an escape or a character that does
    // not fit is left out whole.
    EXPECT_EQ(escaped("ab\"cd", 6), "ab\\\"c");
    EXPECT_EQ(escaped("abcd\"", 6), "abcd");
    EXPECT_EQ(escaped("abc\xE2\x82\xAC", 6), "abc");
    EXPECT_EQ(escaped("abc\x01", 6), "abc");
}

TEST(JsonText, Rfc3339InUtc)
{
    char t[24];
    rfc3339_utc(0, t);
    EXPECT_STREQ(t, "1970-01-01T00:00:00Z");
    rfc3339_utc(1798937536, t);
    EXPECT_STREQ(t, "2027-01-03T00:52:16Z");
}

// The closing quote of a string value is escaped when an odd number of
// backslashes stands before it.
bool string_closed(const std::string& line, size_t quote)
{
    size_t n = 0;
    while (quote > n && line[quote - 1 - n] == '\\')
        n++;
    return n % 2 == 0;
}

TEST(JsonText, AFullLineStaysOneObject)
{
    JsonLine j;
    json_begin(&j, 0, "host_name");
    json_str(&j, "first", "short");
    std::string quotes(400, '"');  // 800 bytes escaped
    json_str(&j, "name", quotes.c_str());
    json_str(&j, "vendor", quotes.c_str());
    json_uint(&j, "iface", 3);
    json_end(&j);
    std::string line = j.text;
    EXPECT_TRUE(j.cut);
    EXPECT_EQ(line.size(), j.n);
    EXPECT_LT(line.size(), sizeof j.text);
    EXPECT_EQ(line.rfind("{\"time\":\"1970-01-01T00:00:00Z\",\"type\":\"host_name\",\"first\":\"short\",\"name\":\"", 0), 0u);
    ASSERT_GE(line.size(), 3u);
    EXPECT_EQ(line.substr(line.size() - 3), "\"}\n");
    EXPECT_TRUE(string_closed(line, line.size() - 3));
    // The fields that no longer fitted are left out whole, none half-written.
    EXPECT_EQ(line.find("\"iface\""), std::string::npos);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

TEST(JsonText, FieldsInOrder)
{
    JsonLine j;
    json_begin(&j, 86400, "conn_cut");
    json_ip(&j, "local_ip", 0x0A00000Au);  // network order: 10.0.0.10
    json_uint(&j, "local_port", 51000);
    uint8_t mac[6] = {0x02, 0, 0, 0xab, 0xcd, 0xef};
    json_mac(&j, "mac", mac);
    json_bool(&j, "cut", false);
    json_str(&j, "none", nullptr);
    json_end(&j);
    EXPECT_FALSE(j.cut);
    EXPECT_STREQ(j.text, "{\"time\":\"1970-01-02T00:00:00Z\",\"type\":\"conn_cut\",\"local_ip\":\"10.0.0.10\","
                         "\"local_port\":51000,\"mac\":\"02:00:00:ab:cd:ef\",\"cut\":false,\"none\":\"\"}\n");
}

TEST(EventLogSettings, RowsReadAndOnlyTheirChangesWritten)
{
    TempDir dir("eventlog_params");
    std::string file = dir.file("orva.cfg");
    OutputCapture out;
    struct Case {
        const char* line;
        int rc;
        bool log_on, metrics;
        int kb;
    } cases[] = {
        {"Event log: NO\n", 0, false, true, EVENT_LOG_KB_DEFAULT},
        {"Event log: yes\nMetrics page: NO\n", 0, true, false, EVENT_LOG_KB_DEFAULT},
        {"Event log size: 64KB\n", 0, true, true, 64},
        {"Event log size: 2048\n", 0, true, true, 2048},
        {"Event log size: 0KB\n", RC_BADVALUE, true, true, EVENT_LOG_KB_DEFAULT},
        {"Event log size: 12MB\n", RC_BADVALUE, true, true, EVENT_LOG_KB_DEFAULT},
        {"Metrics page: maybe\n", RC_BADVALUE, true, true, EVENT_LOG_KB_DEFAULT},
    };
    for (const Case& c : cases) {
        params_reset();
        spit(file, c.line);
        EXPECT_EQ(params_read(file.c_str()), c.rc) << c.line;
        EXPECT_EQ(event_log_on.load(), c.log_on) << c.line;
        EXPECT_EQ(metrics_on.load(), c.metrics) << c.line;
        EXPECT_EQ(event_log_kb.load(), c.kb) << c.line;
    }
    // Left as they came, the rows are not written: the file stays the original one.
    params_reset();
    ASSERT_EQ(params_save(file.c_str()), 0);
    std::string saved = slurp(file);
    EXPECT_EQ(saved.find("Event log"), std::string::npos);
    EXPECT_EQ(saved.find("Metrics page"), std::string::npos);
    event_log_on.store(false);
    metrics_on.store(false);
    event_log_kb.store(64);
    ASSERT_EQ(params_save(file.c_str()), 0);
    saved = slurp(file);
    EXPECT_NE(saved.find("\nMetrics page: NO\nEvent log: NO\nEvent log size: 64KB\n\n\n"),
              std::string::npos)
        << saved;
    params_reset();
    EXPECT_TRUE(event_log_on.load() && metrics_on.load());
    EXPECT_EQ(event_log_kb.load(), EVENT_LOG_KB_DEFAULT);
}

class EventLog : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(alerts_init(), 0);
        alerts_run_pending();
        saved_ = event_files;
        name_ = dir_.file("events.jsonl");
        backup_ = dir_.file("events.jsonl.1");
        event_files = LogFiles{name_.c_str(), backup_.c_str(), "", -1, false, 0, false, {}};
        event_log_on.store(true);
        event_log_kb.store(1);
    }
    void TearDown() override
    {
        alerts_run_pending();
        event_files = saved_;
        event_log_on.store(true);
        event_log_kb.store(EVENT_LOG_KB_DEFAULT);
        alert_masks_reset();
    }
    std::vector<std::string> lines(const std::string& path)
    {
        std::vector<std::string> out;
        std::string text = slurp(path), line;
        for (char c : text) {
            line += c;
            if (c == '\n') {
                out.push_back(line);
                line.clear();
            }
        }
        EXPECT_EQ(line, "") << path << " ends in the middle of a line";
        return out;
    }
    OutputCapture out_;
    TempDir dir_{"eventlog_test"};
    std::string name_, backup_;
    LogFiles saved_;
};

TEST_F(EventLog, SwapsPastTheLimitAndLosesNoLineAcrossTheSwap)
{
    spit(backup_, "older generation\n");
    std::vector<std::string> written;
    for (int i = 0; i < 12; i++) {
        std::string line = "{\"n\":" + std::to_string(i) + ",\"pad\":\"" + std::string(180, 'x') + "\"}\n";
        ASSERT_TRUE(evlog_write(line.c_str()));
        written.push_back(line);
    }
    std::vector<std::string> old = lines(backup_), cur = lines(name_);
    ASSERT_FALSE(old.empty());
    ASSERT_FALSE(cur.empty());
    // The two files hold the newest lines without a gap, in order.
    std::vector<std::string> both = old;
    both.insert(both.end(), cur.begin(), cur.end());
    ASSERT_LE(both.size(), written.size());
    EXPECT_TRUE(std::equal(both.begin(), both.end(), written.end() - (long)both.size()));
    // A file is swapped once it has passed the limit, never before.
    EXPECT_GT(slurp(backup_).size(), 1024u);
    EXPECT_LE(slurp(backup_).size(), 1024u + written[0].size());
    EXPECT_LE(slurp(name_).size(), 1024u + written[0].size());
}

TEST_F(EventLog, QueuedLinesAreWrittenByTheAlertsTaskOnly)
{
    uint8_t mac[6] = {0x02, 0x27, 0, 0, 0, 1};
    evlog_host("host_new", mac, 0x0B00000Au, "pc \"one\"", 0);
    evlog_cut(0x0A00000Au, 50000, 0x1E00000Au, 80, "address", "Ads", true);
    evlog_list_change("admin", "bl_ip.cgi", "ip=10.0.0.30&reason=Ads");
    EXPECT_EQ(slurp(name_), "");  // nothing before the task runs
    alerts_run_pending();
    std::vector<std::string> got = lines(name_);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[0].find("\"type\":\"host_new\",\"mac\":\"02:27:00:00:00:01\",\"ip\":\"10.0.0.11\","
                          "\"name\":\"pc \\\"one\\\"\",\"iface\":0}\n"), std::string::npos);
    EXPECT_NE(got[1].find("\"type\":\"conn_cut\",\"local_ip\":\"10.0.0.10\",\"local_port\":50000,"
                          "\"remote_ip\":\"10.0.0.30\",\"remote_port\":80,\"list\":\"address\",\"reason\":\"Ads\","
                          "\"cut\":true}\n"), std::string::npos);
    EXPECT_NE(got[2].find("\"type\":\"list_change\",\"user\":\"admin\",\"page\":\"bl_ip.cgi\","
                          "\"what\":\"ip=10.0.0.30&reason=Ads\"}\n"), std::string::npos);

    // Switched off, nothing is queued or written.
    event_log_on.store(false);
    evlog_host("host_gone", mac, 0, "", 0);
    alerts_run_pending();
    EXPECT_EQ(lines(name_).size(), 3u);
}

TEST_F(EventLog, AFloodOfEventsLeavesTheAlertsTheirHalfOfThePool)
{
    event_log_kb.store(1024);
    uint64_t dropped = event_log_dropped.load();
    uint8_t mac[6] = {0x02, 0x27, 0, 0, 0, 0};
    for (int i = 0; i < 40; i++) {
        mac[5] = (uint8_t)i;
        evlog_host("host_new", mac, 0, "", 0);
    }
    EXPECT_EQ(event_log_dropped.load(), dropped + 24);
    EXPECT_GE(alerts_free_events(), 16u);
    tv_alert(&alerts[ALERT_TEXT], nullptr, "still raised");
    alerts_run_pending();
    std::vector<std::string> got = lines(name_);
    ASSERT_EQ(got.size(), 17u);
    EXPECT_NE(got[16].find("\"text\":\"still raised\""), std::string::npos);
    // Written, the share is free again.
    evlog_host("host_gone", mac, 0, "", 0);
    alerts_run_pending();
    EXPECT_EQ(lines(name_).size(), 18u);
    EXPECT_EQ(event_log_dropped.load(), dropped + 24);
}

TEST_F(EventLog, AnAlertIsLoggedWithItsAddressesWhateverItsDelivery)
{
    for (int i = 0; i < ALERT_COUNT; i++)
        alerts[i].mask.store(0);
    uint64_t before = alerts_raised[ALERT_FORGERY].load();
    AlertBackoff b{};
    tv_alert_forgery(&b, true, 0x1E00000Au, 80, 0x0A00000Au, 50001);
    tv_alert_forgery(&b, true, 0x1E00000Au, 80, 0x0A00000Au, 50001);  // suppressed: not raised, not logged
    alerts_run_pending();
    EXPECT_EQ(alerts_raised[ALERT_FORGERY].load(), before + 1);
    std::vector<std::string> got = lines(name_);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("\"type\":\"alert\",\"alert\":\"forgery\",\"entry\":16,"
                          "\"title\":\"Detected forged TCP Packet\",\"text\":\"Suspicious RESET packet from remote;\\n"
                          "remote: 10.0.0.30:80\\nlocal: 10.0.0.10:50001\\n\",\"remote_ip\":\"10.0.0.30\","
                          "\"remote_port\":80,\"local_ip\":\"10.0.0.10\",\"local_port\":50001}\n"),
              std::string::npos)
        << got[0];
}
}  // namespace

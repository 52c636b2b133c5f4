#include "whois/lookup.h"
#include "whois/query.h"

#include "../ip4.h"
#include "fakewhois.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
void set_server(int i, const char* name, unsigned port, uint32_t kind) { set_whois_server(i, name, port, kind); }

struct Whois : ::testing::Test {
    void SetUp() override { whois_clear(); }
    void TearDown() override { whois_clear(); }
};

// The kind and text a host's query is asked with.
TEST_F(Whois, QueryTextIsTheNamesLastTwoLabelsOrTheAddress)
{
    struct Case {
        const char* name;
        bool force;
        const char* text;
        uint32_t kind;
    } cases[] = {
        {"mail.server.example.org", false, "example.org", WHOIS_NAME},
        {"example.org", false, "example.org", WHOIS_NAME},
        {"mail.server.example.org", true, "203.0.113.9", WHOIS_IP},
        {"nodots", false, "203.0.113.9", WHOIS_IP},
        {nullptr, false, "203.0.113.9", WHOIS_IP},
        {"a.evil\r\nextra.org", false, "evilextra.org", WHOIS_NAME},
    };
    for (const Case& c : cases) {
        char text[260];
        uint32_t kind = 0;
        whois_query_text(ip4(203, 0, 113, 9), c.name, c.force, text, sizeof text, &kind);
        EXPECT_STREQ(text, c.text) << (c.name ? c.name : "(none)");
        EXPECT_EQ(kind, c.kind) << (c.name ? c.name : "(none)");
    }
}

TEST_F(Whois, NothingToAskSaysWhy)
{
    WhoisRun run;
    EXPECT_STREQ(whois_prepare(&run, "example.org", WHOIS_NAME), "No Whois servers available");
    set_server(0, "127.0.0.1", 4343, WHOIS_IP);
    EXPECT_STREQ(whois_prepare(&run, "example.org", WHOIS_NAME), "No whois servers configured");
    EXPECT_EQ(whois_prepare(&run, "203.0.113.9", WHOIS_IP), nullptr);
}

TEST_F(Whois, AnswerOfTheServerWithItsQueryLine)
{
    FakeServer srv("Domain Name: EXAMPLE.ORG\r\n100% of it\r\n");
    set_server(0, "127.0.0.1", srv.port, WHOIS_NAME);
    set_server(1, "127.0.0.1", srv.port, WHOIS_IP);  // not of the query's kind: not asked
    WhoisRun run;
    ASSERT_EQ(whois_prepare(&run, "example.org\r\nsecond line", WHOIS_NAME), nullptr);
    const char* msg = nullptr;
    int slot = whois_run(&run, WHOIS_LIMIT_MS, &msg);
    ASSERT_EQ(slot, 0) << (msg ? msg : "");
    EXPECT_STREQ(run.slot[0].answer, "Domain Name: EXAMPLE.ORG\r\n100% of it\r\n");
    ASSERT_EQ(srv.queries.size(), 1u);
    EXPECT_EQ(srv.queries[0], "example.org\r\n");
}

TEST_F(Whois, OneReferralIsFollowedAndNeverSaved)
{
    FakeServer second("Registrant: Second Server\r\n");
    FakeServer first("Whois Server: 127.0.0.1\r\nWhois Server: 127.0.0.2\r\nrefer\r\n");
    set_server(0, "127.0.0.1", first.port, WHOIS_NAME);
    WhoisRun run;
    ASSERT_EQ(whois_prepare(&run, "example.org", WHOIS_NAME), nullptr);
    run.referral_port = second.port;  // a referred server is asked on 43; the test's listens elsewhere
    const char* msg = nullptr;
    int slot = whois_run(&run, WHOIS_LIMIT_MS, &msg);
    ASSERT_EQ(slot, 1) << (msg ? msg : "");
    EXPECT_STREQ(run.slot[1].name, "127.0.0.1");
    EXPECT_STREQ(run.slot[1].answer, "Registrant: Second Server\r\n");
    EXPECT_EQ(second.queries.size(), 1u);
    EXPECT_EQ(whois_servers[1].name[0], '\0');
}

TEST_F(Whois, SilentServersRunOutTheLimitAndAnAnsweringOneWins)
{
    FakeServer silent("", true);
    set_server(0, "127.0.0.1", silent.port, WHOIS_IP);
    WhoisRun run;
    ASSERT_EQ(whois_prepare(&run, "203.0.113.9", WHOIS_IP), nullptr);
    const char* msg = nullptr;
    EXPECT_EQ(whois_run(&run, 300, &msg), -1);
    EXPECT_STREQ(msg, "No whois servers responded");

    FakeServer talks("NetRange: 203.0.113.0 - 203.0.113.255\n");
    set_server(1, "127.0.0.1", talks.port, WHOIS_IP);
    ASSERT_EQ(whois_prepare(&run, "203.0.113.9", WHOIS_IP), nullptr);
    EXPECT_EQ(whois_run(&run, 1000, &msg), 1);
    EXPECT_STREQ(run.slot[1].answer, "NetRange: 203.0.113.0 - 203.0.113.255\n");
}

TEST_F(Whois, RefusedAndUnresolvableServersFailAtOnce)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);  // a port with no listener
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr*)&sa, sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, (sockaddr*)&sa, &len);
    set_server(0, "127.0.0.1", ntohs(sa.sin_port), WHOIS_IP);
    set_server(1, "no-such-host.invalid", 43, WHOIS_IP);
    WhoisRun run;
    ASSERT_EQ(whois_prepare(&run, "203.0.113.9", WHOIS_IP), nullptr);
    const char* msg = nullptr;
    EXPECT_EQ(whois_run(&run, 60000, &msg), -1);  // returns on the failures, long before the limit
    EXPECT_STREQ(msg, "No whois servers responded");
    EXPECT_EQ(run.slot[0].state, WQ_FAILED);
    EXPECT_EQ(run.slot[1].state, WQ_FAILED);
    close(fd);
}

TEST_F(Whois, LongAnswerIsCutAndTerminated)
{
    FakeServer srv(std::string(9000, 'x'));
    set_server(0, "127.0.0.1", srv.port, WHOIS_IP);
    WhoisRun run;
    ASSERT_EQ(whois_prepare(&run, "203.0.113.9", WHOIS_IP), nullptr);
    const char* msg = nullptr;
    ASSERT_EQ(whois_run(&run, WHOIS_LIMIT_MS, &msg), 0);
    EXPECT_EQ(run.slot[0].count, WHOIS_ANSWER_MAX);
    EXPECT_EQ(std::string(run.slot[0].answer), std::string(WHOIS_ANSWER_MAX, 'x'));
}

TEST_F(Whois, LookupRunsAwayFromTheCallerUntilDone)
{
    FakeServer srv("answer\n");
    set_server(0, "127.0.0.1", srv.port, WHOIS_IP);
    const WhoisRun* run = nullptr;
    int slot = -2;
    const char* msg = nullptr;
    int st = whois_lookup("203.0.113.77", WHOIS_IP, &run, &slot, &msg);
    while (st == WL_RUNNING) {
        usleep(10000);
        st = whois_lookup("203.0.113.77", WHOIS_IP, &run, &slot, &msg);
    }
    ASSERT_EQ(slot, 0) << (msg ? msg : "");
    EXPECT_STREQ(run->slot[0].answer, "answer\n");
    // The finished answer is shown again without asking again.
    EXPECT_EQ(whois_lookup("203.0.113.77", WHOIS_IP, &run, &slot, &msg), WL_DONE);
    EXPECT_EQ(srv.queries.size(), 1u);
    whois_clear();
    EXPECT_EQ(whois_lookup("203.0.113.78", WHOIS_IP, &run, &slot, &msg), WL_DONE);
    EXPECT_STREQ(msg, "No Whois servers available");
    // A failure is shown once; the next page asks again, and finds the server set up since.
    set_server(0, "127.0.0.1", srv.port, WHOIS_IP);
    while (whois_lookup("203.0.113.78", WHOIS_IP, &run, &slot, &msg) == WL_RUNNING)
        usleep(10000);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(srv.queries.size(), 2u);
    whois_lookup_drain();
}
}  // namespace

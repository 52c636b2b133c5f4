// The wake-up filter made from the block lists, compiled by the capture
// library and run over frames: it wakes for what a cut races for and for
// nothing else, notices every change once, and stays within what the kernel
// takes when the lists are at its limits.
#include "policy/block6.h"
#include "policy/dnslearn.h"
#include "policy/wakefilter.h"

#include "../wire.h"
#include "fixture.h"

#include <pcap/pcap.h>

#include <string>

namespace {
constexpr unsigned KERNEL_INSNS_MAX = 4096;  // the most a socket filter may have

// The filter compiled as the capture compiles it; fails the test when it does not compile.
struct Compiled {
    pcap_t* p = pcap_open_dead(DLT_EN10MB, 65535);
    bpf_program prog{};
    bool ok = false;
    explicit Compiled(const std::string& text)
    {
        ok = pcap_compile(p, &prog, text.c_str(), 1, PCAP_NETMASK_UNKNOWN) == 0;
        EXPECT_TRUE(ok) << pcap_geterr(p) << " in: " << text;
    }
    ~Compiled()
    {
        if (ok)
            pcap_freecode(&prog);
        pcap_close(p);
    }
    bool matches(const Bytes8& frame) const
    {
        pcap_pkthdr h{};
        h.caplen = h.len = (uint32_t)frame.size();
        return ok && pcap_offline_filter(&prog, &h, frame.data()) != 0;
    }
};

const Mac A = {{0x02, 0, 0, 0, 0, 1}}, B = {{0x02, 0, 0, 0, 0, 2}};

Bytes8 frame4(const char* src, const char* dst, const Bytes8& l4, uint8_t proto = 6)
{
    return eth(A, B, 0x0800, ipv4(src, dst, proto, l4));
}
Bytes8 frame6(const char* src, const char* dst, const Bytes8& l4)
{
    return eth(A, B, 0x86DD, ipv6(src, dst, 6, l4));
}
Bytes8 tagged(const Bytes8& f)
{
    Bytes8 v(f.begin(), f.begin() + 12);
    v = cat(v, {0x81, 0x00, 0x00, 0x07});
    return cat(v, Bytes8(f.begin() + 12, f.end()));
}
Bytes8 text(const char* s) { return Bytes8(s, s + strlen(s)); }

class WakeFilter : public PolicyTest {
protected:
    uint64_t seen = 0;
    char buf[WAKE_FILTER_MAX];
    void SetUp() override
    {
        PolicyTest::SetUp();
        block6_clear();
    }
    void TearDown() override
    {
        block6_clear();
        PolicyTest::TearDown();
    }
    // The filter after a change; fails the test when the change went unseen.
    std::string changed()
    {
        EXPECT_TRUE(wake_filter(&seen, buf, sizeof buf));
        return buf;
    }
};

TEST_F(WakeFilter, EveryChangeIsSeenOnce)
{
    EXPECT_EQ(changed(), "") << "empty lists: no frame wakes";
    EXPECT_FALSE(wake_filter(&seen, buf, sizeof buf));
    ASSERT_NE(tv_newip(ip4("10.0.0.30"), nullptr, BO_RUN, local()), nullptr);
    EXPECT_EQ(changed(), "(ip host 10.0.0.30) or (vlan and (ip host 10.0.0.30))");
    EXPECT_FALSE(wake_filter(&seen, buf, sizeof buf));
    BlockedName* n = tv_newname("ads.example", local());
    ASSERT_NE(n, nullptr);
    changed();
    uint8_t a[16];
    ASSERT_EQ(inet_pton(AF_INET6, "2001:db8::30", a), 1);
    ASSERT_EQ(block6_learn(n, a, 300), 0);
    EXPECT_NE(changed().find("ip6 host 2001:db8::30"), std::string::npos) << buf;
    ASSERT_EQ(block6_learn(n, a, 600), 0);  // the same address held longer changes nothing
    EXPECT_FALSE(wake_filter(&seen, buf, sizeof buf));
    // Its hold run out, the filter made then leaves it out; learned again, it is back.
    ticks.store(ticks.load() + dns_holdtime(600));
    ASSERT_NE(tv_newport(6667, 1, local()), nullptr);
    EXPECT_EQ(changed().find("2001:db8::30"), std::string::npos) << buf;
    ASSERT_EQ(block6_learn(n, a, 300), 0);
    EXPECT_NE(changed().find("ip6 host 2001:db8::30"), std::string::npos) << buf;
}

TEST_F(WakeFilter, WakesForWhatACutRacesForAndNothingElse)
{
    ASSERT_NE(tv_newip(ip4("10.0.0.30"), nullptr, BO_RUN, local()), nullptr);
    ASSERT_NE(tv_newport(6667, 1, local()), nullptr);
    ASSERT_NE(tv_newport(5000, 2, local()), nullptr);
    {
        // An address alone: a request to another site is no concern of it.
        Compiled f(changed());
        EXPECT_TRUE(f.matches(frame4("192.168.1.5", "10.0.0.30", tcp(40000, 443, 1, 0, 0x02))));
        EXPECT_FALSE(f.matches(frame4("192.168.1.5", "10.0.0.31", tcp(40000, 80, 1, 1, 0x18, text("GET / HTTP/1.1\r\n")))));
    }
    ASSERT_NE(tv_newpath("*ads*", local()), nullptr);
    ASSERT_NE(new_word("casino", local()), nullptr);
    BlockedName* n = tv_newname("ads.example", local());
    ASSERT_NE(n, nullptr);
    uint8_t a[16];
    ASSERT_EQ(inet_pton(AF_INET6, "2001:db8::30", a), 1);
    ASSERT_EQ(block6_learn(n, a, 300), 0);
    Compiled f(changed());
    const struct {
        const char* what;
        Bytes8 frame;
        bool wakes;
    } cases[] = {
        {"a segment to a blocked address", frame4("192.168.1.5", "10.0.0.30", tcp(40000, 443, 1, 0, 0x02)), true},
        {"a segment from it", frame4("10.0.0.30", "192.168.1.5", tcp(443, 40000, 1, 2, 0x12)), true},
        {"the same behind a VLAN tag", tagged(frame4("192.168.1.5", "10.0.0.30", tcp(40000, 443, 1, 0, 0x02))), true},
        {"a blocked TCP port", frame4("192.168.1.5", "10.0.0.31", tcp(40000, 6667, 1, 0, 0x02)), true},
        {"a blocked UDP port (not cut)", frame4("192.168.1.5", "10.0.0.31", udp(40000, 5000, text("x")), 17), false},
        {"an HTTP request", frame4("192.168.1.5", "10.0.0.31", tcp(40000, 80, 1, 1, 0x18, text("GET /ads/x HTTP/1.1\r\n"))), true},
        {"an HTTP request behind a VLAN tag",
         tagged(frame4("192.168.1.5", "10.0.0.31", tcp(40000, 80, 1, 1, 0x10, text("GET /ads/x HTTP/1.1\r\n")))), true},
        {"an acknowledgement to port 80 (padded frame)", frame4("192.168.1.5", "10.0.0.31", tcp(40000, 80, 1, 1, 0x10)), false},
        {"an answer from port 80 (content scoring)", frame4("10.0.0.31", "192.168.1.5", tcp(80, 40000, 1, 1, 0x10, text("<html>"))), true},
        {"a DNS answer", frame4("192.168.1.1", "192.168.1.5", udp(53, 40001, text("answer")), 17), true},
        {"a DNS query", frame4("192.168.1.5", "192.168.1.1", udp(40001, 53, text("query")), 17), false},
        {"IPv6 to a learned address", frame6("2001:db8::5", "2001:db8::30", tcp(40000, 443, 1, 0, 0x02)), true},
        {"IPv6 to another", frame6("2001:db8::5", "2001:db8::31", tcp(40000, 443, 1, 0, 0x02)), false},
        {"an IPv6 HTTP request", frame6("2001:db8::5", "2001:db8::31", tcp(40000, 80, 1, 1, 0x18, text("GET /"))), true},
        {"other TCP", frame4("192.168.1.5", "10.0.0.31", tcp(40000, 443, 1, 0, 0x02)), false},
        {"ARP", eth(A, B, 0x0806, Bytes8(28, 0)), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.matches(c.frame), c.wakes) << c.what << "\nfilter: " << buf;
}

TEST_F(WakeFilter, AtItsLimitsItFitsAndPastThemWakesForEveryFrame)
{
    ASSERT_NE(tv_newpath("*ads*", local()), nullptr);
    ASSERT_NE(new_word("casino", local()), nullptr);
    BlockedName* n = tv_newname("ads.example", local());
    ASSERT_NE(n, nullptr);
    for (int i = 0; i < WAKE_ADDRS_MAX; i++)
        ASSERT_NE(tv_newip(ip4(10, 1, (uint8_t)(i >> 8), (uint8_t)i), nullptr, BO_RUN, local()), nullptr);
    for (int i = 0; i < WAKE_PORTS_MAX; i++)
        ASSERT_NE(tv_newport((uint16_t)(7000 + i), 1, local()), nullptr);
    for (int i = 0; i < WAKE_ADDRS6_MAX; i++) {
        uint8_t a[16] = {0xfd, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78, 0x9a, 0, 0};
        a[14] = (uint8_t)(i + 1);
        a[15] = 0xff;
        ASSERT_EQ(block6_learn(n, a, 300), 0);
    }
    std::string full = changed();
    ASSERT_NE(full, WAKE_EVERY_FRAME);
    {
        Compiled f(full);
        EXPECT_LE(f.prog.bf_len, KERNEL_INSNS_MAX);
        EXPECT_TRUE(f.matches(tagged(frame4("192.168.1.5", "10.1.0.63", tcp(40000, 443, 1, 0, 0x02)))));
        EXPECT_TRUE(f.matches(tagged(frame4("192.168.1.5", "10.0.0.31", tcp(40000, 7031, 1, 0, 0x02)))));
    }
    ASSERT_NE(tv_newip(ip4("10.2.0.1"), nullptr, BO_RUN, local()), nullptr);
    EXPECT_EQ(changed(), WAKE_EVERY_FRAME);
    Compiled every(buf);
    EXPECT_TRUE(every.matches(frame4("192.168.1.5", "10.0.0.31", tcp(40000, 443, 1, 0, 0x02))));
    EXPECT_TRUE(every.matches(tagged(frame4("192.168.1.5", "10.0.0.31", tcp(40000, 443, 1, 0, 0x02)))));
}
}  // namespace

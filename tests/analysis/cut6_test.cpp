// Cutting IPv6 TCP segment by segment: the resets and the redirect page
// forged from the segment's own sequence numbers, their checksums over the
// IPv6 pseudo-header worked out here, and what blocks (a port, an address
// learned for a blocked name, a URL pattern) and what does not.
#include "analysis/cut6.h"
#include "policy/block6.h"

#include "cutlan.h"

using namespace cuttest;

namespace {
const char* CLIENT = "2001:db8:1::20";
const Mac CM = mac_n(20);
const char* SITE = "2001:db8:99::21";  // learned for the blocked name
const char* OTHER = "2001:db8:99::22";

struct Seg6Seen {
    bool ok = false;
    Mac dst{}, src{};
    std::string from, to;
    uint32_t plen = 0, nh = 0, hlim = 0, vtc = 0;
    bool sum_ok = false;
    uint32_t sport = 0, dport = 0, seq = 0, ack = 0, doff = 0, flags = 0, window = 0;
    Bytes8 payload;
};

std::string text6(const uint8_t* a)
{
    char s[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, a, s, sizeof s);
    return s;
}

Seg6Seen parse6(const Bytes8& f)
{
    Seg6Seen s;
    if (f.size() < 74 || get16(f.data() + 12) != 0x86DD)
        return s;
    s.dst = mac_at(f.data());
    s.src = mac_at(f.data() + 6);
    const uint8_t* ip = f.data() + 14;
    s.vtc = get32(ip);
    s.plen = get16(ip + 4);
    s.nh = ip[6];
    s.hlim = ip[7];
    s.from = text6(ip + 8);
    s.to = text6(ip + 24);
    if (14 + 40 + s.plen != f.size())
        return s;
    const uint8_t* t = ip + 40;
    uint8_t pseudo[40] = {};
    memcpy(pseudo, ip + 8, 32);
    pseudo[34] = (uint8_t)(s.plen >> 8);
    pseudo[35] = (uint8_t)s.plen;
    pseudo[39] = 6;
    s.sum_ok = ones_sum(t, s.plen, ones_sum(pseudo, 40)) == 0xFFFF;
    s.sport = get16(t);
    s.dport = get16(t + 2);
    s.seq = get32(t + 4);
    s.ack = get32(t + 8);
    s.doff = t[12];
    s.flags = t[13];
    s.window = get16(t + 14);
    s.payload.assign(t + 20, t + s.plen);
    s.ok = true;
    return s;
}

// What a forged IPv6 segment must hold: the fields of the IPv4 one, with
// addresses in IPv6 text.
using Want6 = Want;

void expect6(const Bytes8& frame, const Want6& w, const char* what)
{
    SCOPED_TRACE(what);
    Seg6Seen s = parse6(frame);
    ASSERT_TRUE(s.ok) << "frame of " << frame.size() << " bytes";
    EXPECT_EQ(s.dst, w.dst);
    EXPECT_EQ(s.src, OWN);
    EXPECT_EQ(s.vtc, 0x60000000u);
    EXPECT_EQ(s.plen, 20 + w.datalen);
    EXPECT_EQ(s.nh, 6u);
    EXPECT_EQ(s.hlim, 64u);
    EXPECT_EQ(s.from, w.from);
    EXPECT_EQ(s.to, w.to);
    EXPECT_TRUE(s.sum_ok);
    EXPECT_EQ(s.sport, w.sport);
    EXPECT_EQ(s.dport, w.dport);
    EXPECT_EQ(s.seq, w.seq);
    EXPECT_EQ(s.ack, w.ack);
    EXPECT_EQ(s.doff, 0x50u);
    EXPECT_EQ(s.flags, w.flags);
    EXPECT_EQ(s.window, (w.flags & TH_RST) ? 0u : 4444u);
}

struct Cut6 : CutLan {
    BlockedName* name = nullptr;

    void SetUp() override
    {
        CutLan::SetUp();
        block6_clear();
        cut6_forget();
        name = tv_newname("blocked.example", community_local());
        ASSERT_NE(name, nullptr);
        name->bi.reason = reason_byname("Ads");
        uint8_t a[16];
        memcpy(a, addr6(SITE).data(), 16);
        ASSERT_EQ(block6_learn(name, a, 300), 0);
    }
    void TearDown() override
    {
        // Judging a segment takes the index lock once, never twice.
        EXPECT_FALSE(saw("trap at")) << console;
        block6_clear();
        cut6_forget();
        CutLan::TearDown();
    }
    // A segment between the client and a server beyond the router.
    void from_client(const char* server, uint16_t sport, uint16_t dport, uint8_t flags, uint32_t seq, uint32_t ack,
                     const std::string& data = "")
    {
        Bytes8 d(data.begin(), data.end());
        rx(eth(ROUTER, CM, 0x86DD, ipv6(CLIENT, server, 6, tcp(sport, dport, seq, ack, flags, d))));
    }
    void from_server(const char* server, uint16_t sport, uint16_t dport, uint8_t flags, uint32_t seq, uint32_t ack)
    {
        rx(eth(CM, ROUTER, 0x86DD, ipv6(server, CLIENT, 6, tcp(sport, dport, seq, ack, flags))));
    }
    // The record of the connection from a to b, and which end sent first.
    Conn* record(const char* a, const char* b, uint16_t pa, uint16_t pb, int* dir)
    {
        uint8_t x[16], y[16];
        memcpy(x, addr6(a).data(), 16);
        memcpy(y, addr6(b).data(), 16);
        return conn_lookup6(x, y, pa, pb, KIND_TCP, dir);
    }
    std::vector<Bytes8> sent()
    {
        std::vector<Bytes8> out;
        for (Bytes8& f : wire())
            out.push_back(f);
        wire().clear();
        return out;
    }
};

TEST_F(Cut6, LearnedAddressIsResetBothWaysOnEachSegmentAndLoggedOnce)
{
    from_client(SITE, 40000, 23, TH_SYN, 1000, 0);
    std::vector<Bytes8> f = sent();
    ASSERT_EQ(f.size(), 2u);
    expect6(f[0], {ROUTER, CLIENT, SITE, 40000, 23, 1001, 0, TH_RST, 0}, "to the server");
    // A bare SYN is answered the way a closed port answers it.
    expect6(f[1], {CM, SITE, CLIENT, 23, 40000, 0, 1001, TH_RST | TH_ACK, 0}, "to the client");

    from_server(SITE, 23, 40000, TH_SYN | TH_ACK, 7000, 1001);
    f = sent();
    ASSERT_EQ(f.size(), 2u);
    expect6(f[0], {CM, SITE, CLIENT, 23, 40000, 7001, 0, TH_RST, 0}, "to the client");
    expect6(f[1], {ROUTER, CLIENT, SITE, 40000, 23, 1001, 0, TH_RST, 0}, "to the server");

    // Data moves the reset past it.
    from_client(SITE, 40000, 23, TH_ACK | TH_PSH, 1001, 7001, "hello");
    f = sent();
    ASSERT_EQ(f.size(), 2u);
    expect6(f[0], {ROUTER, CLIENT, SITE, 40000, 23, 1006, 0, TH_RST, 0}, "to the server");
    expect6(f[1], {CM, SITE, CLIENT, 23, 40000, 7001, 0, TH_RST, 0}, "to the client");

    // Resets are never answered.
    from_client(SITE, 40000, 23, TH_RST, 1006, 0);
    EXPECT_TRUE(sent().empty());

    EXPECT_EQ(count(log_text(), "IP address 2001:db8:99::21 blocked; connection 2001:db8:1::20<->2001:db8:99::21, "
                                "ports 40000<->23 (Ads).\n"),
              1u);
    EXPECT_EQ(name->bi.hits, 3u);
}

TEST_F(Cut6, BlockedWebSiteGetsThePageAfterTheHandshakeAndItsServerAReset)
{
    from_client(SITE, 40001, 80, TH_SYN, 1000, 0);
    EXPECT_TRUE(sent().empty()) << "the handshake must go on to carry the page";
    from_server(SITE, 80, 40001, TH_SYN | TH_ACK, 7000, 1001);
    std::vector<Bytes8> f = sent();
    ASSERT_EQ(f.size(), 1u);
    expect6(f[0], {CM, SITE, CLIENT, 80, 40001, 7001, 1001, TH_FIN | TH_PSH | TH_ACK, 512}, "page");
    Bytes8 body = parse6(f[0]).payload;
    std::string page(body.begin(), body.end());
    EXPECT_EQ(page.rfind("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><head>", 0), 0u) << page;
    // The page names the connection's record, whose entry gives its reason.
    int dir = -1;
    Conn* c = record(SITE, CLIENT, 80, 40001, &dir);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(dir, 1);
    EXPECT_EQ(c->blockkind, 1);
    EXPECT_EQ(c->blockentry.load(), static_cast<void*>(static_cast<BlockEntry*>(name)));
    std::string link = "location.href=\"http://192.168.1.5:8089/blankpage.htm?conn=" + std::to_string(c->id) + "\"";
    EXPECT_NE(page.find(link), std::string::npos) << page;
    EXPECT_EQ(page.find_first_of('\0'), page.find_last_not_of('\0') + 1);

    std::string get = "GET / HTTP/1.1\r\nHost: blocked.example\r\n\r\n";
    from_client(SITE, 40001, 80, TH_ACK | TH_PSH, 1001, 7001, get);
    f = sent();
    ASSERT_EQ(f.size(), 2u);
    uint32_t after = 1001 + (uint32_t)get.size();
    expect6(f[0], {CM, SITE, CLIENT, 80, 40001, 7001, after, TH_FIN | TH_PSH | TH_ACK, 512}, "page again");
    expect6(f[1], {ROUTER, CLIENT, SITE, 40001, 80, after, 0, TH_RST, 0}, "reset to the server");
    EXPECT_EQ(count(log_text(), "IP address 2001:db8:99::21 blocked; connection 2001:db8:1::20<->2001:db8:99::21, "
                                "ports 40001<->80 (Ads).\n"),
              1u);
}

TEST_F(Cut6, AKilledConnectionIsResetBothWaysOnItsNextSegment)
{
    from_client(OTHER, 40002, 22, TH_SYN, 1000, 0);
    from_server(OTHER, 22, 40002, TH_SYN | TH_ACK, 7000, 1001);
    from_client(OTHER, 40002, 22, TH_ACK, 1001, 7001);
    ASSERT_TRUE(sent().empty()) << "not blocked";
    int dir = -1;
    Conn* c = record(CLIENT, OTHER, 40002, 22, &dir);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->state.load(), TCPS_ESTABLISHED);
    // What the kill page does: the IPv4 forger sends nothing for it.
    tcp_reset(c, 1);
    tcp_reset(c, 0);
    EXPECT_TRUE(sent().empty());
    from_server(OTHER, 22, 40002, TH_ACK | TH_PSH, 7001, 1001);
    std::vector<Bytes8> f = sent();
    ASSERT_EQ(f.size(), 2u);
    expect6(f[0], {CM, OTHER, CLIENT, 22, 40002, 7001, 0, TH_RST, 0}, "to the client");
    expect6(f[1], {ROUTER, CLIENT, OTHER, 40002, 22, 1001, 0, TH_RST, 0}, "to the server");
    EXPECT_EQ(c->state.load(), TCPS_KILLED);
}

TEST_F(Cut6, WhatBlocksAndWhatLetsThrough)
{
    BlockedPort* bp = tv_newport(2323, 1, community_local());
    ASSERT_NE(bp, nullptr);
    bp->flags |= BP_REMOTE;
    ASSERT_NE(tv_newpath("/ads/*", community_local()), nullptr);
    struct Case {
        const char* what;
        const char* server;
        uint16_t dport;
        uint8_t flags;
        std::string data;
        size_t forged;
        const char* line;  // the log line's start, or none
    } cases[] = {
        {"blocked port", OTHER, 2323, TH_SYN, "", 2, "port 2323 blocked; connection 2001:db8:1::20<->2001:db8:99::22"},
        {"other port, other address", OTHER, 2324, TH_SYN, "", 0, nullptr},
        {"URL pattern", OTHER, 80, TH_ACK | TH_PSH, "GET /ads/x.html HTTP/1.1\r\nHost: a\r\n\r\n", 2,
         "URL matching \"/ads/\" blocked, connection between 2001:db8:1::20<->2001:db8:99::22, ports 40002<->80 "
         "was cut."},
        {"method in any case, as over IPv4", OTHER, 80, TH_ACK | TH_PSH, "post /ads/x.html HTTP/1.1\r\n\r\n", 2,
         "URL matching \"/ads/\" blocked"},
        {"page not matching", OTHER, 80, TH_ACK | TH_PSH, "GET /news.html HTTP/1.1\r\nHost: a\r\n\r\n", 0, nullptr},
        {"pattern only in a request", OTHER, 80, TH_ACK | TH_PSH, "xGET /ads/x.html", 0, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        cut6_forget();
        std::string before = log_text();
        from_client(k.server, 40002, k.dport, k.flags, 1000, 5000, k.data);
        EXPECT_EQ(sent().size(), k.forged);
        std::string added = log_text().substr(before.size());
        if (k.line)
            EXPECT_NE(added.find(k.line), std::string::npos) << added;
        else
            EXPECT_EQ(added.find("blocked"), std::string::npos) << added;
    }

    // A local port blocked for inbound traffic only: the client's own segments
    // pass, the server's answer to it is cut.
    BlockedPort* in = tv_newport(40010, 1, community_local());
    ASSERT_NE(in, nullptr);
    in->flags |= BP_LOCAL | BP_INBOUND;
    from_client(OTHER, 40010, 2324, TH_SYN, 1000, 0);
    EXPECT_TRUE(sent().empty());
    from_server(OTHER, 2324, 40010, TH_SYN | TH_ACK, 7000, 1001);
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_EQ(count(log_text(), "port 40010 blocked; connection 2001:db8:1::20<->2001:db8:99::22, ports "
                                "40010<->2324 was cut.\n"),
              1u);

    // Cutting only this computer's own connections: the client here is another.
    params.config_flags |= CF_CUT_OWN_ONLY;
    from_client(SITE, 40004, 23, TH_SYN, 1000, 0);
    EXPECT_TRUE(sent().empty());
    params.config_flags &= ~CF_CUT_OWN_ONLY;

    // The name allowed for a while, whitelisted, deleted: its address passes.
    struct Step {
        const char* what;
        int minutes;
        size_t forged;
    } steps[] = {{"allowed 10 minutes", 10, 0}, {"whitelisted", -1, 0}, {"blocked again", 0, 2}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        tv_setaccess(name, st.minutes);
        from_client(SITE, 40003, 23, TH_SYN, 1000, 0);
        EXPECT_EQ(sent().size(), st.forged);
    }
    tv_delname(name);
    from_client(SITE, 40005, 23, TH_SYN, 1000, 0);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Cut6, LogLinesFromManyConnectionsAreCappedAndCounted)
{
    uint64_t before = cut6_unlogged.load();
    for (int i = 0; i < 70; i++)
        from_client(SITE, (uint16_t)(41000 + i), 23, TH_SYN, 1000, 0);
    EXPECT_EQ(sent().size(), 140u);  // every connection is cut
    EXPECT_EQ(count(log_text(), "IP address 2001:db8:99::21 blocked;"), 60u);
    EXPECT_EQ(cut6_unlogged.load() - before, 10u);
}
}  // namespace

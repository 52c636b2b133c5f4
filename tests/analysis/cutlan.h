// The made-up LAN with block lists and a transmit routine that keeps every
// frame the agent sends, and a reader of forged TCP segments that checks
// both checksums on its own.
#pragma once
#include "analysis/arp.h"
#include "analysis/decode.h"
#include "analysis/tcpcut.h"
#include "config/params.h"
#include "policy/blocklist.h"
#include "policy/community.h"
#include "runtime/agentinfo.h"
#include "lan.h"

namespace cuttest {

inline std::vector<Bytes8>& wire()
{
    static std::vector<Bytes8> w;
    return w;
}

inline int keep_frame(pktbuf* p)
{
    wire().emplace_back(p->data, p->data + p->datalen);
    pk_free(p);
    return 0;
}

inline uint32_t get16(const uint8_t* p) { return (uint32_t)p[0] << 8 | p[1]; }
inline uint32_t get32(const uint8_t* p) { return get16(p) << 16 | get16(p + 2); }

// One's-complement sum of 16-bit big-endian words, written out here rather
// than taken from the agent.
inline uint32_t ones_sum(const uint8_t* p, size_t n, uint32_t sum = 0)
{
    for (size_t i = 0; i + 1 < n; i += 2)
        sum += get16(p + i);
    if (n & 1)
        sum += (uint32_t)p[n - 1] << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return sum;
}

// A forged Ethernet/IPv4/TCP frame taken apart.
struct Seg {
    bool ok = false;
    Mac dst{}, src{};
    uint32_t ethertype = 0;
    uint32_t ipsrc = 0, ipdst = 0;  // network order
    uint32_t totlen = 0, ident = 0, frag = 0, ttl = 0, proto = 0, tos = 0, verhl = 0;
    bool ipsum_ok = false, tcpsum_ok = false;
    uint32_t sport = 0, dport = 0, seq = 0, ack = 0, doff = 0, flags = 0, window = 0, urgent = 0;
    Bytes8 payload;
};

inline Seg parse_seg(const Bytes8& f)
{
    Seg s;
    if (f.size() < 54)
        return s;
    s.dst = mac_at(f.data());
    s.src = mac_at(f.data() + 6);
    s.ethertype = get16(f.data() + 12);
    const uint8_t* ip = f.data() + 14;
    s.verhl = ip[0];
    s.tos = ip[1];
    s.totlen = get16(ip + 2);
    s.ident = get16(ip + 4);
    s.frag = get16(ip + 6);
    s.ttl = ip[8];
    s.proto = ip[9];
    memcpy(&s.ipsrc, ip + 12, 4);
    memcpy(&s.ipdst, ip + 16, 4);
    s.ipsum_ok = ones_sum(ip, 20) == 0xFFFF;
    if (s.totlen < 40 || 14 + s.totlen != f.size())
        return s;
    const uint8_t* t = ip + 20;
    size_t tl = s.totlen - 20;
    uint8_t pseudo[12];
    memcpy(pseudo, ip + 12, 8);
    pseudo[8] = 0;
    pseudo[9] = 6;
    pseudo[10] = (uint8_t)(tl >> 8);
    pseudo[11] = (uint8_t)tl;
    s.tcpsum_ok = ones_sum(t, tl, ones_sum(pseudo, 12)) == 0xFFFF;
    s.sport = get16(t);
    s.dport = get16(t + 2);
    s.seq = get32(t + 4);
    s.ack = get32(t + 8);
    s.doff = t[12];
    s.flags = t[13];
    s.window = get16(t + 14);
    s.urgent = get16(t + 18);
    s.payload.assign(t + 20, t + tl);
    s.ok = true;
    return s;
}

// What a forged segment must hold; the headers' constant parts are checked
// by expect_seg itself.
struct Want {
    Mac dst;
    const char* from;
    const char* to;
    uint16_t sport, dport;
    uint32_t seq, ack;
    uint8_t flags;
    size_t datalen;
};

inline void expect_seg(const Bytes8& frame, const Want& w, const char* what)
{
    SCOPED_TRACE(what);
    Seg s = parse_seg(frame);
    ASSERT_TRUE(s.ok) << "frame of " << frame.size() << " bytes";
    EXPECT_EQ(s.dst, w.dst);
    EXPECT_EQ(s.src, OWN);
    EXPECT_EQ(s.ethertype, 0x0800u);
    EXPECT_EQ(s.verhl, 0x45u);
    EXPECT_EQ(s.tos, 0u);
    EXPECT_EQ(s.totlen, 40 + w.datalen);
    EXPECT_EQ(s.frag, 0u);
    EXPECT_EQ(s.ttl, 64u);
    EXPECT_EQ(s.proto, 6u);
    EXPECT_EQ(s.ipsrc, ip4(w.from));
    EXPECT_EQ(s.ipdst, ip4(w.to));
    EXPECT_TRUE(s.ipsum_ok);
    EXPECT_TRUE(s.tcpsum_ok);
    EXPECT_EQ(s.sport, w.sport);
    EXPECT_EQ(s.dport, w.dport);
    EXPECT_EQ(s.seq, w.seq);
    EXPECT_EQ(s.ack, w.ack);
    EXPECT_EQ(s.doff, 0x50u);
    EXPECT_EQ(s.flags, w.flags);
    EXPECT_EQ(s.window, (w.flags & TH_RST) ? 0u : 4444u);
    EXPECT_EQ(s.urgent, 0u);
}

// An ARP reply that teaches the agent's table where addr is.
inline Bytes8 arp_reply(const Mac& sha, const char* spa)
{
    Bytes8 m = {0, 1, 8, 0, 6, 4, 0, 2};
    m.insert(m.end(), sha.b, sha.b + 6);
    putip(m, ip4(spa));
    m.insert(m.end(), OWN.b, OWN.b + 6);
    putip(m, ip4("192.168.1.5"));
    return eth(OWN, sha, 0x0806, m);
}

struct CutLan : DecoderLan {
    uint32_t saved_flags = 0;
    unsigned saved_port = 0;

    void SetUp() override
    {
        DecoderLan::SetUp();
        saved_flags = params.config_flags;
        saved_port = web_port;
        params.config_flags &= ~(CF_CUT_OWN_ONLY | CF_CONTENT_SCAN);
        web_port = 8089;
        blocklists_clear();
        community_reset();
        arp_flush();
        nets[0].send = keep_frame;
        wire().clear();
    }

    void TearDown() override
    {
        params.config_flags = saved_flags;
        web_port = saved_port;
        blocklists_clear();
        community_reset();
        arp_flush();
        nets[0].send = nullptr;
        wire().clear();
        DecoderLan::TearDown();
    }

    // The TCP segments on the wire since the last call (ARP requests left out).
    std::vector<Bytes8> segments()
    {
        std::vector<Bytes8> out;
        for (Bytes8& f : wire())
            if (f.size() >= 14 && get16(f.data() + 12) == 0x0800)
                out.push_back(f);
        wire().clear();
        return out;
    }

    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }
};

}  // namespace cuttest

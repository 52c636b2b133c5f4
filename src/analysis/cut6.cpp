// IPv6 TCP cutting without a connection record: the segment itself gives
// both ends, their ports and sequence numbers, and the MAC addresses the
// forged answers go to.
#include "analysis/cut6.h"

#include "alerts/alerts.h"
#include "alerts/attention.h"
#include "analysis/decode.h"
#include "analysis/forge.h"
#include "analysis/tcpcut.h"
#include "config/params.h"
#include "netdb/conns.h"
#include "netdb/kinds.h"
#include "netif/capture.h"
#include "netif/cksum.h"
#include "netif/nets.h"
#include "netif/wire.h"
#include "policy/block6.h"
#include "policy/blocklist.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"
#include "runtime/lock.h"
#include "runtime/pkbuf.h"
#include "runtime/trace.h"

#include <cstdio>
#include <cstring>

std::atomic<uint64_t> cut6_unlogged;
std::atomic<uint64_t> cut6_send_failed;

namespace {
constexpr uint32_t FRAME_OFF = 2;  // keeps the IPv6 header 4-byte aligned
constexpr uint16_t FORGE_WINDOW = 4444;
constexpr uint8_t FORGE_HOPLIMIT = 64;
constexpr int LOGGED_SLOTS = 64;      // connections remembered per interface
constexpr uint32_t LINES_PER_MINUTE = 60;  // per interface, past which cuts are only counted


// A connection whose cut was logged: its later segments are cut again
// (each is judged alone) but not logged again.
struct Logged {
    uint8_t client[16], server[16];
    uint16_t cport, sport;
    uint32_t tick;
    bool used;
};
// Each interface's capture thread is the only writer of its row.
struct LogMemory {
    Logged slots[LOGGED_SLOTS];
    uint32_t minute_start;
    uint32_t lines;
};
LogMemory g_logged[MAXNETS];

// The two ends of the connection a segment belongs to.
struct Ends {
    const uint8_t *client, *server;          // addresses
    const uint8_t *client_mac, *server_mac;  // where frames to each go
    uint16_t cport, sport;
    bool from_client;
};

Ends ends_of(const uint8_t* frame, const Datagram* d)
{
    // The opener sends the bare SYN and its server the SYN+ACK; later the
    // server is the end on the lower port, as services are.
    bool syn = d->tcpflags & TH_SYN, ack = d->tcpflags & TH_ACK;
    bool from_client = syn ? !ack : d->sport >= d->dport;
    const uint8_t* dstmac = frame;
    const uint8_t* srcmac = frame + MAC_LEN;
    Ends e;
    e.from_client = from_client;
    e.client = from_client ? d->ip6.src : d->ip6.dst;
    e.server = from_client ? d->ip6.dst : d->ip6.src;
    e.client_mac = from_client ? srcmac : dstmac;
    e.server_mac = from_client ? dstmac : srcmac;
    e.cport = from_client ? d->sport : d->dport;
    e.sport = from_client ? d->dport : d->sport;
    return e;
}

// True when the cut of this connection is to be logged now.
bool log_due(int iface, const Ends& e)
{
    LogMemory& m = g_logged[iface];
    uint32_t now = ticks.load(std::memory_order_relaxed);
    unsigned h = (unsigned)(e.cport ^ (e.sport << 3) ^ e.client[15] ^ (e.server[15] << 5) ^ e.client[14]);
    Logged& s = m.slots[h % LOGGED_SLOTS];
    if (s.used && now - s.tick < TICKS_PER_MINUTE && s.cport == e.cport && s.sport == e.sport &&
        memcmp(s.client, e.client, 16) == 0 && memcmp(s.server, e.server, 16) == 0)
        return false;
    memcpy(s.client, e.client, 16);
    memcpy(s.server, e.server, 16);
    s.cport = e.cport;
    s.sport = e.sport;
    s.tick = now;
    s.used = true;
    if (now - m.minute_start >= TICKS_PER_MINUTE) {
        m.minute_start = now;
        m.lines = 0;
    }
    if (m.lines >= LINES_PER_MINUTE) {
        cut6_unlogged.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    m.lines++;
    return true;
}

// Sends one forged segment to the end at tomac; true when it left.
bool send6(int iface, const uint8_t* tomac, const Seg6& s, const char* data, uint32_t len)
{
    NetIface* ni = &nets[iface];
    if (!ni->send || !ni->mac) {
        trap();
        return false;
    }
    pktbuf* p = pk_alloc(FRAME_OFF + TCP6_FRAME_MIN + len);
    if (!p) {
        cut6_send_failed.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    uint8_t* frame = p->buffer + FRAME_OFF;
    p->data = frame;
    p->datalen = tcp6_build(frame, tomac, ni->mac, s, data, len);
    p->iface = ni;
    bool ok = ni->send(p) == 0;  // the send frees the buffer
    if (!ok)
        cut6_send_failed.fetch_add(1, std::memory_order_relaxed);
    tray_attention(10, 2);
    return ok;
}

// The sequence number that follows the segment's data (and its SYN or FIN).
uint32_t next_seq(const Datagram* d)
{
    return d->seq + d->data.len + ((d->tcpflags & TH_SYN) ? 1 : 0) + ((d->tcpflags & TH_FIN) ? 1 : 0);
}

// A reset to the segment's receiver in its sender's name.
bool reset_receiver(int iface, const uint8_t* frame, const Datagram* d)
{
    Seg6 s{d->ip6.src, d->ip6.dst, d->sport, d->dport, next_seq(d), 0, TH_RST};
    return send6(iface, frame, s, nullptr, 0);
}

// A reset to the segment's sender in its receiver's name: at the sequence
// number the sender acknowledged, or answering a bare SYN (RFC 9293 3.10.7.1).
bool reset_sender(int iface, const uint8_t* frame, const Datagram* d)
{
    Seg6 s{d->ip6.dst, d->ip6.src, d->dport, d->sport, d->ack, 0, TH_RST};
    if (!(d->tcpflags & TH_ACK)) {
        s.seq = 0;
        s.ack = next_seq(d);
        s.flags = TH_RST | TH_ACK;
    }
    return send6(iface, frame + MAC_LEN, s, nullptr, 0);
}

// The redirect to the blocked page, to the client in the server's name, at
// the place in the server's stream that the segment names.
bool page_to_client(int iface, const Datagram* d, const Ends& e, const Conn* c)
{
    char page[BLOCKPAGE_LEN];
    blockpage_text(iface, c ? c->id : 0, false, page);
    Seg6 s{e.server, e.client, e.sport, e.cport, 0, 0, TH_FIN | TH_PSH | TH_ACK};
    if (e.from_client) {
        s.seq = d->ack;
        s.ack = next_seq(d);
    } else {  // the SYN+ACK
        s.seq = d->seq + 1;
        s.ack = d->ack;
    }
    return send6(iface, e.client_mac, s, page, BLOCKPAGE_LEN);
}

// What blocks a segment's connection, found under one hold of the index lock.
struct Verdict6 {
    CutList list;
    bool blocked;
    const uint8_t* addr;  // the blocked address
    uint16_t port;
    char why[PATTERN_TEXT_LEN];  // reason name, or the pattern
};

bool port_blocks(BlockedPort* bp, uint32_t side, bool sender_is_client)
{
    if (!bp || !(bp->flags & side) || tv_blockstate(&bp->bi) > 0)
        return false;
    if (side == BP_LOCAL && (bp->flags & BP_INBOUND) && sender_is_client)
        return false;
    bp->bi.hits++;
    bp->bi.lasthit = ticks.load();
    return true;
}

// The record names what cut it, for the blocked page and the recent-blocking
// list; stored under the index lock, which a deleted entry's clearing takes.
void mark(Conn* c, int32_t kind, BlockEntry* entry)
{
    if (!c || c->blockkind)
        return;
    c->blockkind = kind;
    c->blockentry.store(entry);
}

Verdict6 judge(const Datagram* d, const Ends& e, Conn* c)
{
    Verdict6 v{};
    LockHold h(lk_blockindex);
    if (BlockedPort* bp = tv_findport(e.sport, (int)BP_TCP); port_blocks(bp, BP_REMOTE, e.from_client)) {
        v = {CUT_PORT, true, nullptr, e.sport, ""};
        mark(c, 2, bp);
        return v;
    }
    if (BlockedPort* bp = tv_findport(e.cport, (int)BP_TCP); port_blocks(bp, BP_LOCAL, e.from_client)) {
        v = {CUT_PORT, true, nullptr, e.cport, ""};
        mark(c, 2, bp);
        return v;
    }
    const uint8_t* addr = e.server;
    BlockedName* n = block6_find(addr);
    if (!n) {
        addr = e.client;
        n = block6_find(addr);
    }
    if (n) {
        // Allowed for now, or a reason switched off: the address is let
        // through whole, as over IPv4.
        const Reason* r = n->bi.reason;
        if (tv_blockstate(&n->bi) > 0 || !r || (reason_mask & (uint32_t)r->id) == 0)
            return v;
        n->bi.hits++;
        n->bi.lasthit = ticks.load();
        v = {CUT_ADDRESS, true, addr, 0, ""};
        snprintf(v.why, sizeof v.why, "%s", r->name);
        mark(c, 1, n);
        return v;
    }
    HttpRequest req;
    if (e.sport == 80 && e.from_client && http_request(d->data.p, (int)d->data.len, &req)) {
        const char* target = reinterpret_cast<const char*>(d->data.p) + req.target;
        UrlPattern* up = tv_matchurl(target, d->data.len - req.target, (size_t)(req.head_end - req.target));
        if (up) {
            up->bi.hits++;
            up->bi.lasthit = ticks.load();
            v = {CUT_URL, true, nullptr, 0, ""};
            snprintf(v.why, sizeof v.why, "%s", up->text);
            mark(c, 4, up);
        }
    }
    return v;
}

void log_cut(int iface, const Verdict6& v, const Ends& e, bool cut)
{
    if (!log_due(iface, e))
        return;
    (cut ? cuts_done : cuts_failed)[v.list].fetch_add(1, std::memory_order_relaxed);
    Ip6Text c = ip6_text(e.client), s = ip6_text(e.server);
    const char* how = cut ? "was cut" : "could not be cut";
    switch (v.list) {
    case CUT_PORT:
        tv_log(LOG_BLOCKLOG, "port %u blocked; connection %s<->%s, ports %u<->%u %s.\n", v.port, c.s, s.s, e.cport,
               e.sport, how);
        break;
    case CUT_ADDRESS:
        tv_log(LOG_BLOCKLOG, "IP address %s blocked; connection %s<->%s, ports %u<->%u (%s).\n", ip6_text(v.addr).s,
               c.s, s.s, e.cport, e.sport, v.why);
        break;
    default:
        tv_log(LOG_BLOCKLOG, "URL matching \"%s\" blocked, connection between %s<->%s, ports %u<->%u %s.\n", v.why,
               c.s, s.s, e.cport, e.sport, how);
        break;
    }
}
}  // namespace

uint32_t tcp6_build(uint8_t* frame, const uint8_t dstmac[6], const uint8_t srcmac[6], const Seg6& s,
                    const char* data, uint32_t len)
{
    uint32_t tcplen = TCP_MIN_HLEN + len;
    memset(frame, 0, TCP6_FRAME_MIN);
    memcpy(frame, dstmac, MAC_LEN);
    memcpy(frame + MAC_LEN, srcmac, MAC_LEN);
    put16(frame + ETH_TYPE_OFF, ETHERTYPE_IPV6);
    uint8_t* ip = frame + ETH_HLEN;
    ip[0] = 0x60;
    put16(ip + IP6_PLEN_OFF, tcplen);
    ip[IP6_NXT_OFF] = IPPROTO_TCP_;
    ip[IP6_HLIM_OFF] = FORGE_HOPLIMIT;
    memcpy(ip + IP6_SRC_OFF, s.from, IP6_ADDR_LEN);
    memcpy(ip + IP6_DST_OFF, s.to, IP6_ADDR_LEN);
    uint8_t* tcp = ip + IP6_HLEN;
    put16(tcp + TCP_SPORT_OFF, s.fport);
    put16(tcp + TCP_DPORT_OFF, s.tport);
    put32(tcp + TCP_SEQ_OFF, s.seq);
    put32(tcp + TCP_ACK_OFF, s.ack);
    tcp[TCP_DOFF_OFF] = (TCP_MIN_HLEN / 4) << 4;
    tcp[TCP_FLAGS_OFF] = s.flags;
    put16(tcp + TCP_WINDOW_OFF, (s.flags & TH_RST) ? 0 : FORGE_WINDOW);
    if (len > 0)
        memcpy(tcp + TCP_MIN_HLEN, data, len);
    // Pseudo-header: both addresses, the upper-layer length in 32 bits, three
    // zero bytes and the next header.
    uint8_t pseudo[40] = {};
    memcpy(pseudo, s.from, 16);
    memcpy(pseudo + 16, s.to, 16);
    put32(pseudo + 32, tcplen);
    pseudo[39] = IPPROTO_TCP_;
    uint16_t sum = inet_sum(tcp, tcplen, inet_sum(pseudo, sizeof pseudo));
    put16(tcp + TCP_SUM_OFF, (uint16_t)~sum);
    return ETH_HLEN + IP6_HLEN + tcplen;
}

void cut6_tcp(int iface, const uint8_t* frame, const Datagram* d, Conn* c)
{
    if (iface < 0 || iface >= MAXNETS || !frame || !d || !d->v6 || !d->l4ok || d->ip6.proto != IPPROTO_TCP_)
        return;
    // Resets are never answered: the agent's own would echo without end.
    if (d->tcpflags & TH_RST)
        return;
    Ends e = ends_of(frame, d);
    if ((params.config_flags & CF_CUT_OWN_ONLY) && memcmp(e.client_mac, nets[iface].mac, MAC_LEN) != 0)
        return;
    // Killed from the connection pages: the frames' MACs are known only
    // here, so both ends are reset on the connection's next segment.
    if (c && (c->flags.load(std::memory_order_relaxed) & (CN_RESET_LOCAL | CN_RESET_REMOTE))) {
        bool a = reset_receiver(iface, frame, d);
        if (reset_sender(iface, frame, d) || a)
            c->state.store(TCPS_KILLED);
        return;
    }
    Verdict6 v = judge(d, e, c);
    if (!v.blocked)
        return;

    bool cut = false;
    bool syn = d->tcpflags & TH_SYN;
    if (v.list == CUT_URL || (v.list == CUT_ADDRESS && e.sport == 80)) {
        // A web connection: the client gets the redirect (as soon as the
        // server's SYN+ACK shows where its stream starts) and the server a
        // reset once the handshake is over; the page goes first, so that
        // the reset server's own reset cannot overtake it.
        if (e.from_client && d->data.len > 0) {
            cut = page_to_client(iface, d, e, c);
            cut = reset_receiver(iface, frame, d) || cut;
        } else if (!e.from_client && syn) {
            cut = page_to_client(iface, d, e, c);
        } else if (e.from_client && !syn) {
            cut = reset_receiver(iface, frame, d);
        } else if (!e.from_client) {
            cut = reset_sender(iface, frame, d);
        } else {
            return;  // the bare SYN: the handshake goes on to carry the page
        }
    } else {
        cut = reset_receiver(iface, frame, d);
        cut = reset_sender(iface, frame, d) || cut;
    }
    log_cut(iface, v, e, cut);
}

void cut6_forget() { memset(g_logged, 0, sizeof g_logged); }

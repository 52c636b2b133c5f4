// Connection tracking: the connection of each datagram, its TCP state, round
// trip samples, and the scan, forgery and naming rules that ride on it.
#include "analysis/anomaly.h"
#include "analysis/decode.h"
#include "analysis/netbios.h"
#include "analysis/router.h"
#include "analysis/synwatch.h"
#include "analysis/track.h"
#include "config/params.h"
#include "netdb/conns.h"
#include "netdb/hostlimit.h"
#include "netdb/hosts.h"
#include "netdb/kinds.h"
#include "netdb/lanstate.h"
#include "netdb/names.h"
#include "netif/addr.h"
#include "netif/nets.h"
#include "netif/wire.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"
#include "runtime/timeutil.h"
#include "runtime/trace.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr uint32_t RTT_SAMPLE_MAX = 60u * 1000000u;  // µs
constexpr uint8_t TCP_STATE_FLAGS = TH_FIN | TH_SYN | TH_RST | TH_ACK;

bool bare_syn(const Datagram* d) { return (d->tcpflags & (TH_SYN | TH_ACK | TH_RST)) == TH_SYN; }

// Whether a datagram from a remote address shows a real computer there: any
// but a connection opening or a reset (a stranger answering a spoofed SYN's
// reply).
bool confirms(const Datagram* d, int kind)
{
    return kind != KIND_TCP || !(bare_syn(d) || (d->tcpflags & TH_RST));
}

void set_flag(std::atomic<uint32_t>& f, uint32_t bit)
{
    if (!(f.load(std::memory_order_relaxed) & bit))
        f.fetch_or(bit);
}

void set_image(IpHost* ih, const char* img)
{
    snprintf(ih->image, sizeof ih->image, "%s", img);
}

// One step of 1 toward the target, the way the estimates move.
uint32_t step_toward(uint32_t v, uint32_t target)
{
    if (v < target)
        return v + 1;
    if (v > target)
        return v - 1;
    return v;
}

// A segment's time, seconds and microseconds: its frame's capture stamp,
// which saves a clock reading per segment, else the fine clock (a frame the
// agent did not capture).
void seg_time(const Datagram* d, uint32_t t[2])
{
    if (d->usec > 0) {
        t[0] = (uint32_t)(d->usec / 1000000);
        t[1] = (uint32_t)(d->usec % 1000000);
        return;
    }
    fine_clock(&t[0], &t[1]);
}

// From start to the segment d, in µs; below 0 when the wall clock was set back between.
int64_t usecs_since(const uint32_t start[2], const Datagram* d)
{
    uint32_t now[2];
    seg_time(d, now);
    return ((int64_t)now[0] - start[0]) * 1000000 + ((int64_t)now[1] - start[1]);
}

const char* host_name(MacHost* h) { return h && h->name[0] ? h->name : "(no name)"; }

MacText mac_trace_text(MacHost* h)
{
    MacText t = {"(none)"};
    return h ? mac_text(h->mac, MacForm::SpacedHalves) : t;
}

// The local end's IP host taken on for a frame it sent, with the owner put
// right when another MAC host held it.
IpHost* local_iphost_for(Conn* c, uint32_t src, const uint8_t* lmac)
{
    IpHost* li = tv_ipupdate(src, c, lmac);
    c->local.iphost.store(li);
    if (!li)
        return nullptr;
    MacHost* lm = c->local.machost.load();
    MacHost* owner = li->owner.load();
    if (owner == lm)
        return li;
    // Two computers on one address send this on every frame: counted, and the
    // lines written at most once a minute.
    static TraceRate rate;
    rx_anomaly(RXA_OWNER_MISMATCH);
    bool say = trace_rate_allows(&rate);
    MacText lt = mac_trace_text(lm), ot = mac_trace_text(owner);
    IpText a = ip_text(li->addr);
    if (say) {
        trace_printf("tv_cnupdate: tv_ipupdate mismatch\n");
        trace_printf("   pkt local mac %s (%s), IP %s \n", lt.s, host_name(lm), ip_text(src).s);
        trace_printf("   IP mac %s (%s), IP %s \n", ot.s, host_name(owner), a.s);
    }
    IpHost* oi = owner ? owner->iphost.load() : nullptr;
    if (lm && (!oi || oi->addr != li->addr)) {
        if (say)
            trace_printf("reassigning iphost %s to MAC %s\n", a.s, lt.s);
        li->owner.store(lm);
    }
    return li;
}

// A NetBIOS name for the sending end, whose address is local.
void netbios_name(int iface, Bytes enc, ConnEnd* end)
{
    MacHost* em = end->machost.load();
    MacHost* h = em ? machost_find(em->mac, iface) : nullptr;
    if (!h) {
        // An end first seen as a destination keeps no MAC host in its record.
        rx_anomaly(RXA_END_NO_MACHOST);
        return;
    }
    IpHost* ih = end->iphost.load();
    if (!ih) {
        trap();
        return;
    }
    IpHost* own = h->iphost.load();
    if (ih != own) {
        set_flag(h->flags, MH_NBNAME_OTHER);
        ih = own;
        if (!ih) {
            rx_anomaly(RXA_HOST_NO_IPHOST);
            return;
        }
    }
    MacHost* owner = ih->owner.load();
    if (owner && machost_namesrc(owner) > NAMESRC_NETBIOS)
        return;

    unsigned old_sum = 0;
    for (const char* s = h->name; (unsigned char)*s >= 32; s++)
        old_sum += (unsigned char)*s;
    char name[NB_NAME_MAX + 1];
    if (nb_decode(enc, name, sizeof name) < 0)
        return;
    size_t n = name_set(h->name, name, strlen(name));
    unsigned new_sum = 0;
    for (size_t i = 0; i < n; i++)
        new_sum += (unsigned char)h->name[i];
    if (new_sum == old_sum)
        return;
    trace_printf("Netbios (re)named  %s as %s\n", mac_text(h->mac, MacForm::Halves).s, h->name);
    if (h->name[0] == '*')
        rx_anomaly(RXA_NETBIOS_WILDCARD);
    machost_set_namesrc(h, NAMESRC_NETBIOS);
    lanstate[iface].flags.fetch_or(LS_CHANGED);
}

void track_udp(Conn* c, const Datagram* d, int iface, ConnEnd* snd)
{
    set_flag(c->flags, c->local.port >= c->remote.port ? CN_OUTBOUND : CN_INBOUND);
    if (is_local(iface, d->ip.src)) {
        uint16_t lp = c->local.port;
        if (lp == 137 || lp == 138) {
            if (MacHost* sm = snd->machost.load())
                set_flag(sm->flags, MH_WINDOWS);
            Bytes enc;
            if (nb_sender_name(lp, d->data, &enc))
                netbios_name(iface, enc, snd);
        }
        return;
    }
    IpHost* ri = c->remote.iphost.load();
    if (!ri)
        return;
    uint16_t lp = c->local.port;
    const char* img = nullptr;
    uint16_t w;
    if (lp == 111 || lp == 445)
        img = "mspopmsg.gif";
    else if (lp >= 135 && lp <= 138 && by_be16(d->data, 2, &w) && ((w >> 12) & 7) == 0)
        img = "msworm.gif";
    if (img && !ri->image[0])
        set_image(ri, img);
}

void forgery_check(Conn* c, const Datagram* d, int iface)
{
    if (c->v6 || c->rttseq == 0 || c->state.load() == TCPS_KILLED || d->ack < c->rttseq || is_local(iface, d->ip.src))
        return;
    int64_t since = usecs_since(c->rttstart, d);
    if (since < 0 || since >= c->rtt / 2)
        return;
    set_flag(c->flags, CN_FORGERY);
    if (IpHost* ri = c->remote.iphost.load())
        tv_alert_forgery(&ri->forgery_backoff, true, c->remote.addr, c->remote.port, c->local.addr, c->local.port);
}

// An acknowledgement: a round-trip sample, and the state moves on unless it
// came with the SYN (a SYN+ACK leaves the connection in syn-recd).
void track_ack(Conn* c, const Datagram* d, int way, bool with_syn)
{
    if (way == 1 && c->rttseq != 0 && d->ack >= c->rttseq) {
        // Capture stamps follow the wall clock: a sample across a step of it is no round trip.
        int64_t sample = usecs_since(c->rttstart, d);
        if (sample >= 0 && sample <= RTT_SAMPLE_MAX)
            c->rtt = c->rtt == 0 ? (uint32_t)sample : step_toward(c->rtt, (uint32_t)sample);
        c->rttseq = 0;
    } else if (way == 0 && c->rttseq == 0) {
        c->rttseq = d->seq;
        seg_time(d, c->rttstart);
    }
    if (with_syn)
        return;
    int st = c->state.load();
    if (st < TCPS_ESTABLISHED) {
        c->state.store(TCPS_ESTABLISHED);
        // The opening was answered: no longer half-open toward its target.
        uint32_t f = c->flags.load(std::memory_order_relaxed);
        if (st >= TCPS_SYN_SENT && (f & (CN_INBOUND | CN_OUTBOUND)) && !c->v6)
            syn_done(c->iface, f & CN_INBOUND ? c->local.addr : c->remote.addr,
                     f & CN_INBOUND ? c->local.port : c->remote.port);
    } else if (st >= TCPS_LAST_ACK)
        c->state.store(TCPS_CLOSED);
}

void track_tcp(Conn* c, const Datagram* d, int iface, int way, ConnEnd* snd)
{
    snd->nextseq = d->seq + d->data.len + ((d->tcpflags & TH_SYN) ? 1 : 0);
    IpHost* ri = c->remote.iphost.load();
    uint16_t rp = c->remote.port;
    int st = c->state.load();
    switch (d->tcpflags & TCP_STATE_FLAGS) {
    case TH_FIN:
    case TH_FIN | TH_ACK:
        if (way == 1)
            c->rfins++;
        else
            c->lfins++;
        if (st <= TCPS_ESTABLISHED)
            c->state.store(TCPS_CLOSE_WAIT);
        else if (st == TCPS_CLOSE_WAIT)
            c->state.store(TCPS_CLOSING);
        else if (st == TCPS_CLOSING)
            c->state.store(TCPS_LAST_ACK);
        break;
    case TH_SYN:
        set_flag(c->flags, way == 0 ? CN_OUTBOUND : CN_INBOUND);
        if (st < TCPS_SYN_SENT)
            c->state.store(TCPS_SYN_SENT);
        if (ri && ((rp >= 136 && rp <= 139) || rp == 445 || rp == 500))
            set_image(ri, "msworm.gif");
        break;
    case TH_SYN | TH_ACK:
        if (!(c->flags.load() & (CN_OUTBOUND | CN_INBOUND)))
            c->flags.fetch_or(way == 0 ? CN_INBOUND : CN_OUTBOUND);
        if (st < TCPS_SYN_RECD)
            c->state.store(TCPS_SYN_RECD);
        if (ri && rp == 25 && (!ri->image[0] || strcmp(ri->image, "mailbox1.gif") == 0))
            set_image(ri, "mailbox2.gif");
        else if (ri && rp == 110 && !ri->image[0])
            set_image(ri, "mailbox1.gif");
        track_ack(c, d, way, true);
        break;
    case TH_ACK: track_ack(c, d, way, false); break;
    case TH_RST:
    case TH_RST | TH_FIN:
    case TH_RST | TH_ACK | TH_FIN:
        if (way == 1) {
            c->rresets++;
            forgery_check(c, d, iface);
        } else {
            c->lresets++;
        }
        if (c->state.load() != TCPS_KILLED)
            c->state.store(TCPS_RESET);
        break;
    default: break;
    }
}

void track_icmp(Conn* c, const Datagram* d, int way, ConnEnd* snd)
{
    IpHost* si = snd->iphost.load();
    if (si) {
        si->icmpcount.fetch_add(1, std::memory_order_relaxed);
        if (d->icmptype == 8)
            si->echoreqs.fetch_add(1, std::memory_order_relaxed);
    }
    memcpy(snd->lasticmp, d->icmphdr, sizeof snd->lasticmp);
    IpHost* ri = c->remote.iphost.load();
    // A remote host that has pinged other local hosts as well: a sweep. Only
    // the echo requests it sent count; the replies of a host that local
    // computers ping are no sweep.
    if (way == 1 && d->icmptype == 8 && !(c->flags.load() & CN_BOTH_LOCAL) && ri &&
        ri->echoreqs.load() > c->remote.pkts) {
        set_image(ri, "msworm.gif");
        tv_alert_host(&alerts[ALERT_SCAN], &ri->scan_backoff, ri->name, ri->addr);
    }
}

// A SYN+ACK seen before its SYN: between two ends on the network it
// answers the end that opened, the local end of the record its opening
// would have made.
bool answers_opening(const Datagram* d, int kind)
{
    return kind == KIND_TCP && (d->tcpflags & (TH_SYN | TH_ACK | TH_RST)) == (TH_SYN | TH_ACK);
}

// A new record seen after its opening: the other end's stream stands where
// this segment acknowledges it, so that a forged segment toward it is taken.
void stream_from_ack(Conn* c, const Datagram* d, int kind, int way)
{
    if (kind == KIND_TCP && (d->tcpflags & TH_ACK))
        (way == 0 ? c->remote : c->local).nextseq = d->ack;
}

// The ends of a new connection: the one on the interface's network is local.
struct Ends {
    uint32_t laddr, raddr;
    uint16_t lport, rport;
    const uint8_t *lmac, *rmac;
    int way;  // 0: the local end sent the datagram
};

Ends ends_of(const Datagram* d, int kind, int iface)
{
    const Ipv4& ip = d->ip;
    const uint8_t* fdst = d->frame;
    const uint8_t* fsrc = d->frame + MAC_LEN;
    bool src_local = on_lan(iface, ip.src);
    if (src_local && answers_opening(d, kind) && on_lan(iface, ip.dst))
        src_local = false;
    if (src_local)
        return {ip.src, ip.dst, d->sport, d->dport, fsrc, fdst, 0};
    return {ip.dst, ip.src, d->dport, d->sport, fdst, fsrc, 1};
}

// A record for a datagram no connection has yet; *way says who sent it.
Conn* conn_create(const Datagram* d, int kind, int iface, int* way, bool blocked)
{
    const Ipv4& ip = d->ip;
    Ends e = ends_of(d, kind, iface);
    uint32_t laddr = e.laddr, raddr = e.raddr, flags = 0;
    const uint8_t *lmac = e.lmac, *rmac = e.rmac;
    *way = e.way;
    if (on_lan(iface, ip.src) && on_lan(iface, ip.dst))
        flags |= CN_BOTH_LOCAL;
    if (kind == KIND_ICMP)
        flags |= e.way == 0 ? CN_OUTBOUND : CN_INBOUND;
    Conn* c = conn_new(iface, kind, laddr, e.lport, raddr, e.rport, blocked);
    if (!c)
        return nullptr;
    stream_from_ack(c, d, kind, e.way);
    if (flags)
        c->flags.fetch_or(flags);

    MacHost* lm = machost_find(lmac, iface);
    if (!lm) {
        machost_update(lmac, laddr, (uint32_t)kind, iface);
        lm = machost_find(lmac, iface);
    }
    c->local.machost.store(lm);

    if (ip.src != 0 && ip.src == laddr) {
        IpHost* li = tv_ipupdate(ip.src, c, lmac);
        c->local.iphost.store(li);
        if (lm && li && li->owner.load() != lm && ip.src == lm->altaddr && lm->altcount > lm->curcount) {
            rx_anomaly(RXA_SECOND_ADDRESS);
            if (iphost_find(iface, lm->altaddr)) {
                uint32_t cur = lm->iphost.load() ? lm->iphost.load()->addr : 0;
                machost_bind(lm, lm->altaddr);
                lm->altaddr = cur;
                uint32_t n = lm->curcount;
                lm->curcount = lm->altcount;
                lm->altcount = n;
            }
        }
    } else if (ip.src != laddr) {
        // A remote address first seen opening a connection is unconfirmed
        // until it sends anything else: spoofed sources never do.
        IpHost* known = kind == KIND_TCP && bare_syn(d) ? iphost_find(iface, ip.src) : nullptr;
        bool fresh = kind == KIND_TCP && bare_syn(d) &&
                     (!known || (known->conns.load() == 0 && known->pktcount.load() == 0 && !known->owner.load()));
        IpHost* ri = tv_ipupdate(ip.src, c, rmac);
        if (ri && fresh)
            set_flag(ri->flags, IH_UNCONFIRMED);
        c->remote.iphost.store(ri);
    }
    // Keep an IP host already counted for the remote end: replacing it would
    // leave its connection count raised for good.
    if (is_bcast(iface, ip.dst) && !c->remote.iphost.load())
        c->remote.iphost.store(tv_ipupdate(ip.dst, c, rmac));
    c->remote.machost.store(on_lan(iface, raddr) ? machost_find(rmac, iface) : nullptr);
    return c;
}
}  // namespace

void conn_untracked(const Datagram* d, int iface, Conn* out, int* dir)
{
    Ends e = ends_of(d, KIND_TCP, iface);
    *dir = e.way;
    out->kind = KIND_TCP;
    out->iface = iface;
    out->flags.store(CN_UNTRACKED);
    out->created = ticks.load(std::memory_order_relaxed);
    out->lastpkt.store(out->created, std::memory_order_relaxed);
    out->local.addr = e.laddr, out->local.port = e.lport;
    out->remote.addr = e.raddr, out->remote.port = e.rport;
    out->local.machost.store(machost_find(e.lmac, iface));
    out->remote.machost.store(on_lan(iface, e.raddr) ? machost_find(e.rmac, iface) : nullptr);
    // Where each end's stream stands after this segment, as tracking would have it.
    ConnEnd* snd = e.way == 0 ? &out->local : &out->remote;
    snd->pkts = 1;
    snd->nextseq = d->seq + d->data.len + ((d->tcpflags & TH_SYN) ? 1 : 0);
    stream_from_ack(out, d, KIND_TCP, e.way);
}

Conn* tv_cnupdate(const Datagram* d, int kind, int iface, int* dir, bool blocked)
{
    if (kind != KIND_UDP && kind != KIND_TCP && kind != KIND_ICMP) {
        trap();
        return nullptr;
    }
    const Ipv4& ip = d->ip;
    const uint8_t* fdst = d->frame;
    const uint8_t* fsrc = d->frame + MAC_LEN;
    int way = 0;
    Conn* c = conn_lookup(ip.src, ip.dst, d->sport, d->dport, kind, &way);
    if (c) {
        if (way == 1) {
            // The router is seen sending for remote addresses.
            MacHost* rm = d->sender && memcmp(d->sender->mac, fsrc, MAC_LEN) == 0 && d->sender->iface == iface
                              ? d->sender
                              : machost_find(fsrc, iface);
            if (!rm) {
                machost_update(fsrc, c->remote.addr, (uint32_t)kind, iface);
                rm = machost_find(fsrc, iface);
            }
            if (rm && nets[iface].netmask.load(std::memory_order_relaxed) && !on_lan(iface, c->remote.addr))
                set_flag(rm->flags, MH_MULTIADDR);
        }
    } else {
        c = conn_create(d, kind, iface, &way, blocked);
        if (!c)
            return nullptr;
    }
    *dir = way;
    const uint8_t* lmac = way == 0 ? fsrc : fdst;
    const uint8_t* rmac = way == 0 ? fdst : fsrc;

    uint32_t now = ticks.load(std::memory_order_relaxed);
    ConnEnd* snd;
    IpHost* li;
    IpHost* ri;
    if (way == 0) {
        snd = &c->local;
        c->local.pkts++;
        c->local.bytes += ip.totlen;
        li = c->local.iphost.load();
        if (li)
            li->pktcount.fetch_add(1, std::memory_order_relaxed);
        else
            li = local_iphost_for(c, ip.src, lmac);
        ri = c->remote.iphost.load();
    } else {
        snd = &c->remote;
        c->remote.pkts++;
        c->remote.bytes += ip.totlen;
        ri = c->remote.iphost.load();
        if (ri) {
            ri->pktcount.fetch_add(1, std::memory_order_relaxed);
        } else {
            ri = tv_ipupdate(ip.src, c, rmac);
            c->remote.iphost.store(ri);
        }
        li = c->local.iphost.load();
    }
    c->lastpkt.store(now, std::memory_order_relaxed);
    if (li)
        li->lastpkt.store(now, std::memory_order_relaxed);
    if (ri) {
        ri->lastpkt.store(now, std::memory_order_relaxed);
        if (c->remote.port < 1024 && kind != KIND_ICMP)
            set_flag(ri->flags, IH_SERVICE);
    } else if (ip.src == c->remote.addr && ip.src != 0) {
        // Address 0 never gets an IP host; another has one by now unless the
        // datagram names the same address at both ends.
        rx_anomaly(RXA_REMOTE_NO_IPHOST);
        ri = tv_ipupdate(ip.src, c, rmac);
        c->remote.iphost.store(ri);
    }
    if (way == 1) {
        c->hops = c->hops == 0 ? ip.ttl : step_toward(c->hops, ip.ttl);
        if (ri && (ri->flags.load(std::memory_order_relaxed) & IH_UNCONFIRMED) && confirms(d, kind))
            ri->flags.fetch_and(~IH_UNCONFIRMED);
    }

    switch (kind) {
    case KIND_UDP: track_udp(c, d, iface, snd); break;
    case KIND_TCP: track_tcp(c, d, iface, way, snd); break;
    case KIND_ICMP: track_icmp(c, d, way, snd); break;
    }
    return c;
}

namespace {
bool router_mac(const uint8_t* mac, int iface)
{
    MacHost* h = machost_find(mac, iface);
    return h && (h->flags.load(std::memory_order_relaxed) & MH_ROUTER);
}

// IPv6 has no netmask here: an end is remote when its frames come through a
// router (one seen in router advertisements or as the IPv4 router).
Conn* conn_create6(const Datagram* d, int kind, int iface, int* way, bool blocked)
{
    const uint8_t* fdst = d->frame;
    const uint8_t* fsrc = d->frame + MAC_LEN;
    bool src_remote = router_mac(fsrc, iface), dst_remote = router_mac(fdst, iface);
    bool src_local = !src_remote;
    uint32_t flags = 0;
    if (!src_remote && !dst_remote) {
        flags |= CN_BOTH_LOCAL;
        if (answers_opening(d, kind))
            src_local = false;
    }
    *way = src_local ? 0 : 1;
    const uint8_t* laddr = src_local ? d->ip6.src : d->ip6.dst;
    const uint8_t* raddr = src_local ? d->ip6.dst : d->ip6.src;
    uint16_t lport = src_local ? d->sport : d->dport, rport = src_local ? d->dport : d->sport;
    const uint8_t* lmac = src_local ? fsrc : fdst;
    const uint8_t* rmac = src_local ? fdst : fsrc;
    if (kind == KIND_ICMP)
        flags |= *way == 0 ? CN_OUTBOUND : CN_INBOUND;
    Conn* c = conn_new6(iface, kind, laddr, lport, raddr, rport, blocked);
    if (!c)
        return nullptr;
    stream_from_ack(c, d, kind, *way);
    if (flags)
        c->flags.fetch_or(flags);
    c->local.machost.store(machost_find(lmac, iface));
    c->remote.machost.store(flags & CN_BOTH_LOCAL ? machost_find(rmac, iface) : nullptr);
    return c;
}
}  // namespace

Conn* tv_cnupdate6(const Datagram* d, int kind, int iface, int* dir, bool blocked)
{
    if ((kind != KIND_UDP && kind != KIND_TCP && kind != KIND_ICMP) || !d->v6) {
        trap();
        return nullptr;
    }
    int way = 0;
    Conn* c = conn_lookup6(d->ip6.src, d->ip6.dst, d->sport, d->dport, kind, &way);
    if (!c) {
        c = conn_create6(d, kind, iface, &way, blocked);
        if (!c)
            return nullptr;
    }
    *dir = way;
    ConnEnd* snd = way == 0 ? &c->local : &c->remote;
    snd->pkts++;
    snd->bytes += 40u + d->ip6.paylen;
    c->lastpkt.store(ticks.load(std::memory_order_relaxed), std::memory_order_relaxed);
    if (way == 1)
        c->hops = c->hops == 0 ? d->ip6.hoplimit : step_toward(c->hops, d->ip6.hoplimit);
    switch (kind) {
    case KIND_UDP: set_flag(c->flags, c->local.port >= c->remote.port ? CN_OUTBOUND : CN_INBOUND); break;
    case KIND_TCP: track_tcp(c, d, iface, way, snd); break;
    case KIND_ICMP: memcpy(snd->lasticmp, d->icmphdr, sizeof snd->lasticmp); break;
    }
    return c;
}

IpHost* tv_ipupdate(uint32_t addr, Conn* c, const uint8_t mac[6])
{
    if (addr == 0)
        return nullptr;
    int iface = c->iface;
    IpHost* ih = iphost_find(iface, addr);
    if (!ih) {
        ih = iphost_new(iface, addr);
        if (!ih) {
            if (!iphost_table_full())
                trap();  // out of memory; a full table is counted there
            return nullptr;
        }
        MacHost* mh = machost_find(mac, iface);
        if (!mh && c->kind == KIND_UDP) {
            uint16_t rp = c->remote.port;
            uint32_t kind = (rp == 67 || rp == 68) ? KIND_DHCP : (rp >= 137 && rp <= 139) ? KIND_NETBIOS : KIND_UDP;
            mh = machost_new(iface, mac, addr, kind, -1);
            // Only broadcast senders are expected to turn up first here.
            if (mh && mac[0] != 0xFF)
                rx_anomaly(RXA_MAC_UNSEEN);
        }
        if (!mh) {
            if (c->kind == KIND_UDP)
                trap();  // the host could not be made
            else
                rx_anomaly(RXA_MAC_UNSEEN);
            return nullptr;
        }
        if (is_bcast(iface, addr)) {
            set_flag(ih->flags, IH_BCAST);
            name_set(ih->name, "Broadcast", 9);
        } else if (reinterpret_cast<const uint8_t*>(&addr)[0] < 224) {
            // Remote addresses have no owner: the router only carries them.
            if (on_lan(iface, addr)) {
                ih->owner.store(mh);
                if (!mh->iphost.load()) {
                    if (mh->altaddr != nets[iface].ipaddr.load(std::memory_order_relaxed))
                        rx_anomaly(RXA_HOST_NO_IPHOST);
                    mh->iphost.store(ih);
                }
            }
            IpHost* cur = mh->iphost.load();
            if (addr != (cur ? cur->addr : 0) && addr != mh->altaddr)
                setrouter(iface, mh, 75);
        } else {
            set_flag(ih->flags, IH_MCAST);
            name_set(ih->name, "Multicast", 9);
        }
    }
    uint32_t n = ih->conns.fetch_add(1, std::memory_order_relaxed) + 1;
    if ((int64_t)n > params.alarm_conns)
        tv_alert_host(&alerts[ALERT_CONNS], &ih->conns_backoff, ih->name, ih->addr);
    return ih;
}

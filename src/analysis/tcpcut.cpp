// Cutting TCP connections the agent only watches (TCP, RFC 9293): segments
// forged in the name of either end, the redirect to the agent's blocked
// page, and the per-segment check of ports and addresses against the block
// lists.
#include "analysis/tcpcut.h"

#include "alerts/alerts.h"
#include "alerts/attention.h"
#include "alerts/eventlog.h"
#include "alerts/popup.h"
#include "analysis/arp.h"
#include "analysis/decode.h"
#include "analysis/forge.h"
#include "analysis/track.h"
#include "config/params.h"
#include "netdb/conns.h"
#include "netdb/hosts.h"
#include "netdb/kinds.h"
#include "netif/addr.h"
#include "netif/capture.h"
#include "netif/cksum.h"
#include "netif/nets.h"
#include "netif/wire.h"
#include "platform/beep.h"
#include "policy/blocklist.h"
#include "runtime/addrtext.h"
#include "runtime/agentinfo.h"
#include "runtime/clock.h"
#include "runtime/pkbuf.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {
constexpr uint32_t FRAME_OFF = 2;  // keeps the IPv4 header 4-byte aligned
// The buffer of a segment: its data and 58 bytes, the frame starting 2 bytes in.
constexpr uint32_t FORGE_EXTRA = 58;
constexpr uint16_t FORGE_WINDOW = 4444;
constexpr int32_t REMOTE_RESETS_MAX = 4;

// Identification of every datagram the agent makes itself.
std::atomic<uint16_t> g_ipident{0};

const char REDIRECT_TEXT[] =
    "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><head><meta http-equiv=\"Pragma\" "
    "content=\"no-cache\"></head><SCRIPT LANGUAGE=\"JavaScript\">\r\nif(window.opener != null) "
    "window.close(self);\r\n</script><SCRIPT LANGUAGE=\"JavaScript\">\r\nif(window.self == window.top)  "
    "location.href=\"http://%s:%d/blankpage.htm?conn=%llu\";\r\n else \r\n "
    "location.href=\"http://%s:%d/iframebk.htm?conn=%llu\";\r\n</SCRIPT></html>";


// The next hop of a segment to the end at addr: 0 when there is none.
uint32_t next_hop(int iface, const NetIface* ni, uint32_t addr)
{
    if (on_lan(iface, addr))
        return addr;
    return ni->router.load();
}

int forge(Conn* c, const char* data, int len, int toward_local, unsigned tcpflags, bool* sent)
{
    *sent = false;
    if (!c || c->iface < 0 || c->iface >= MAXNETS) {
        trap();
        return TCP_SEND_NOT_TCP;
    }
    // IPv6: the flags the caller sets have cut6 reset both ends on the
    // connection's next segment, whose frame gives the MACs.
    if (c->v6)
        return 0;
    NetIface* ni = &nets[c->iface];
    uint32_t own = ni->ipaddr.load();
    if ((params.config_flags & CF_CUT_OWN_ONLY) && c->local.addr != own)
        return 0;
    if (c->kind != KIND_TCP)
        return TCP_SEND_NOT_TCP;
    if (len < 0 || (len > 0 && !data)) {
        trap();
        return TCP_SEND_NO_BUFFER;
    }
    ConnEnd* from = toward_local ? &c->remote : &c->local;
    ConnEnd* to = toward_local ? &c->local : &c->remote;
    bool rst = (tcpflags & TH_RST) != 0;
    if (rst && !toward_local) {
        int32_t before = c->remote.resetsent;
        if (before < INT32_MAX)
            c->remote.resetsent = before + 1;
        if (before >= REMOTE_RESETS_MAX)
            return 0;
    }

    // How the frame leaves, decided before anything is built so that a
    // segment that cannot go advances no sequence number.
    MacHost* fromhost = from->machost.load();
    MacHost* tohost = to->machost.load();
    const uint8_t* dstmac = nullptr;
    if (fromhost && tohost)
        dstmac = tohost->mac;
    else if (to->addr == own && own != 0)
        dstmac = ni->mac;  // this computer: the send routine hands it to our own stack
    uint32_t hop = 0;
    if (!dstmac) {
        hop = next_hop(c->iface, ni, to->addr);
        if (hop == 0) {
            alert_popup(nullptr, "Unable to send TCP pkt - no router");
            plat_beep();
            return TCP_SEND_NO_ROUTER;
        }
    }

    uint32_t total = (uint32_t)len + FORGE_EXTRA;
    pktbuf* p = (uint32_t)len <= PK_LARGE_LEN ? pk_alloc(total) : nullptr;
    if (!p)
        return TCP_SEND_NO_BUFFER;
    memset(p->buffer, 0, total);
    uint8_t* frame = p->buffer + FRAME_OFF;
    uint8_t* ip = frame + ETH_HLEN;
    uint8_t* tcp = ip + IP_MIN_HLEN;
    if (len > 0)
        memcpy(tcp + TCP_MIN_HLEN, data, (size_t)len);

    put16(tcp + TCP_SPORT_OFF, from->port);
    put16(tcp + TCP_DPORT_OFF, to->port);
    put32(tcp + TCP_SEQ_OFF, from->nextseq);
    from->nextseq += (uint32_t)len;
    put32(tcp + TCP_ACK_OFF, to->nextseq);
    tcp[TCP_DOFF_OFF] = (TCP_MIN_HLEN / 4) << 4;
    tcp[TCP_FLAGS_OFF] = (uint8_t)tcpflags;
    put16(tcp + TCP_WINDOW_OFF, rst ? 0 : FORGE_WINDOW);
    uint8_t pseudo[12];
    memcpy(pseudo, &from->addr, 4);
    memcpy(pseudo + 4, &to->addr, 4);
    pseudo[8] = 0;
    pseudo[9] = IPPROTO_TCP_;
    put16(pseudo + 10, TCP_MIN_HLEN + (uint32_t)len);
    uint16_t sum = inet_sum(tcp, TCP_MIN_HLEN + (size_t)len, inet_sum(pseudo, sizeof pseudo));
    put16(tcp + TCP_SUM_OFF, (uint16_t)~sum);

    memcpy(ip + IP_SRC_OFF, &from->addr, 4);
    memcpy(ip + IP_DST_OFF, &to->addr, 4);
    p->data = tcp;
    ip_header_write(p, g_ipident.fetch_add(1), IPPROTO_TCP_, 0, (uint16_t)(IP_MIN_HLEN + TCP_MIN_HLEN + (uint32_t)len));
    p->data = ip;
    p->datalen = IP_MIN_HLEN + TCP_MIN_HLEN + (uint32_t)len;
    p->iface = ni;

    int rc;
    if (dstmac) {
        if (!ni->send || !ni->mac) {
            trap();
            pk_free(p);
            return RC_FAILED;
        }
        memcpy(frame, dstmac, MAC_LEN);
        memcpy(frame + MAC_LEN, ni->mac, MAC_LEN);
        put16(frame + ETH_TYPE_OFF, ETHERTYPE_IP);
        p->data = frame;
        p->datalen += ETH_HLEN;
        rc = ni->send(p);
    } else {
        rc = arp_send(p, hop);  // 0 also when parked until the hop answers
    }
    *sent = rc == 0;
    tray_attention(10, 2);
    return rc;
}

// Counts the cut; false when its lines are to be left out. A segment cut
// without a record (the table full) is cut again with every segment it
// sends: those write one line a minute, and the rest are only counted.
bool cut_said(const Conn* c, CutList list, const char* reason, bool cut)
{
    if (c->flags.load(std::memory_order_relaxed) & CN_UNTRACKED) {
        static TraceRate rate;
        (cut ? cuts_done : cuts_failed)[list].fetch_add(1, std::memory_order_relaxed);
        if (!trace_rate_allows(&rate))
            return false;
        evlog_cut(c->local.addr, c->local.port, c->remote.addr, c->remote.port, cut_list_names[list], reason, cut);
        return true;
    }
    cut_record(c, list, reason, cut);
    return true;
}

// The cut of a connection for a blocked port: both ends reset, the remote first.
void cut_for_port(Conn* c, uint16_t port)
{
    bool to_remote = false, to_local = false;
    tcp_reset_sent(c, 0, &to_remote);
    tcp_reset_sent(c, 1, &to_local);
    char la[ADDR_TEXT_LEN], ra[ADDR_TEXT_LEN];
    block_addr_text(c->local.addr, la, sizeof la);
    block_addr_text(c->remote.addr, ra, sizeof ra);
    char what[16];
    snprintf(what, sizeof what, "%u", port);
    if (!cut_said(c, CUT_PORT, what, to_remote || to_local))
        return;
    if (to_remote || to_local)
        tv_log(LOG_BLOCKLOG, "port %u blocked; connection %s<->%s, ports %u<->%u was cut.\n", port, la, ra,
               c->local.port, c->remote.port);
    else
        tv_log(LOG_BLOCKLOG, "port %u blocked; connection %s<->%s, ports %u<->%u could not be cut.\n", port, la,
               ra, c->local.port, c->remote.port);
}

void count_hit(BlockInfo* bi)
{
    bi->hits++;
    bi->lasthit = ticks.load();
}

int check_port(Conn* c, BlockedPort* bp, uint16_t port)
{
    c->blockkind = (int32_t)BK_PORT;
    c->blockentry.store(static_cast<BlockEntry*>(bp));
    cut_for_port(c, port);
    count_hit(&bp->bi);
    return 2;
}
}  // namespace

void block_addr_text(uint32_t addr, char* out, size_t n)
{
    if (n == 0)
        return;
    IpHost* h = iphost_find(viewed_iface.load(), addr);
    if (h && h->name[0] != '\0' && h->name[0] != '(') {
        snprintf(out, n, "%.*s", (int)(HOST_NAME_LEN - 1), h->name);
        return;
    }
    snprintf(out, n, "%s", ip_text(addr).s);
}

int tcp_send(Conn* c, const char* data, int len, int toward_local, unsigned tcpflags)
{
    bool sent;
    return forge(c, data, len, toward_local, tcpflags, &sent);
}

int tcp_reset_sent(Conn* c, int toward_local, bool* sent)
{
    int rc = forge(c, nullptr, 0, toward_local, TH_RST, sent);
    if (!c)
        return rc;
    if (toward_local)
        c->flags.fetch_or(CN_RESET_LOCAL);
    else
        c->flags.fetch_or(CN_RESET_REMOTE);
    return rc;
}

int tcp_reset(Conn* c, int toward_local)
{
    bool sent;
    return tcp_reset_sent(c, toward_local, &sent);
}

int tcp_blockpage_sent(Conn* c, int toward_local, bool* sent)
{
    *sent = false;
    if (!c) {
        trap();
        return TCP_SEND_NOT_TCP;
    }
    // The server's reply has begun once it sent more than its SYN+ACK.
    char payload[BLOCKPAGE_LEN];
    blockpage_text(c->iface, c->id, c->remote.pkts > 1, payload);
    return forge(c, payload, BLOCKPAGE_LEN, toward_local, TH_FIN | TH_PSH | TH_ACK, sent);
}

void blockpage_text(int iface, unsigned long long id, bool short_form, char out[BLOCKPAGE_LEN])
{
    char page[BLOCKPAGE_LEN + 1];
    memset(page, 0, sizeof page);
    IpText own = ip_text(iface >= 0 && iface < MAXNETS ? nets[iface].ipaddr.load() : 0);
    snprintf(page, sizeof page, REDIRECT_TEXT, own.s, (int)web_port, id, own.s, (int)web_port, id);
    // The short form, for a browser that has already had the server's
    // status line: the same text from "<head>".
    const char* text = page;
    if (short_form) {
        const char* head = strstr(page, "<head>");
        text = head ? head : page;
    }
    memset(out, 0, BLOCKPAGE_LEN);
    memcpy(out, text, strlen(text));
}

int tcp_blockpage(Conn* c, int toward_local)
{
    bool sent;
    return tcp_blockpage_sent(c, toward_local, &sent);
}

int tcp_judge(const Conn* c, int dir, Verdict* v)
{
    *v = {};
    const ConnEnd* sender = dir == 1 ? &c->remote : &c->local;
    TcpLookup found;
    tv_findtcp(c->remote.port, c->local.port, sender->addr, c->remote.addr, &found);
    v->remote = found.remote;
    v->listed = found.remote_port || found.local_port || found.sender || found.remote;
    BlockedPort* bp = found.remote_port;
    if (bp && (bp->flags & BP_REMOTE)) {
        if (tv_blockstate(&bp->bi) > 0)
            return 0;
        v->port = bp;
        v->portno = c->remote.port;
        return 2;
    }
    bp = found.local_port;
    if (bp && (bp->flags & BP_LOCAL)) {
        if (tv_blockstate(&bp->bi) > 0)
            return 0;
        if ((bp->flags & BP_INBOUND) && is_local(c->iface, sender->addr))
            return 0;
        v->port = bp;
        v->portno = c->local.port;
        return 2;
    }

    BlockedIp* ip = found.sender;
    if (!ip)
        return 0;
    if (ip->port != 0 && ip->port != sender->port)
        return 0;
    if (tv_blockstate(&ip->bi) > 0)
        return 0;
    // The entry's time-out is the remaining life of an address learned from
    // DNS, aged by the housekeeping: it does not release the address.
    if (!ip->bi.reason) {
        trap();
        return RC_FAILED;
    }
    if ((reason_mask & (uint32_t)ip->bi.reason->id) == 0)
        return 0;
    v->addr = ip;
    return 2;
}

int tcp_check(Conn* c, int dir, BlockedIp** remote_entry)
{
    if (remote_entry)
        *remote_entry = nullptr;
    if (!c) {
        trap();
        return 0;
    }
    // A connection already judged is not judged, cut or logged again.
    if (c->blockkind != 0)
        return 2;

    // Read before the lookup: a change made meanwhile leaves the verdict stale.
    uint32_t gen = blocklist_generation.load(std::memory_order_acquire);
    int end = dir == 1 ? 1 : 0;
    if (c->unlisted[end] == gen)
        return 0;
    Verdict v;
    int rc = tcp_judge(c, dir, &v);
    if (remote_entry)
        *remote_entry = v.remote;
    if (rc == 0 && !v.listed)
        c->unlisted[end] = gen;
    if (rc != 2)
        return rc;
    if (v.port)
        return check_port(c, v.port, v.portno);

    const ConnEnd* sender = dir == 1 ? &c->remote : &c->local;
    BlockedIp* ip = v.addr;
    const Reason* r = ip->bi.reason;
    c->blockkind = (int32_t)BK_IPADDR;
    c->blockentry.store(static_cast<BlockEntry*>(ip));
    // The page goes first: once the server is reset it answers the browser's
    // request with a reset of its own, which must not arrive before the page.
    bool page_sent = false, reset_sent = false;
    tcp_blockpage_sent(c, 1, &page_sent);
    tcp_reset_sent(c, 0, &reset_sent);
    c->flags.fetch_or(CN_REDIRECTED);
    count_hit(&ip->bi);
    if (!cut_said(c, CUT_ADDRESS, r->name, page_sent || reset_sent))
        return 2;
    char la[ADDR_TEXT_LEN], ra[ADDR_TEXT_LEN];
    block_addr_text(c->local.addr, la, sizeof la);
    block_addr_text(c->remote.addr, ra, sizeof ra);
    tv_log(LOG_BLOCKLOG, "IP address %s blocked; connection %s<->%s, ports %u<->%u (%s).\n", ip_text(sender->addr).s,
           la, ra, c->local.port, c->remote.port, r->name);
    return 2;
}

int tcp_check_full(const Datagram* d, int iface)
{
    Conn scratch{};
    int dir;
    conn_untracked(d, iface, &scratch, &dir);
    Verdict v;
    if (tcp_judge(&scratch, dir, &v) != 2)
        return 0;
    // A place of the reserve: the cut then has a record the blocked page can name.
    int way;
    if (Conn* c = tv_cnupdate(d, KIND_TCP, iface, &way, true))
        return tcp_check(c, way);
    return tcp_check(&scratch, dir);
}

const char* const cut_list_names[CUT_LISTS] = {"address", "port", "url"};
std::atomic<uint64_t> cuts_done[CUT_LISTS];
std::atomic<uint64_t> cuts_failed[CUT_LISTS];

void cut_record(const Conn* c, CutList list, const char* reason, bool cut)
{
    (cut ? cuts_done : cuts_failed)[list].fetch_add(1, std::memory_order_relaxed);
    evlog_cut(c->local.addr, c->local.port, c->remote.addr, c->remote.port, cut_list_names[list], reason, cut);
}

const char IPV6_UNCUT_NOTE[] =
    "IPv6 is cut by port, by URL pattern and by the IPv6 addresses DNS answers give blocked names; a blocked "
    "IPv4 address and content scoring do not cut over IPv6";

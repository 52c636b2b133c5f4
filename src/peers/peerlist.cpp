#include "peers/peerlist.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "alerts/alerts.h"
#include "netdb/hosts.h"
#include "netif/nets.h"
#include "peers/announce.h"
#include "runtime/clock.h"
#include "runtime/pkbuf.h"

PeerCounters peer_counters;

namespace {
// Taken only for announcements (port 628), never for other frames.
std::mutex g_mu;
Peer g_peers[PEER_MAX] = {};
uint32_t g_seq = 0;

// A budget per minute (ticks / 1080) for what a flood must not multiply.
struct MinuteBudget {
    uint32_t minute;
    int used;
    bool take(uint32_t now, int limit)
    {
        uint32_t m = now / PEER_SILENT_TICKS;
        if (m != minute) {
            minute = m;
            used = 0;
        }
        if (used >= limit)
            return false;
        used++;
        return true;
    }
};
MinuteBudget g_answers = {}, g_detect_lines = {};

struct DigestSender {
    bool used;
    uint8_t mac[6];
    uint32_t logged;  // tick of the last line
};
DigestSender g_digest[PEER_DIGEST_SENDERS] = {};

// "Bad digest" at most once a minute per sender; a sender not remembered
// takes the entry logged longest ago, if that was more than a minute ago.
bool digest_line_due(const uint8_t mac[6], uint32_t now)
{
    DigestSender* oldest = nullptr;
    for (DigestSender& d : g_digest) {
        if (d.used && memcmp(d.mac, mac, 6) == 0) {
            if (now - d.logged <= PEER_SILENT_TICKS)
                return false;
            d.logged = now;
            return true;
        }
        if (!oldest || (oldest->used && (!d.used || now - d.logged > now - oldest->logged)))
            oldest = &d;
    }
    if (oldest->used && now - oldest->logged <= PEER_SILENT_TICKS)
        return false;
    oldest->used = true;
    memcpy(oldest->mac, mac, 6);
    oldest->logged = now;
    return true;
}

// Instances are start times: a lower one is an earlier run of that agent.
bool older(uint32_t a, uint32_t b) { return (int32_t)(a - b) < 0; }

Peer* find_peer(const PeerMsg& m)
{
    for (Peer& p : g_peers) {
        if (p.used && p.version == m.version && p.instance == m.instance && memcmp(p.id, m.id, PM_ID_LEN) == 0)
            return &p;
    }
    return nullptr;
}

Peer* find_by_addr(uint32_t addr, int iface)
{
    for (Peer& p : g_peers) {
        if (p.used && p.addr == addr && p.iface == iface)
            return &p;
    }
    return nullptr;
}

// A free record, else the one silent longest.
Peer* take_record(uint32_t now)
{
    Peer* pick = nullptr;
    for (Peer& p : g_peers) {
        if (!p.used)
            return &p;
        if (!pick || now - p.lastheard > now - pick->lastheard)
            pick = &p;
    }
    return pick;
}

const uint8_t* bytes(const uint32_t& ip) { return reinterpret_cast<const uint8_t*>(&ip); }
}  // namespace

void peer_input(pktbuf* pk, uint32_t src)
{
    peer_counters.received++;
    if (!pk || !pk->iface || !pk->buffer || pk->datalen < PEER_MSG_LEN) {
        peer_counters.short_msgs++;
        return;
    }
    int iface = if_netnum(pk->iface);
    const uint8_t* srcmac = pk->buffer + 6;
    const uint8_t* msg = pk->data;
    PeerMsg m = peer_msg_read(msg);
    const uint8_t* own_mac = nets[iface].mac;
    if (own_mac && memcmp(srcmac, own_mac, 6) == 0 && m.instance == peer_instance()) {
        peer_counters.own++;
        return;
    }
    uint32_t now = ticks.load();
    if (!peer_msg_verify(msg, peer_key)) {
        peer_counters.bad_digest++;
        bool line;
        {
            std::lock_guard<std::mutex> hold(g_mu);
            line = digest_line_due(srcmac, now);
        }
        if (line)
            tv_log(0, "Bad digest in Tarvik message from %02X%02X%02X-%02X%02X%02X\n", srcmac[0], srcmac[1],
                   srcmac[2], srcmac[3], srcmac[4], srcmac[5]);
        else
            peer_counters.digest_unlogged++;
        return;
    }
    // Never an index: a mode outside the table is nobody's.
    if (m.mode >= (uint32_t)MODE_COUNT) {
        peer_counters.bad_mode++;
        return;
    }
    int mode = (int)m.mode;
    bool answer = false, detected = false, detect_line = false;
    int prevmode;
    {
        std::lock_guard<std::mutex> hold(g_mu);
        Peer* p = find_peer(m);
        if (p) {
            answer = now - p->lastheard > PEER_SILENT_TICKS;
            p->lastheard = now;
            p->prevmode = p->mode;
            p->mode = mode;
        } else {
            // An earlier run of an agent already heard from this address: a
            // replay, or a message that wandered; its mode must not count.
            Peer* same = find_by_addr(src, iface);
            if (same && older(m.instance, same->instance)) {
                peer_counters.replayed++;
                return;
            }
            // A restart of a known agent keeps its record and its last mode,
            // so a standby agent sees that the active one is gone.
            int before = same ? same->mode : mode;
            bool answered = same && same->answered;
            uint32_t last_answer = same ? same->last_answer : 0;
            p = same ? same : take_record(now);
            *p = {};
            p->answered = answered;
            p->last_answer = last_answer;
            p->used = true;
            p->seq = ++g_seq;
            p->addr = src;
            p->iface = iface;
            memcpy(p->mac, srcmac, 6);
            p->lastheard = now;
            p->version = m.version;
            p->instance = m.instance;
            p->protocol = m.protocol;
            p->mode = mode;
            p->prevmode = before;
            memcpy(p->id, m.id, PM_ID_LEN);
            p->webport = m.webport;
            detected = answer = true;
            detect_line = g_detect_lines.take(now, PEER_DETECT_LINES_PER_MIN);
        }
        if (answer && p->answered && now - p->last_answer < PEER_ANSWER_GAP)
            answer = false;
        if (answer && !g_answers.take(now, PEER_ANSWERS_PER_MIN)) {
            answer = false;
            peer_counters.answers_limited++;
        }
        if (answer) {
            p->answered = true;
            p->last_answer = now;
        }
        prevmode = p->prevmode;
        if (IpHost* ih = iphost_find(iface, src))
            ih->peer.store(p);
        else
            peer_counters.no_iphost++;
    }
    if (detected) {
        const uint8_t* a = bytes(src);
        if (detect_line)
            tv_log(0, "Tarvik detected: IP:%u.%u.%u.%u.\n", a[0], a[1], a[2], a[3]);
        else
            peer_counters.detect_unlogged++;
    }
    if (answer) {
        peer_counters.answers++;
        peer_announce(peer_mode(), src, iface);
    }
    if (MacHost* h = machost_find(srcmac, iface))
        h->flags.fetch_or(MH_PEER);

    int ours = peer_mode();
    if (mode == MODE_ASSERTING)
        return;
    if (ours == MODE_ASSERTING && mode == MODE_ACTIVE)
        peer_store_mode(MODE_STANDBY);
    else if (prevmode == MODE_ACTIVE && mode != MODE_ACTIVE && ours == MODE_STANDBY)
        peer_set_mode(MODE_ASSERTING);
}

int peers_snapshot(Peer* out, int max)
{
    std::lock_guard<std::mutex> hold(g_mu);
    int n = 0;
    for (const Peer& p : g_peers) {
        if (p.used && n < max)
            out[n++] = p;
    }
    std::sort(out, out + n, [](const Peer& a, const Peer& b) { return a.seq > b.seq; });
    return n;
}

bool peer_link(const IpHost* ih, uint32_t* addr, uint16_t* webport)
{
    const Peer* p = ih->peer.load();
    if (!p)
        return false;
    std::lock_guard<std::mutex> hold(g_mu);
    // The record may since belong to another peer: only the same address counts.
    if (!p->used || p->addr != ih->addr || p->iface != ih->iface)
        return false;
    *addr = p->addr;
    *webport = p->webport;
    return true;
}

void peers_clear()
{
    std::lock_guard<std::mutex> hold(g_mu);
    memset(g_peers, 0, sizeof g_peers);
    g_seq = 0;
    g_answers = {};
    g_detect_lines = {};
    memset(g_digest, 0, sizeof g_digest);
    for (auto* c : {&peer_counters.received, &peer_counters.short_msgs, &peer_counters.own, &peer_counters.bad_digest,
                    &peer_counters.bad_mode, &peer_counters.replayed, &peer_counters.no_iphost,
                    &peer_counters.answers, &peer_counters.answers_limited, &peer_counters.detect_unlogged,
                    &peer_counters.digest_unlogged})
        c->store(0);
}

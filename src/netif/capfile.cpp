// Capture files in place of adapters.
#include "netif/capfile.h"

#include "alerts/alerts.h"
#include "netif/capture.h"
#include "netif/nets.h"
#include "netif/wire.h"
#include "platform/pcapfile.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"
#include "runtime/pkbuf.h"
#include "runtime/trace.h"

#include <cstdio>
#include <cstring>

CapfileCounts capfile_counts;

namespace {
const uint8_t NO_MAC[MAC_LEN] = {};

// The /24 networks a capture's senders are on, for the guess.
constexpr int GUESS_NETS = 64;
struct NetSeen {
    uint32_t net;        // host order, low byte 0
    uint32_t frames;
    uint8_t used[32];    // host numbers seen as senders
};

uint16_t be16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// An address a computer of the LAN could send from.
bool unicast(uint32_t a) { return a != 0 && (a >> 24) != 127 && (a >> 24) < 224 && (a & 0xFF) != 0 && (a & 0xFF) != 255; }

void count_sender(NetSeen* nets_seen, int* n, uint32_t a)
{
    if (!unicast(a))
        return;
    uint32_t net = a & 0xFFFFFF00u;
    int i = 0;
    while (i < *n && nets_seen[i].net != net)
        i++;
    if (i == *n) {
        if (*n == GUESS_NETS)
            return;
        nets_seen[(*n)++] = {net, 0, {}};
    }
    nets_seen[i].frames++;
    nets_seen[i].used[(a & 0xFF) / 8] |= (uint8_t)(1u << (a & 7));
}

// The sender address of an Ethernet II IPv4 or ARP frame, 0 for others.
uint32_t sender_of(const uint8_t* f, uint32_t len)
{
    if (len < ETH_HLEN)
        return 0;
    uint16_t type = be16(f + ETH_TYPE_OFF);
    if (type == ETHERTYPE_IP && len >= ETH_HLEN + IP_MIN_HLEN && (f[ETH_HLEN] >> 4) == 4)
        return be32(f + ETH_HLEN + IP_SRC_OFF);
    if (type == ETHERTYPE_ARP && len >= ETH_HLEN + ARP_LEN)
        return be32(f + ETH_HLEN + ARP_SPA_OFF);
    return 0;
}

uint32_t net_order(uint32_t host) { return __builtin_bswap32(host); }

// A frame the agent would have sent: a TCP segment cutting a connection is
// said in one log line; others are counted.
int refuse_send(pktbuf* p)
{
    const uint8_t* f = p->data;
    uint32_t len = p->datalen;
    capfile_counts.not_sent++;
    if (len >= ETH_HLEN + IP_MIN_HLEN && be16(f + ETH_TYPE_OFF) == ETHERTYPE_IP && f[ETH_HLEN + IP_PROTO_OFF] == IPPROTO_TCP_) {
        uint32_t hl = (f[ETH_HLEN] & 0x0F) * 4u;
        const uint8_t* ip = f + ETH_HLEN;
        const uint8_t* tcp = ip + hl;
        if (hl >= IP_MIN_HLEN && ETH_HLEN + hl + TCP_MIN_HLEN <= len) {
            uint32_t src, dst;
            memcpy(&src, ip + IP_SRC_OFF, 4);
            memcpy(&dst, ip + IP_DST_OFF, 4);
            uint8_t fl = tcp[TCP_FLAGS_OFF];
            char text[160];
            snprintf(text, sizeof text, "would cut: %s to %s:%u from %s:%u (not sent: reading a capture file)\n",
                     (fl & TH_RST) ? "reset" : (fl & TH_FIN) ? "close" : "segment", ip_text(dst).s,
                     be16(tcp + TCP_DPORT_OFF), ip_text(src).s, be16(tcp + TCP_SPORT_OFF));
            // A cut connection is reset again on each of its segments: the same
            // line again within a minute is only counted.
            static char last[160];
            static TraceRate rate;
            bool same = strcmp(text, last) == 0;
            if (!same)
                trace_rate_forget(&rate);
            if (trace_rate_allows(&rate)) {
                snprintf(last, sizeof last, "%s", text);
                tv_log(0, "%s", text);
            }
        }
    }
    pk_free(p);
    return RC_FAILED;
}

int stays_up(int) { return 0; }

// The file open, or null with *rc RC_NOOPEN or RC_BADVALUE (not Ethernet).
PlatPcapFile* open_ethernet(const char* path, char* err, int* rc)
{
    char e[PLAT_PCAP_ERRLEN] = "";
    PlatPcapFile* f = plat_pcapfile_open(path, e);
    if (!f) {
        // The library's text may name the file already.
        if (strncmp(e, path, strlen(path)) == 0)
            snprintf(err, CAPFILE_ERRLEN, "%s", e);
        else
            snprintf(err, CAPFILE_ERRLEN, "%s: %s", path, e);
        *rc = RC_NOOPEN;
        return nullptr;
    }
    if (plat_pcapfile_linktype(f) != PLAT_DLT_EN10MB) {
        snprintf(err, CAPFILE_ERRLEN, "%s: link type %s is not Ethernet; only Ethernet captures can be read", path,
                 plat_pcapfile_linkname(f));
        plat_pcapfile_close(f);
        *rc = RC_BADVALUE;
        return nullptr;
    }
    return f;
}
}  // namespace

int capfile_guess_lan(const char* path, CapfileLan* lan, char* err)
{
    char e[PLAT_PCAP_ERRLEN] = "";
    int rc;
    PlatPcapFile* f = open_ethernet(path, err, &rc);
    if (!f)
        return rc;
    static NetSeen seen[GUESS_NETS];
    int n = 0;
    PlatPcapRecord r;
    while (plat_pcapfile_next(f, &r, e) == 1)
        count_sender(seen, &n, sender_of(r.bytes, r.caplen < r.wirelen ? r.caplen : r.wirelen));
    plat_pcapfile_close(f);
    int best = -1;
    for (int i = 0; i < n; i++) {
        if (best < 0 || seen[i].frames > seen[best].frames)
            best = i;
    }
    if (best < 0)
        return RC_NOTFOUND;
    int host = 254;
    while (host > 1 && (seen[best].used[host / 8] & (1u << (host & 7))))
        host--;
    lan->addr = net_order(seen[best].net | (uint32_t)host);
    lan->mask = net_order(0xFFFFFF00u);
    lan->router = 0;
    return 0;
}

void capfile_iface_open(const CapfileLan* lan, const char* descr)
{
    NetIface* ni = &nets[0];
    snprintf(ni->name, sizeof ni->name, "ndis_0");
    snprintf(ni->descr, sizeof ni->descr, "%s", descr);
    ni->ipaddr.store(lan->addr);
    ni->netmask.store(lan->mask);
    ni->router.store(lan->router);
    ni->mac = NO_MAC;
    ni->dev = nullptr;
    ni->init = stays_up;
    ni->send = refuse_send;
    ni->close = stays_up;
    ni->stats = nullptr;
    ni->admin_state.store(IF_UP);
    ni->link_state.store(IF_UP);
    nets_count.store(1);
    viewed_iface.store(0);
}

int capfile_read(const char* path, void (*before)(int64_t usec), void (*after)(), char* err)
{
    char e[PLAT_PCAP_ERRLEN] = "";
    int rc;
    PlatPcapFile* f = open_ethernet(path, err, &rc);
    if (!f)
        return rc;
    FrameHandler handler = capture_handler();
    NetIface* ni = &nets[0];
    PlatPcapRecord r;
    unsigned n = 0;
    while ((rc = plat_pcapfile_next(f, &r, e)) == 1) {
        n++;
        capfile_counts.records++;
        before(r.usec);
        // As a live capture hands them on: cut to the snapshot length.
        uint32_t len = r.wirelen < r.caplen ? r.wirelen : r.caplen;
        if (len > RX_BUFSIZE)
            len = RX_BUFSIZE;
        if (len < ETH_HLEN) {
            capfile_counts.short_frames++;
            after();
            continue;
        }
        pktbuf* p = pk_alloc(0);
        if (!p || !(p->flags & PKF_EMPTY)) {
            if (p)
                pk_free(p);
            capfile_counts.no_header++;
            after();
            continue;
        }
        p->buffer = const_cast<uint8_t*>(r.bytes);  // the decoder never writes a received frame
        p->buflen = RX_BUFSIZE;
        p->data = p->buffer + ETH_HLEN;
        p->datalen = len - ETH_HLEN;
        p->stamp = ticks.load(std::memory_order_relaxed);
        p->iface = ni;
        ni->bytes_received += p->datalen;
        if (handler)
            handler(0, p);
        else
            pk_free(p);
        after();
    }
    plat_pcapfile_close(f);
    if (rc < 0) {
        snprintf(err, CAPFILE_ERRLEN, "%s: damaged after record %u: %s", path, n, e);
        return RC_NODATA;
    }
    return 0;
}

// Sending frames on an interface, and the IPv4 header of frames we build.
#include "netif/capture.h"

#include "netif/cksum.h"
#include "netif/nets.h"
#include "netif/standby.h"
#include "netif/winp.h"
#include "netif/wire.h"
#include "platform/clock.h"
#include "platform/pcapdev.h"
#include "platform/rawip.h"
#include "runtime/pkbuf.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <cstring>
#include <mutex>

namespace {
constexpr unsigned NOT_OPEN_WAIT_MS = 100;
constexpr uint32_t SEND_ERRORS_SHOWN = 10;

std::mutex g_raw_mu;
int g_raw_fd = -1;

// A frame to this computer's own address: the capture library sends only to
// the wire, so it goes up our own stack through a raw socket instead.
bool to_this_computer(const NetIface* ni, const uint8_t* f, uint32_t len)
{
    return len >= ETH_HLEN + IP_MIN_HLEN && ni->mac && memcmp(f, ni->mac, MAC_LEN) == 0 &&
           (f[ETH_TYPE_OFF] << 8 | f[ETH_TYPE_OFF + 1]) == ETHERTYPE_IP && (f[ETH_HLEN] >> 4) == 4;
}

bool to_this_computer6(const NetIface* ni, const uint8_t* f, uint32_t len)
{
    return len >= ETH_HLEN + IP6_HLEN && ni->mac && memcmp(f, ni->mac, MAC_LEN) == 0 &&
           (f[ETH_TYPE_OFF] << 8 | f[ETH_TYPE_OFF + 1]) == ETHERTYPE_IPV6 && (f[ETH_HLEN] >> 4) == 6;
}

int g_raw6_fd = -1;

int send_local6(const uint8_t* f, uint32_t len, char* err)
{
    std::lock_guard<std::mutex> lk(g_raw_mu);
    if (g_raw6_fd < 0) {
        int fd = plat_rawip6_open();
        if (fd < 0) {
            snprintf(err, PLAT_PCAP_ERRLEN, "raw socket: error %d", -fd);
            return RC_FAILED;
        }
        g_raw6_fd = fd;
    }
    int rc = plat_rawip6_send(g_raw6_fd, f + ETH_HLEN, len - ETH_HLEN, f + ETH_HLEN + IP6_DST_OFF);
    if (rc != 0) {
        snprintf(err, PLAT_PCAP_ERRLEN, "raw socket: error %d", -rc);
        return RC_FAILED;
    }
    return 0;
}

int send_local(const uint8_t* f, uint32_t len, char* err)
{
    uint32_t dst;
    memcpy(&dst, f + ETH_HLEN + IP_DST_OFF, 4);
    std::lock_guard<std::mutex> lk(g_raw_mu);
    if (g_raw_fd < 0) {
        int fd = plat_rawip_open();
        if (fd < 0) {
            snprintf(err, PLAT_PCAP_ERRLEN, "raw socket: error %d", -fd);
            return RC_FAILED;
        }
        g_raw_fd = fd;
    }
    int rc = plat_rawip_send(g_raw_fd, f + ETH_HLEN, len - ETH_HLEN, dst);
    if (rc != 0) {
        snprintf(err, PLAT_PCAP_ERRLEN, "raw socket: error %d", -rc);
        return RC_FAILED;
    }
    return 0;
}
}  // namespace

int nd_send(pktbuf* p)
{
    NetIface* ni = p->iface;
    int i = if_netnum(ni);
    NetDev* d = ni->dev;
    if (ni->link_state.load() != IF_UP || !d) {
        if (ni->descr[0])
            trace_printf("nd_send: iface %s not up\n", ni->descr);
        else
            trace_printf("nd_send: iface %d not up\n", i);
        pk_free(p);
        return RC_FAILED;
    }
    if (!d->cap) {
        plat_sleep_ms(NOT_OPEN_WAIT_MS);
        if (!d->cap) {
            pk_free(p);
            return RC_FAILED;
        }
    }

    char err[PLAT_PCAP_ERRLEN] = "";
    bool failed, recovered = false;
    {
        std::lock_guard<std::recursive_mutex> lk(d->send_mu);
        if (!d->cap) {  // closed while we waited for the lock
            pk_free(p);
            return RC_FAILED;
        }
        d->sends_started++;
        int rc = to_this_computer(ni, p->data, p->datalen)    ? send_local(p->data, p->datalen, err)
                 : to_this_computer6(ni, p->data, p->datalen) ? send_local6(p->data, p->datalen, err)
                                                              : plat_pcap_inject(d->cap, p->data, p->datalen, err);
        d->sends_done++;
        failed = rc != 0;
        if (failed) {
            uint32_t before = d->send_errors++;
            if (before < SEND_ERRORS_SHOWN)
                trace_printf("NDIS: Send error %d\n", (int)d->send_errors);
        } else {
            if (d->send_errors != 0) {
                trace_printf("NDIS: send OK\n");
                d->send_errors = 0;
                recovered = true;
            }
            ni->frames_sent++;
            ni->bytes_sent += p->datalen;
        }
    }
    pk_free(p);
    if (failed) {
        if (!tv_resumed.load())
            iface_declare_disabled(i);
        return RC_FAILED;
    }
    if (recovered)
        iface_declare_working(i);
    return 0;
}

void ip_header_write(pktbuf* p, uint16_t id, uint8_t proto, uint16_t frag, uint16_t total_len)
{
    uint8_t* h = p->data - IP_MIN_HLEN;
    h[0] = IP_VHL_PLAIN;
    h[1] = 0;
    h[2] = (uint8_t)(total_len >> 8);
    h[3] = (uint8_t)total_len;
    h[4] = (uint8_t)(id >> 8);
    h[5] = (uint8_t)id;
    h[6] = (uint8_t)(frag >> 8);
    h[7] = (uint8_t)frag;
    h[8] = 64;
    h[9] = proto;
    h[10] = 0;
    h[11] = 0;
    uint16_t sum = (uint16_t)~inet_sum(h, IP_MIN_HLEN);
    h[10] = (uint8_t)(sum >> 8);
    h[11] = (uint8_t)sum;
}

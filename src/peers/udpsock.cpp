#include "peers/udpsock.h"

#include <cstring>
#include <mutex>

#include "alerts/alerts.h"
#include "netif/capfile.h"
#include "netif/nets.h"
#include "platform/offline.h"
#include "platform/udp.h"
#include "runtime/clock.h"
#include "runtime/pkbuf.h"
#include "runtime/timeutil.h"
#include "runtime/trace.h"

namespace {
UdpSlot g_slots[UDP_SLOTS] = {};
// Held across the search, the recycling and the send, so a recycling never
// closes a socket another thread is sending on. Sends are non-blocking.
std::mutex g_mu;

// A send failing soon after a resume is expected: the adapters come back slowly.
constexpr int64_t RESUME_QUIET_SECS = 3240;

const uint8_t* bytes(const uint32_t& ip) { return reinterpret_cast<const uint8_t*>(&ip); }
}  // namespace

int udp_getempty()
{
    for (int i = 0; i < UDP_SLOTS; i++) {
        if (!g_slots[i].inuse) {
            g_slots[i] = {};
            g_slots[i].inuse = true;
            g_slots[i].fd = -1;
            g_slots[i].iface = -1;
            return i;
        }
    }
    int pick = -1;
    for (int i = 0; i < UDP_SLOTS; i++) {
        if (g_slots[i].addr == 0)
            continue;
        if (pick < 0 || g_slots[i].recycled < g_slots[pick].recycled)
            pick = i;
    }
    if (pick < 0)
        return -1;
    UdpSlot& s = g_slots[pick];
    const uint8_t* a = bytes(s.addr);
    trace_printf("udp_getempty: recycling socket %u.%u.%u.%u:%u\n", a[0], a[1], a[2], a[3], s.port);
    plat_udp_close(s.fd);
    s.fd = -1;
    s.recycled = ticks.load();
    s.inuse = true;
    return pick;
}

int udp_socksend(uint32_t addr, uint16_t port, pktbuf* p, int iface)
{
    if (plat_offline()) {
        // Reading a capture file: counted with the frames that would have been sent.
        capfile_counts.not_sent++;
        pk_free(p);
        return RC_NOHOST;
    }
    std::lock_guard<std::mutex> hold(g_mu);
    int slot = -1;
    for (int i = 0; i < UDP_SLOTS; i++) {
        const UdpSlot& s = g_slots[i];
        if (s.inuse && s.port == port && (s.addr == 0 || s.addr == addr) && s.iface == iface) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        slot = udp_getempty();
        if (slot < 0) {
            pk_free(p);
            return RC_NOHOST;
        }
        g_slots[slot].port = port;
        g_slots[slot].addr = addr;
        g_slots[slot].iface = iface;
    }
    UdpSlot& s = g_slots[slot];
    if (s.fd < 0) {
        int step = 0;
        const char* dev = iface >= 0 && iface < MAXNETS ? netdevs[iface].adapter : nullptr;
        int fd = plat_udp_open(dev, &step);
        if (fd < 0) {
            trap();
            if (step == 1)
                trace_printf("udp_socksend: setsockopt(broadcast) error %d\n", -fd);
            pk_free(p);
            return RC_NOHOST;
        }
        s.fd = fd;
    }
    int rc = plat_udp_sendto(s.fd, p->data, p->datalen, addr, port);
    pk_free(p);
    if (rc != 0) {
        if (wall_seconds() - tv_lastresume.load() >= RESUME_QUIET_SECS)
            trap();
        return RC_NOHOST;
    }
    return 0;
}

const UdpSlot* udp_slots() { return g_slots; }

void udp_slots_reset()
{
    std::lock_guard<std::mutex> hold(g_mu);
    for (UdpSlot& s : g_slots)
        plat_udp_close(s.fd);
    memset(g_slots, 0, sizeof g_slots);
}

#include "peers/announce.h"

#include <atomic>
#include <cstring>

#include "alerts/alerts.h"
#include "netif/nets.h"
#include "peers/message.h"
#include "peers/udpsock.h"
#include "platform/udp.h"
#include "runtime/agentinfo.h"
#include "runtime/clock.h"
#include "runtime/pkbuf.h"
#include "runtime/timeutil.h"
#include "runtime/trace.h"

namespace {
const char* const g_mode_names[MODE_COUNT] = {"OFFLINE", "PASSIVE", "STANDBY", "HOSTONLY", "ASSERTING", "ACTIVE"};

std::atomic<int> g_mode{MODE_HOSTONLY};
std::atomic<int> g_asserts{0};
std::atomic<uint32_t> g_last_periodic{0};
std::atomic<uint32_t> g_instance{0};
std::atomic<int> g_standby_mode{MODE_HOSTONLY};
std::atomic<int64_t> g_standby_time{0};
std::atomic<int> g_discard{-1};  // the socket that keeps the peer port open
std::atomic<bool> g_started{false};  // the first announcement went out (or was tried)

int send_one(int mode, uint32_t dest, uint32_t own_addr, int out_iface)
{
    pktbuf* p = pk_alloc(PEER_MSG_LEN);
    if (!p)
        return RC_NOBUF;
    PeerMsg m = {};
    m.version = agent_version;
    m.instance = g_instance.load();
    m.protocol = PEER_PROTOCOL;
    m.addr = own_addr;
    m.webport = (uint16_t)web_port;
    m.mode = (uint32_t)mode;
    p->data = p->buffer;
    peer_msg_build(m, peer_key, p->data);
    p->datalen = PEER_MSG_LEN;
    return udp_socksend(dest, PEER_PORT, p, out_iface);
}
}  // namespace

const char* mode_name(int mode) { return mode >= 0 && mode < MODE_COUNT ? g_mode_names[mode] : "?"; }
int peer_mode() { return g_mode.load(); }
const char* peer_mode_name() { return mode_name(g_mode.load()); }
uint32_t peer_instance() { return g_instance.load(); }

void peers_init()
{
    g_instance.store(plat_unique_number((uint32_t)start_time));
    int fd = plat_udp_bind_any(PEER_PORT);
    // In use: another agent on this computer keeps the port open for both.
    if (fd < 0 && fd != -EADDRINUSE)
        trace_printf("peer port %u cannot be opened: error %d\n", PEER_PORT, -fd);
    g_discard = fd;
}

void peers_reset(uint32_t instance)
{
    g_mode.store(MODE_HOSTONLY);
    g_asserts.store(0);
    g_last_periodic.store(0);
    g_instance.store(instance);
    g_standby_mode.store(MODE_HOSTONLY);
    g_standby_time.store(0);
    g_started.store(false);
}

int peer_announce(int mode, uint32_t dest, int iface)
{
    if (dest != PEER_ALL) {
        int i = iface >= 0 && iface < MAXNETS ? iface : viewed_iface.load();
        uint32_t own = i >= 0 && i < MAXNETS ? nets[i].ipaddr.load() : 0;
        return send_one(mode, dest, own, -1);
    }
    // A broadcast leaves only by the adapter it is bound to: one per adapter,
    // so a computer on two LANs is seen on both.
    bool sent = false;
    int rc = RC_NOHOST;
    int n = nets_count.load();
    for (int i = 0; i < n && i < MAXNETS; i++) {
        uint32_t own = nets[i].ipaddr.load();
        if (own == 0 || netdevs[i].adapter[0] == '\0')
            continue;
        int r = send_one(mode, PEER_ALL, own, i);
        if (r == 0)
            sent = true;
        else
            rc = r;
    }
    return sent ? 0 : rc;
}

int peer_set_mode(int mode)
{
    if (mode == MODE_ACTIVE)
        mode = MODE_ASSERTING;
    if (mode == MODE_ASSERTING)
        g_asserts.store(0);
    g_mode.store(mode);
    int rc = peer_announce(mode, PEER_ALL);
    if (rc == 0)
        tv_log(0, "Mode set to %s\n", mode_name(mode));
    return rc;
}

void peer_store_mode(int mode) { g_mode.store(mode); }

void peer_start()
{
    g_started.store(true);
    int mode = g_mode.load();
    if (mode == MODE_STANDBY)
        mode = MODE_ASSERTING;
    int rc = peer_set_mode(mode);
    if (rc != 0)
        tv_log(0, "Error sending %d initial Tarvik message\n", rc);
}

void peer_standby()
{
    g_standby_mode.store(g_mode.load());
    g_standby_time.store(wall_seconds());
    peer_set_mode(MODE_OFFLINE);
}

void peer_resume_mode() { g_mode.store(g_standby_mode.load()); }
int64_t peer_standby_time() { return g_standby_time.load(); }

void peer_shutdown()
{
    if (!g_started.exchange(false))
        return;  // never announced, or already said goodbye
    tv_log(0, "%s shutting down...\n", display_name);
    peer_set_mode(MODE_OFFLINE);
}

void peer_timer()
{
    // Answers that capture already delivered; the socket only keeps the port open.
    plat_udp_drain(g_discard.load());
    uint32_t now = ticks.load();
    if (now - g_last_periodic.load() > PEER_PERIOD_TICKS) {
        peer_announce(g_mode.load(), PEER_ALL);
        g_last_periodic.store(now);
    }
    if (g_mode.load() != MODE_ASSERTING)
        return;
    if (g_asserts.fetch_add(1) + 1 >= PEER_ASSERT_STEPS) {
        g_mode.store(MODE_ACTIVE);
        peer_announce(MODE_ACTIVE, PEER_ALL);
        tv_log(0, "Mode set to %s\n", mode_name(MODE_ACTIVE));
        return;
    }
    if (peer_announce(MODE_ASSERTING, PEER_ALL) != 0)
        g_asserts.fetch_sub(1);
}

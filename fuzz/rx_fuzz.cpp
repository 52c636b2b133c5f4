// libFuzzer entry point: every input is one captured frame, handed to the
// frame decoder the way a capture thread hands it on.
#include "analysis/rx.h"
#include "alerts/alerts.h"
#include "netdb/hosts.h"
#include "netif/nets.h"
#include "netif/wire.h"
#include "policy/blocklist.h"
#include "policy/community.h"
#include "runtime/lock.h"
#include "runtime/pkbuf.h"
#include "runtime/trace.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
const uint8_t own_mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x05};

void quiet(const char*, size_t) {}
int sink(pktbuf* p)
{
    pk_free(p);
    return 0;
}

// Something to cut, so that inputs reach the forging of segments: a name the
// IPv6 capture's answers give addresses for, a port and a URL pattern it uses.
void block_lists()
{
    community_reset();
    if (BlockedName* n = tv_newname("site3.example", community_local()))
        n->bi.reason = reason_byname("Ads");
    if (BlockedPort* p = tv_newport(22, 1, community_local()))
        p->flags |= BP_REMOTE;
    tv_newpath("/page1*", community_local());
}
bool no_log(const char*) { return true; }

bool setup()
{
    locks_create();
    if (pk_init() != 0 || alerts_init() != 0 || placeholder_create() != 0)
        abort();
    trace_set_console_sink(quiet);
    trace_set_log_sink(no_log);
    NetIface& n = nets[0];
    snprintf(n.name, sizeof n.name, "ndis_0");
    n.mac = own_mac;
    n.ipaddr = 0x0501a8c0;   // 192.168.1.5
    n.netmask = 0x00ffffff;  // 255.255.255.0
    n.router = 0x0101a8c0;   // 192.168.1.1
    n.send = sink;
    nets_count = 1;
    block_lists();
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = setup();
    (void)ready;
    if (size > RX_BUFSIZE)
        size = RX_BUFSIZE;
    // The frame lies in a buffer of its exact size, so any read past it faults.
    uint8_t* frame = static_cast<uint8_t*>(malloc(size ? size : 1));
    memcpy(frame, data, size);
    pktbuf* p = pk_alloc(0);
    if (!p)
        abort();
    p->buffer = frame;
    p->buflen = RX_BUFSIZE;
    p->data = frame + ETH_HLEN;
    p->datalen = size >= ETH_HLEN ? (uint32_t)(size - ETH_HLEN) : 0;
    p->iface = &nets[0];
    if (size < ETH_HLEN) {
        pk_free(p);
    } else {
        tv_rx(0, p);
    }
    alerts_run_pending();
    free(frame);
    return 0;
}

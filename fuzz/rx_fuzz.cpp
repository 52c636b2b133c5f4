// libFuzzer entry point: every input is one captured frame, handed to the
// frame decoder the way a capture thread hands it on.
#include "analysis/rx.h"
#include "fuzzlan.h"
#include "netif/wire.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = (fuzz_lan_setup(), true);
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

// The capture thread of one adapter: frames are handed to the decoder where
// they lie in the capture library's buffer, one packet header each, never
// copied. The header is borrowed for the callback only (PKF_BORROWED): a
// keeper copies with pk_own.
#include "netif/capture.h"

#include "netif/nets.h"
#include "netif/wire.h"
#include "platform/clock.h"
#include "platform/ifaddr.h"
#include "platform/pcapdev.h"
#include "platform/priority.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"
#include "runtime/pkbuf.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {
constexpr int CHECK_SNAPLEN = 65536;
constexpr int CHECK_TIMEOUT_MS = 1;
constexpr int READ_TIMEOUT_MS = 1000;
// A burst at line rate must not overrun the kernel's ring while the decoder works.
constexpr int KERNEL_BUFFER = 32 << 20;
constexpr unsigned ADMIN_POLL_MS = 10;
constexpr unsigned NOBUF_WAIT_MS = 100;
constexpr uint32_t SILENCE_TICKS = 540;
constexpr unsigned REOPEN_WAIT_MS = 1000;
// A read that found at least BUSY_BATCH frames waiting says the LAN is busy:
// the next frames are microseconds away, so the thread naps and takes them in
// one batch instead of being woken every few frames. A quieter LAN is waited
// for in poll, and its next frame wakes the thread at once.
//
// A nap is LONG_NAP_NS when a second handle with the wake filter wakes the
// thread for the frames a cut races for (or no frame needs that), else
// NAP_NS, short enough that a blocked page still wins against a fast server.
// The filter's frames end a long nap at once, but not more often than once
// per NAP_NS: a LAN full of them is taken as without the filter.
constexpr int BUSY_BATCH = 16;
constexpr int64_t NAP_NS = 250 * 1000;
constexpr int64_t LONG_NAP_NS = 2 * 1000 * 1000;
constexpr int64_t BACKLOG_NS = 125 * 1000;
// The wake handle's frames are thrown away unread: headers for the filter, a small buffer.
constexpr int WAKE_SNAPLEN = 128;
constexpr int WAKE_BUFFER = 256 << 10;
const char NO_FRAME[] = "less 0";  // no frame is that short: the filter of "no frame needs it"

FrameHandler g_handler = nullptr;
WakeFilterFn g_wake = nullptr;

// The capture thread's wake handle; only that thread uses it.
struct Wake {
    PlatPcap* h = nullptr;
    uint64_t seen = 0;   // the filter's change count it was made for; 0 none yet
    int64_t ended_at = INT64_MIN / 2;  // when a frame of the filter last ended a nap
    uint32_t reopens = 0;  // the capture's reopens it was made after
    int64_t read_start = 0;  // when the last read began
    char text[WAKE_FILTER_MAX];  // the filter in force
    char next[WAKE_FILTER_MAX];  // the source's text, compared with it
    Wake() = default;
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;
    ~Wake() { plat_pcap_close(h); }
};

struct RxCtx {
    int i;
    NetDev* d;
    NetIface* ni;
};

// An empty header for the next frame: the thread's own, else the empty
// pool's. A header of a buffer pool (handed out when the empty pool runs dry)
// would leave circulation once a received frame hangs on it, so it goes
// straight back and counts as none.
pktbuf* take_header(NetDev* d)
{
    for (;;) {
        pktbuf* p = pk_frame_header();
        if (p && (p->flags & PKF_EMPTY))
            return p;
        if (p)
            pk_free(p);
        plat_sleep_ms(NOBUF_WAIT_MS);
        d->nobuf++;
    }
}

void on_frame(void* ctx, const uint8_t* frame, uint32_t caplen, uint32_t wirelen, int64_t usec)
{
    RxCtx* c = static_cast<RxCtx*>(ctx);
    pktbuf* p = take_header(c->d);
    uint32_t now = ticks.load(std::memory_order_relaxed);
    c->d->rx_frames++;
    c->d->last_frame = now;
    uint32_t len = wirelen < caplen ? wirelen : caplen;
    if (len < ETH_HLEN) {
        pk_free(p);
        return;
    }
    if (!pk_borrow(p, frame)) {
        pk_free(p);
        return;
    }
    p->buflen = RX_BUFSIZE;
    p->data = p->buffer + ETH_HLEN;
    p->datalen = len - ETH_HLEN;
    p->stamp = now;
    p->usec = usec;
    p->iface = c->ni;
    c->ni->bytes_received += p->datalen;
    if (len > c->d->largest)
        c->d->largest = len;
    if (!g_handler) {
        pk_free(p);
        return;
    }
    g_handler(c->i, p);
    // The frame is the library's again: nothing may still hold it.
    if (pk_borrowed_here() != 0) {
        trap();
        pk_borrowed_reset();
    }
}

// Opens the capture handle with the adapter settings: promiscuous first, else
// only what is addressed to this computer. 0 or the library's failure.
int open_handle(NetDev* d, PlatPcapOpts o, PlatPcap** out)
{
    char err[PLAT_PCAP_ERRLEN];
    PlatPcap* h = nullptr;
    int rc = plat_pcap_open_capture(d->adapter, &o, &h, err);
    if (rc == PLAT_PCAP_WARN_PROMISC || rc == PLAT_PCAP_ERR_PROMISC) {
        trace_printf("Unable to set promiscuoues NDIS RX filter on %s, Error Code : %1x\n", d->descr,
                     (unsigned)(rc < 0 ? -rc : rc));
        plat_pcap_close(h);
        h = nullptr;
        o.promisc = false;
        rc = plat_pcap_open_capture(d->adapter, &o, &h, err);
        if (rc < 0)
            trace_printf("Unable to set non-promisc NDIS RX filter on %s, Error Code : %1x\n", d->descr,
                         (unsigned)-rc);
    }
    if (rc < 0)
        return rc;
    *out = h;
    return 0;
}

int open_capture(NetDev* d)
{
    PlatPcap* h = nullptr;
    int rc = open_handle(d, {(int)RX_BUFSIZE, true, true, KERNEL_BUFFER, READ_TIMEOUT_MS}, &h);
    if (rc < 0)
        return rc;
    std::lock_guard<std::recursive_mutex> lk(d->send_mu);
    d->cap = h;
    return 0;
}

void wake_close(NetDev* d, Wake* w, int mode)
{
    plat_pcap_close(w->h);
    w->h = nullptr;
    d->wake_mode.store(mode, std::memory_order_relaxed);
}

// The filter again when the source's text changed. Only the filter: opening
// or closing a capture handle waits for the kernel's readers of the adapter,
// many milliseconds on a busy machine, so the handle lives as long as the capture's.
void wake_refresh(NetDev* d, Wake* w)
{
    if (!w->h)
        return;
    bool first = w->seen == 0;
    if (!g_wake(&w->seen, w->next, sizeof w->next))
        return;
    // Learned addresses change the lists often without changing the filter.
    if (!first && strcmp(w->next, w->text) == 0)
        return;
    memcpy(w->text, w->next, sizeof w->text);
    char err[PLAT_PCAP_ERRLEN] = "";
    if (plat_pcap_filter(w->h, w->text[0] ? w->text : NO_FRAME, err) != 0) {
        if (d->wake_mode.exchange(WAKE_FAILED, std::memory_order_relaxed) != WAKE_FAILED)
            trace_printf("NDIS: no wake filter on %s (%s); a busy LAN is taken in short naps\n", d->descr, err);
        return;
    }
    d->wake_mode.store(w->text[0] ? WAKE_FILTER : WAKE_NONE, std::memory_order_relaxed);
}

// With the capture handle, opened or reopened.
void wake_open(NetDev* d, Wake* w)
{
    wake_close(d, w, WAKE_SHORT);
    w->seen = 0;
    w->text[0] = '\0';
    w->reopens = d->reopens;
    if (!g_wake)
        return;
    if (open_handle(d, {WAKE_SNAPLEN, true, true, WAKE_BUFFER, READ_TIMEOUT_MS}, &w->h) < 0) {
        w->h = nullptr;
        trace_printf("NDIS: no wake filter on %s (no second handle); a busy LAN is taken in short naps\n",
                     d->descr);
        d->wake_mode.store(WAKE_FAILED, std::memory_order_relaxed);
        return;
    }
    wake_refresh(d, w);
}

void discard(void*, const uint8_t*, uint32_t, uint32_t, int64_t) {}

// 0, or -1 when the handle failed.
int wake_drain(Wake* w)
{
    char err[PLAT_PCAP_ERRLEN];
    return plat_pcap_dispatch(w->h, discard, nullptr, err) < 0 ? -1 : 0;
}

// The long nap, shortened while reading takes a large share of the time: a
// frame of the filter still waits for those ahead of it in the ring, and
// that wait stays near BACKLOG_NS (never below the short nap's); nor does a
// LAN that keeps the thread busy lose frames to its naps.
int64_t long_nap(Wake* w, int64_t read_start, int64_t now)
{
    int64_t cycle = read_start - w->read_start;
    int64_t busy = now - read_start;
    w->read_start = read_start;
    if (cycle <= 0 || busy <= 0 || busy * LONG_NAP_NS <= BACKLOG_NS * cycle)
        return LONG_NAP_NS;
    int64_t nap = BACKLOG_NS * cycle / busy;
    return nap < NAP_NS ? NAP_NS : nap;
}

// A busy LAN's nap, from the end of a read that began at read_start.
void busy_nap(NetDev* d, Wake* w, int64_t read_start)
{
    wake_refresh(d, w);
    int64_t now = plat_mono_ns();
    int64_t nap = long_nap(w, read_start, now);
    d->naps++;
    int mode = d->wake_mode.load(std::memory_order_relaxed);
    if (mode == WAKE_NONE) {
        plat_sleep_until_ns(now + nap);
        return;
    }
    if (mode != WAKE_FILTER) {
        plat_sleep_until_ns(now + NAP_NS);
        return;
    }
    int r = wake_drain(w);
    if (r == 0)
        r = plat_pcap_wait_until(w->h, now + nap);
    if (r < 0) {
        trace_printf("NDIS: the wake filter's handle on %s failed; a busy LAN is taken in short naps\n", d->descr);
        wake_close(d, w, WAKE_FAILED);
        plat_sleep_until_ns(now + NAP_NS);
        return;
    }
    if (r == 0)
        return;
    d->wake_alarms++;
    wake_drain(w);
    int64_t t = plat_mono_ns();
    if (t - w->ended_at < NAP_NS) {
        t = w->ended_at + NAP_NS;
        plat_sleep_until_ns(t);
    }
    w->ended_at = t;
}

// The kernel's drop count of the open handle, added to those of the handles before.
void sample_drops(NetDev* d, PlatPcap* h)
{
    if (h)
        d->kernel_drops.store(d->drops_closed + plat_pcap_drops(h), std::memory_order_relaxed);
}

// Closes the capture handle once no send is using it.
void close_capture(NetDev* d)
{
    PlatPcap* h;
    {
        std::lock_guard<std::recursive_mutex> lk(d->send_mu);
        h = d->cap;
        d->cap = nullptr;
    }
    sample_drops(d, h);
    d->drops_closed = d->kernel_drops.load(std::memory_order_relaxed);
    plat_pcap_close(h);
}

// An adapter removed and made again under its name may have another
// Ethernet address: the one it has now is the interface's own.
void take_current_mac(NetDev* d)
{
    uint8_t mac[6];
    if (plat_if_mac(d->adapter, mac) != 0 || memcmp(mac, d->mac, sizeof mac) == 0)
        return;
    {
        std::lock_guard<std::recursive_mutex> lk(d->send_mu);
        memcpy(d->mac, mac, sizeof mac);
    }
    trace_printf("Adapter %s has a new MAC address %s\n", d->descr, mac_text(mac, MacForm::SpacedHalves).s);
}

// After a failure or a stall: closed, then reopened once a second until the
// adapter is back; sends meanwhile find the interface down.
void reopen_until_back(NetDev* d, NetIface* ni)
{
    close_capture(d);
    int prev_link = ni->link_state.exchange(IF_DOWN);
    while (d->thread_state.load() < NDT_STOP) {
        if (open_capture(d) == 0) {
            d->reopens++;
            take_current_mac(d);
            if (prev_link == IF_UP)
                ni->link_state.store(IF_UP);
            return;
        }
        plat_sleep_ms(REOPEN_WAIT_MS);
    }
}

void end_thread(NetDev* d)
{
    close_capture(d);
    if (d->thread_state.load() == NDT_STOP)
        d->thread_state.store(NDT_STOPPED);
}
}  // namespace

void capture_set_handler(FrameHandler handler) { g_handler = handler; }

void capture_set_wake_filter(WakeFilterFn fn) { g_wake = fn; }

FrameHandler capture_handler() { return g_handler; }

void PacketThreadProc(void* arg)
{
    int i = (int)(intptr_t)arg;
    NetDev* d = &netdevs[i];
    NetIface* ni = &nets[i];

    char err[PLAT_PCAP_ERRLEN] = "";
    PlatPcap* check = plat_pcap_open_live(d->adapter, CHECK_SNAPLEN, true, CHECK_TIMEOUT_MS, err);
    if (!check) {
        trace_printf("Unable to open pcap adapter \"%s\": %s\n", d->descr, err);
        trap();
        nd_close(i);
        d->thread_state.store(NDT_OPEN_FAILED);
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lk(d->send_mu);
        d->check = check;
    }
    if (err[0]) {
        trap();
        trace_printf("pcap open warning (%s) on adapter \"%s\"\n", err, d->descr);
    }

    // Without the capability the raise is refused; capture works all the same.
    if (plat_raise_priority() != 0) {
        trap();
        trace_printf("NDIS: can't set priority class, \n");
    }

    while (ni->admin_state.load() != IF_UP) {
        if (d->thread_state.load() >= NDT_STOP) {
            if (d->thread_state.load() == NDT_STOP)
                d->thread_state.store(NDT_STOPPED);
            return;
        }
        plat_sleep_ms(ADMIN_POLL_MS);
    }

    {
        std::lock_guard<std::recursive_mutex> lk(d->send_mu);
        check = d->check;
        d->check = nullptr;
    }
    plat_pcap_close(check);

    int rc = open_capture(d);
    if (rc == PLAT_PCAP_ERR_NOT_UP || rc == PLAT_PCAP_ERR_NO_DEV) {
        reopen_until_back(d, ni);  // down or gone for now: capture once it is back
    } else if (rc != 0) {
        trap();
        trace_printf("NDIS: can't open Packet adapter\n");
        return;
    }

    RxCtx ctx = {i, d, ni};
    std::unique_ptr<Wake> wake(new Wake);
    wake_open(d, wake.get());
    d->last_frame = ticks.load();
    for (;;) {
        if (d->thread_state.load() >= NDT_STOP) {
            end_thread(d);
            return;
        }
        if (!d->cap) {
            reopen_until_back(d, ni);
            continue;
        }
        // Made again with the capture, not at the first busy nap after: a
        // reopened adapter may be another device under its name.
        if (wake->reopens != d->reopens)
            wake_open(d, wake.get());
        int64_t read_start = plat_mono_ns();
        int n = plat_pcap_dispatch(d->cap, on_frame, &ctx, err);
        uint32_t now = ticks.load(std::memory_order_relaxed);
        if (now - d->drops_tick >= TICKS_PER_SEC) {
            d->drops_tick = now;
            sample_drops(d, d->cap);
        }
        if (n >= BUSY_BATCH) {
            busy_nap(d, wake.get(), read_start);
            continue;
        }
        // A read takes every frame waiting: after one, the ring is empty.
        if (n >= 0) {
            int w = plat_pcap_wait(d->cap, READ_TIMEOUT_MS);
            if (w > 0)
                continue;
            if (w == 0) {
                // A stalled adapter is reopened, again on every empty read while it stays silent.
                if (d->rx_frames && ticks.load() - d->last_frame > SILENCE_TICKS) {
                    close_capture(d);
                    if (open_capture(d) != 0)
                        trap();
                    else
                        d->reopens++;
                }
                continue;
            }
            snprintf(err, sizeof err, "adapter down or gone");
        }
        // A failing receive is not retried at once: a downed or removed
        // adapter fails every read until it is back.
        trace_printf("NDIS: receive error on %s: %s\n", d->descr, err);
        reopen_until_back(d, ni);
    }
}

int nd_close(int i)
{
    if (i < 0 || i >= nets_count.load() || i >= MAXNETS)
        return RC_NOTFOUND;
    NetDev* d = &netdevs[i];
    NetIface* ni = &nets[i];
    PlatPcap* check;
    {
        std::lock_guard<std::recursive_mutex> lk(d->send_mu);
        if (!d->check)
            return RC_NOOPEN;
        if (ni->admin_state.load() == IF_DOWN)
            return 0;
        ni->admin_state.store(IF_DOWN);
        d->thread_state.store(NDT_STOP);
        check = d->check;
        d->check = nullptr;
    }
    plat_pcap_close(check);
    // Up to 2 ticks for the thread to notice.
    for (int waited = 0; d->thread_state.load() == NDT_STOP && waited < 2 * 55; waited += 10)
        plat_sleep_ms(10);
    if (d->thread_state.load() == NDT_STOP) {
        trace_printf("Close timeout on NDIS device %d - %s\n", i, d->descr);
        trap();
    }
    ni->link_state.store(IF_DOWN);
    // The capture handle is the thread's: it closes it on its way out.
    return d->thread_state.load() == NDT_STOP ? RC_TIMEOUT : 0;
}

#include "platform/pcapdev.h"

#include "platform/clock.h"
#include "platform/offline.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <pcap/pcap.h>
#include <poll.h>

static_assert(PLAT_PCAP_ERRLEN >= PCAP_ERRBUF_SIZE);
static_assert(PLAT_DLT_EN10MB == DLT_EN10MB);
static_assert(PLAT_PCAP_WARN_PROMISC == PCAP_WARNING_PROMISC_NOTSUP);
static_assert(PLAT_PCAP_ERR_PROMISC == PCAP_ERROR_PROMISC_PERM_DENIED);
static_assert(PLAT_PCAP_ERR_NOT_UP == PCAP_ERROR_IFACE_NOT_UP);
static_assert(PLAT_PCAP_ERR_NO_DEV == PCAP_ERROR_NO_SUCH_DEVICE);

struct PlatPcap {
    pcap_t* p;
};

namespace {
void copy_err(char* err, const char* text)
{
    if (err)
        snprintf(err, PLAT_PCAP_ERRLEN, "%s", text ? text : "");
}

PlatPcap* wrap(pcap_t* p)
{
    PlatPcap* h = new (std::nothrow) PlatPcap{p};
    if (!h)
        pcap_close(p);
    return h;
}

struct Dispatch {
    PlatFrameFn fn;
    void* ctx;
};

void on_record(u_char* user, const struct pcap_pkthdr* hdr, const u_char* bytes)
{
    Dispatch* d = reinterpret_cast<Dispatch*>(user);
    d->fn(d->ctx, bytes, hdr->caplen, hdr->len, (int64_t)hdr->ts.tv_sec * 1000000 + hdr->ts.tv_usec);
}
}  // namespace

int plat_pcap_findall(PlatPcapDevFn fn, void* ctx, char* err)
{
    char ebuf[PCAP_ERRBUF_SIZE] = "";
    pcap_if_t* all = nullptr;
    if (pcap_findalldevs(&all, ebuf) != 0) {
        copy_err(err, ebuf);
        return -1;
    }
    for (pcap_if_t* d = all; d; d = d->next)
        fn(ctx, d->name, d->description, (d->flags & PCAP_IF_LOOPBACK) != 0);
    pcap_freealldevs(all);
    return 0;
}

PlatPcap* plat_pcap_open_live(const char* name, int snaplen, bool promisc, int timeout_ms, char* err)
{
    char ebuf[PCAP_ERRBUF_SIZE] = "";
    pcap_t* p = pcap_open_live(name, snaplen, promisc ? 1 : 0, timeout_ms, ebuf);
    copy_err(err, ebuf);
    return p ? wrap(p) : nullptr;
}

int plat_pcap_datalink(PlatPcap* h) { return pcap_datalink(h->p); }

int plat_pcap_open_capture(const char* name, const PlatPcapOpts* o, PlatPcap** out, char* err)
{
    char ebuf[PCAP_ERRBUF_SIZE] = "";
    *out = nullptr;
    copy_err(err, "");
    pcap_t* p = pcap_create(name, ebuf);
    if (!p) {
        copy_err(err, ebuf);
        return PCAP_ERROR;
    }
    pcap_set_snaplen(p, o->snaplen);
    pcap_set_promisc(p, o->promisc ? 1 : 0);
    pcap_set_immediate_mode(p, o->immediate ? 1 : 0);
    pcap_set_buffer_size(p, o->buffer_bytes);
    pcap_set_timeout(p, o->timeout_ms);
    int rc = pcap_activate(p);
    if (rc < 0) {
        copy_err(err, pcap_geterr(p));
        pcap_close(p);
        return rc;
    }
    if (rc > 0)
        copy_err(err, pcap_geterr(p));
    if (pcap_setnonblock(p, 1, ebuf) != 0) {
        copy_err(err, ebuf);
        pcap_close(p);
        return PCAP_ERROR;
    }
    PlatPcap* h = wrap(p);
    if (!h) {
        copy_err(err, strerror(ENOMEM));
        return PCAP_ERROR;
    }
    *out = h;
    return rc;
}

int plat_pcap_fd(PlatPcap* h) { return pcap_get_selectable_fd(h->p); }

int plat_pcap_dispatch(PlatPcap* h, PlatFrameFn fn, void* ctx, char* err)
{
    Dispatch d{fn, ctx};
    // -1: every record the read holds, not only the first.
    int n = pcap_dispatch(h->p, -1, on_record, reinterpret_cast<u_char*>(&d));
    if (n < 0) {
        copy_err(err, n == PCAP_ERROR_BREAK ? "break" : pcap_geterr(h->p));
        return -1;
    }
    return n;
}

namespace {
int wait_fd(PlatPcap* h, const struct timespec* timeout)
{
    struct pollfd pfd = {pcap_get_selectable_fd(h->p), POLLIN, 0};
    if (pfd.fd < 0)
        return -1;
    int n = ppoll(&pfd, 1, timeout, nullptr);
    if (n <= 0)
        return 0;
    if (pfd.revents & POLLIN)
        return 1;
    return (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) ? -1 : 0;
}
}  // namespace

int plat_pcap_wait(PlatPcap* h, int timeout_ms)
{
    struct timespec t = {timeout_ms / 1000, (long)(timeout_ms % 1000) * 1000000};
    return wait_fd(h, timeout_ms < 0 ? nullptr : &t);
}

int plat_pcap_wait_until(PlatPcap* h, int64_t deadline_ns)
{
    int64_t left = deadline_ns - plat_mono_ns();
    if (left < 0)
        left = 0;
    struct timespec t = {(time_t)(left / 1000000000), (long)(left % 1000000000)};
    return wait_fd(h, &t);
}

int plat_pcap_filter(PlatPcap* h, const char* text, char* err)
{
    struct bpf_program prog;
    if (pcap_compile(h->p, &prog, text, 1, PCAP_NETMASK_UNKNOWN) != 0) {
        copy_err(err, pcap_geterr(h->p));
        return -1;
    }
    int rc = pcap_setfilter(h->p, &prog);
    if (rc != 0)
        copy_err(err, pcap_geterr(h->p));
    pcap_freecode(&prog);
    return rc == 0 ? 0 : -1;
}

uint32_t plat_pcap_drops(PlatPcap* h)
{
    struct pcap_stat st = {};
    if (pcap_stats(h->p, &st) != 0)
        return 0;
    return st.ps_drop;
}

int plat_pcap_inject(PlatPcap* h, const void* frame, size_t len, char* err)
{
    if (plat_offline()) {
        copy_err(err, "reading a capture file: nothing is sent");
        return -1;
    }
    int n = pcap_inject(h->p, frame, len);
    if (n < 0) {
        copy_err(err, pcap_geterr(h->p));
        return -1;
    }
    if ((size_t)n != len) {
        copy_err(err, "short send");
        return -1;
    }
    return 0;
}

void plat_pcap_close(PlatPcap* h)
{
    if (!h)
        return;
    pcap_close(h->p);
    delete h;
}

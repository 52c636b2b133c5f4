// The capture library: listing adapters, the open check, and capture handles
// that receive without blocking and send whole frames.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t PLAT_PCAP_ERRLEN = 256;  // room for the library's error texts
constexpr int PLAT_DLT_EN10MB = 1;        // Ethernet link type

// Calls fn for each device the library lists, in its order. Returns 0, or -1
// with the library's error text in err when the list cannot be read.
using PlatPcapDevFn = void (*)(void* ctx, const char* name, const char* desc, bool loopback);
int plat_pcap_findall(PlatPcapDevFn fn, void* ctx, char* err);

struct PlatPcap;  // an open handle

// Opens name for a check. Returns the handle or null with the error text in
// err; an open that succeeded with a warning leaves its text in err.
PlatPcap* plat_pcap_open_live(const char* name, int snaplen, bool promisc, int timeout_ms, char* err);
int plat_pcap_datalink(PlatPcap* h);

// Capture handles: what to ask of the library before the handle becomes active.
struct PlatPcapOpts {
    int snaplen;
    bool promisc;
    bool immediate;     // deliver each frame at once, not in blocks
    int buffer_bytes;   // kernel buffer
    int timeout_ms;
};
// Opens and activates a non-blocking capture handle. Returns 0 with *out set,
// or the library's negative status (PCAP_ERROR_*) with its text in err; a
// positive status is a warning (the handle is open), e.g. promiscuous mode
// not supported.
int plat_pcap_open_capture(const char* name, const PlatPcapOpts* o, PlatPcap** out, char* err);
constexpr int PLAT_PCAP_WARN_PROMISC = 2;  // PCAP_WARNING_PROMISC_NOTSUP
constexpr int PLAT_PCAP_ERR_PROMISC = -11; // PCAP_ERROR_PROMISC_PERM_DENIED
constexpr int PLAT_PCAP_ERR_NOT_UP = -9;   // PCAP_ERROR_IFACE_NOT_UP
constexpr int PLAT_PCAP_ERR_NO_DEV = -5;   // PCAP_ERROR_NO_SUCH_DEVICE

// The descriptor that becomes readable when frames wait, or -1.
int plat_pcap_fd(PlatPcap* h);

// Hands every frame now waiting to fn, pointing into the library's buffer
// (valid only during the call), with its time stamp (µs since 1970, the
// kernel's wall clock at reception). Returns the number handed, 0 when none was
// waiting, or -1 with the text in err when the handle failed.
using PlatFrameFn = void (*)(void* ctx, const uint8_t* frame, uint32_t caplen, uint32_t wirelen, int64_t usec);
int plat_pcap_dispatch(PlatPcap* h, PlatFrameFn fn, void* ctx, char* err);

// Waits up to timeout_ms for the handle's descriptor. 1 readable, 0 time-out
// or signal, -1 when the descriptor reports an error or hang-up.
int plat_pcap_wait(PlatPcap* h, int timeout_ms);

// Waits as plat_pcap_wait, until the monotonic deadline (plat_mono_ns).
int plat_pcap_wait_until(PlatPcap* h, int64_t deadline_ns);
// Keeps only the frames that text (the library's filter language) matches,
// compiled for this handle. 0, or -1 with the text in err.
int plat_pcap_filter(PlatPcap* h, const char* text, char* err);
// Frames the kernel dropped for want of buffer since the handle was opened.
uint32_t plat_pcap_drops(PlatPcap* h);

// Sends one whole frame. Returns 0, or -1 with the text in err.
int plat_pcap_inject(PlatPcap* h, const void* frame, size_t len, char* err);

void plat_pcap_close(PlatPcap* h);

// Capture files read in place of adapters: one interface, "ndis_0", whose
// frames come from the files through the same frame handler as live frames.
// No adapter is opened; a frame the agent would send is reported, never sent.
#pragma once
#include <cstdint>

#include "runtime/result.h"

struct CapfileLan {
    uint32_t addr, mask, router;  // network order; the interface's own settings
};

// The network the capture was taken on, when none is given: the /24 whose
// addresses sent the most frames (IPv4 sources and ARP senders), with the
// highest host number no frame came from as the agent's own address.
// 0, RC_NOTFOUND when no frame names an address, or RC_NOOPEN with err.
int capfile_guess_lan(const char* path, CapfileLan* lan, char* err);

// Sets up interface 0 for the files: up, with lan's settings, its own MAC
// all zero (no frame of a capture is the agent's own), and a send routine
// that reports and refuses.
void capfile_iface_open(const CapfileLan* lan, const char* descr);

// Counted while reading.
struct CapfileCounts {
    uint32_t records;    // records read
    uint32_t short_frames;  // shorter than an Ethernet header: not decoded, as live
    uint32_t no_header;  // no packet header free: not decoded
    uint32_t not_sent;   // frames the agent would have sent
};
extern CapfileCounts capfile_counts;

// Reads one file. Before each record, before(usec) is called with its time
// stamp (the caller moves the clock); after it, after(). 0 at the end of the
// file, RC_NOOPEN when it cannot be read and RC_BADVALUE when it is not of
// Ethernet link type (err says why, nothing read), RC_NODATA when it is
// damaged part way (err says where; what came before was read).
constexpr unsigned CAPFILE_ERRLEN = 320;
int capfile_read(const char* path, void (*before)(int64_t usec), void (*after)(), char* err);

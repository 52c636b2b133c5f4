// What the benchmarks share: frames held in memory, the agent's set-up for
// the decoder on one office interface, and a frame handed to the decoder the
// way a capture thread hands it.
#pragma once
#include "alerts/alerts.h"
#include "alerts/eventlog.h"
#include "analysis/rx.h"
#include "config/params.h"
#include "netdb/buckets.h"
#include "netdb/hosts.h"
#include "netif/nets.h"
#include "netif/wire.h"
#include "runtime/lock.h"
#include "runtime/pkbuf.h"
#include "runtime/trace.h"

#include <pcap/pcap.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Frames back to back, each with its time stamp (µs since 1970); each at
// least an Ethernet header, at most RX_BUFSIZE.
struct Frames {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> offsets, lengths;
    std::vector<int64_t> usecs;
    void add(const uint8_t* f, uint32_t len, int64_t usec)
    {
        offsets.push_back((uint32_t)bytes.size());
        lengths.push_back(len);
        usecs.push_back(usec);
        bytes.insert(bytes.end(), f, f + len);
    }
};

// Every frame of a capture file (those shorter than an Ethernet header left out).
inline void frames_load(const char* path, Frames* out)
{
    char err[PCAP_ERRBUF_SIZE];
    pcap_t* p = pcap_open_offline(path, err);
    if (!p) {
        fprintf(stderr, "%s: %s\n", path, err);
        exit(1);
    }
    pcap_pkthdr* h;
    const u_char* d;
    while (pcap_next_ex(p, &h, &d) == 1) {
        uint32_t len = h->caplen < h->len ? h->caplen : h->len;
        if (len > RX_BUFSIZE)
            len = RX_BUFSIZE;
        if (len >= ETH_HLEN)
            out->add(d, len, (int64_t)h->ts.tv_sec * 1000000 + h->ts.tv_usec);
    }
    pcap_close(p);
}

inline bool bench_no_log(const char*) { return true; }

// The office LAN of the capture, 10.64.92.0/22 behind 10.64.94.1, with
// "Max conns" 100,000 and room for 8,192 computers; console lines go to
// console (the log nowhere, no event log file).
inline void bench_setup(void (*console)(const char*, size_t))
{
    locks_create();
    params.max_conns = 100000;
    params.max_mac_hosts = 8192;
    if (pk_init() != 0 || alerts_init() != 0 || tables_init() != 0 || placeholder_create() != 0)
        exit(1);
    trace_set_console_sink(console);
    trace_set_log_sink(bench_no_log);
    event_log_on.store(false);
    static const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x05};
    NetIface& n = nets[0];
    snprintf(n.name, sizeof n.name, "ndis_0");
    n.mac = mac;
    n.ipaddr = 0x0a5e400a;   // 10.64.94.10
    n.netmask = 0x00fcffff;  // 255.255.252.0
    n.router = 0x015e400a;   // 10.64.94.1
    nets_count = 1;
}

// Frame i to the decoder on the thread's own header, lent as a capture lends it.
inline void bench_frame(Frames& f, size_t i)
{
    pktbuf* p = pk_frame_header();
    uint8_t* b = f.bytes.data() + f.offsets[i];
    pk_borrow(p, b);
    p->buflen = RX_BUFSIZE;
    p->data = b + ETH_HLEN;
    p->datalen = f.lengths[i] - ETH_HLEN;
    p->iface = &nets[0];
    p->usec = f.usecs[i];
    tv_rx(0, p);
}

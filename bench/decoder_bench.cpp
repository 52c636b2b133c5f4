// Decoder benchmark: the real office capture loaded into memory, every frame
// through the frame decoder and connection tracking on one core. Reports
// frames per second ("items_per_second").
//
//   bench/build.sh [BUILD_DIR] && BUILD_DIR/decoder_bench [PCAP]
#include "alerts/alerts.h"
#include "analysis/rx.h"
#include "netdb/hosts.h"
#include "netif/nets.h"
#include "netif/wire.h"
#include "runtime/heap.h"
#include "runtime/lock.h"
#include "runtime/pkbuf.h"
#include "runtime/trace.h"

#include <benchmark/benchmark.h>
#include <pcap/pcap.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
const char* g_pcap = "tests/data/real.pcap";
std::vector<uint8_t> g_bytes;      // every frame, back to back
std::vector<uint32_t> g_offsets;   // where each frame starts in g_bytes
std::vector<uint32_t> g_lengths;
unsigned long g_traces;

void count_trace(const char*, size_t) { g_traces++; }
bool no_log(const char*) { return true; }

void load(const char* path)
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
        g_offsets.push_back((uint32_t)g_bytes.size());
        g_lengths.push_back(len);
        g_bytes.insert(g_bytes.end(), d, d + len);
    }
    pcap_close(p);
}

void setup()
{
    locks_create();
    if (pk_init() != 0 || alerts_init() != 0 || placeholder_create() != 0)
        exit(1);
    trace_set_console_sink(count_trace);
    trace_set_log_sink(no_log);
    static const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x05};
    NetIface& n = nets[0];
    snprintf(n.name, sizeof n.name, "ndis_0");
    n.mac = mac;
    // The office LAN of the capture: 10.64.92.0/22 behind 10.64.94.1.
    n.ipaddr = 0x0a5e400a;   // 10.64.94.10
    n.netmask = 0x00fcffff;  // 255.255.252.0
    n.router = 0x015e400a;   // 10.64.94.1
    nets_count = 1;
}

void BM_DecodeRealCapture(benchmark::State& state)
{
    size_t n = g_offsets.size();
    HeapStats before = heap_stats();
    for (auto _ : state) {
        for (size_t i = 0; i < n; i++) {
            pktbuf* p = pk_frame_header();
            uint8_t* f = g_bytes.data() + g_offsets[i];
            pk_borrow(p, f);
            p->buflen = RX_BUFSIZE;
            p->data = f + ETH_HLEN;
            p->datalen = g_lengths[i] - ETH_HLEN;
            p->iface = &nets[0];
            tv_rx(0, p);
        }
        alerts_run_pending();
    }
    HeapStats after = heap_stats();
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)n);
    state.counters["frames"] = (double)n;
    state.counters["heap_allocs"] = (double)(after.allocs - before.allocs);
    state.counters["traces"] = (double)g_traces;
}
BENCHMARK(BM_DecodeRealCapture)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc > 1)
        g_pcap = argv[1];
    load(g_pcap);
    for (uint32_t len : g_lengths) {
        if (len < ETH_HLEN) {
            fprintf(stderr, "frame shorter than an Ethernet header\n");
            return 1;
        }
    }
    setup();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

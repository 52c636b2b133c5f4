// Decoder benchmark: frames through the frame decoder and connection
// tracking on one core, "Max conns" 100,000. Reports frames per second
// ("items_per_second"); each workload is run once untimed first, so the
// figures are those of the tables in their steady state.
//
//   DecodeRealCapture        the real office capture (PCAP)
//   DecodeSynthetic/N/M      N computers of the LAN with M connections to the
//                            Internet, each a handshake, data both ways, an ack
//   BarePcapLoop             the capture file read by pcap_loop, frames only counted
//
//   bench/build.sh [BUILD_DIR] && taskset -c 2 BUILD_DIR/decoder_bench [PCAP]
// The synthetic LAN is 10.64.0.0/16: run one workload per process
// (--benchmark_filter) so that no other workload's hosts are in the tables.
#include "benchsetup.h"

#include "netdb/conns.h"
#include "netif/cksum.h"
#include "runtime/heap.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstring>

namespace {
const char* g_pcap = "tests/data/real.pcap";
Frames g_real;
unsigned long g_traces;

void count_trace(const char*, size_t) { g_traces++; }

// v in network order over n bytes at p.
void put_be(uint8_t* p, uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; i--, v >>= 8)
        p[i] = (uint8_t)v;
}
void put16(uint8_t* p, uint32_t v) { put_be(p, v, 2); }
void put32(uint8_t* p, uint32_t v) { put_be(p, v, 4); }

const uint8_t ROUTER_MAC[6] = {0x02, 0x42, 0xff, 0xff, 0xff, 0x01};

// The synthetic frames' time stamps: a microsecond apart.
int64_t synth_usec(const Frames* out) { return 1767225600000000 + (int64_t)out->offsets.size(); }

// One TCP segment with both checksums right; addresses in host order.
void segment(Frames* out, const uint8_t* dmac, const uint8_t* smac, uint32_t src, uint32_t dst, uint16_t sport,
             uint16_t dport, uint32_t seq, uint32_t ack, uint8_t flags, uint32_t datalen)
{
    uint8_t f[ETH_HLEN + 40 + 512] = {};
    memcpy(f, dmac, 6);
    memcpy(f + 6, smac, 6);
    put16(f + 12, ETHERTYPE_IP);
    uint8_t* ip = f + ETH_HLEN;
    ip[0] = 0x45;
    put16(ip + 2, 40 + datalen);
    ip[8] = 64;
    ip[9] = 6;
    put32(ip + 12, src);
    put32(ip + 16, dst);
    put16(ip + 10, (uint16_t)~inet_sum(ip, 20));
    uint8_t* t = ip + 20;
    put16(t, sport);
    put16(t + 2, dport);
    put32(t + 4, seq);
    put32(t + 8, ack);
    t[12] = 0x50;
    t[13] = flags;
    put16(t + 14, 65535);
    for (uint32_t i = 0; i < datalen; i++)
        t[20 + i] = (uint8_t)('a' + i % 26);
    uint8_t pseudo[12];
    memcpy(pseudo, ip + 12, 8);
    pseudo[8] = 0;
    pseudo[9] = 6;
    put16(pseudo + 10, 20 + datalen);
    put16(t + 16, (uint16_t)~inet_sum(t, 20 + datalen, inet_sum(pseudo, sizeof pseudo)));
    out->add(f, ETH_HLEN + 40 + datalen, synth_usec(out));
}

// The router's answer to the agent's ARP request for it, as a LAN's router
// gives it: from then on the agent knows the router, whose frames carry the
// addresses of every server.
void router_reply(Frames* out, uint32_t router, uint32_t agent, const uint8_t* agent_mac)
{
    uint8_t f[ETH_HLEN + 28] = {};
    memcpy(f, agent_mac, 6);
    memcpy(f + 6, ROUTER_MAC, 6);
    put16(f + 12, ETHERTYPE_ARP);
    uint8_t* a = f + ETH_HLEN;
    put16(a, 1);
    put16(a + 2, ETHERTYPE_IP);
    a[4] = 6;
    a[5] = 4;
    put16(a + 6, 2);
    memcpy(a + 8, ROUTER_MAC, 6);
    put32(a + 14, router);
    memcpy(a + 18, agent_mac, 6);
    put32(a + 24, agent);
    out->add(f, sizeof f, synth_usec(out));
}

// hosts computers of 10.64.128.0 on, conns connections to a fifth as many
// servers through the router 10.64.0.1; the six segments of every connection
// in turn, each step for all connections before the next, so that all of
// them are open at once.
constexpr uint32_t SYNTH_ROUTER = 0x0a400001u;
void synthesize(Frames* out, int hosts, int conns)
{
    constexpr uint8_t SYN = 0x02, ACK = 0x10, PSH = 0x08;
    int servers = conns / 5;
    router_reply(out, SYNTH_ROUTER, ntohl(nets[0].ipaddr.load()), nets[0].mac);
    for (int step = 0; step < 6; step++) {
        for (int j = 0; j < conns; j++) {
            int h = j % hosts;
            uint8_t mac[6] = {0x02, 0x42, 0x00, 0x00, (uint8_t)(h >> 8), (uint8_t)h};
            uint32_t local = 0x0a408000u + (uint32_t)h + 1;
            uint32_t remote = 0x5db80000u + (uint32_t)(j % servers);
            uint16_t lport = (uint16_t)(20000 + j / hosts);
            uint32_t s = 1000u * (uint32_t)j, r = 7000000u + 1000u * (uint32_t)j;
            switch (step) {
            case 0: segment(out, ROUTER_MAC, mac, local, remote, lport, 443, s, 0, SYN, 0); break;
            case 1: segment(out, mac, ROUTER_MAC, remote, local, 443, lport, r, s + 1, SYN | ACK, 0); break;
            case 2: segment(out, ROUTER_MAC, mac, local, remote, lport, 443, s + 1, r + 1, ACK, 0); break;
            case 3: segment(out, ROUTER_MAC, mac, local, remote, lport, 443, s + 1, r + 1, PSH | ACK, 100); break;
            case 4: segment(out, mac, ROUTER_MAC, remote, local, 443, lport, r + 1, s + 101, PSH | ACK, 500); break;
            case 5: segment(out, ROUTER_MAC, mac, local, remote, lport, 443, s + 101, r + 501, ACK, 0); break;
            }
        }
    }
}

void decode_all(Frames& f)
{
    for (size_t i = 0; i < f.offsets.size(); i++)
        bench_frame(f, i);
    alerts_run_pending();
}

void run(benchmark::State& state, Frames& f)
{
    decode_all(f);  // the records made: what follows is the steady state
    HeapStats before = heap_stats();
    for (auto _ : state)
        decode_all(f);
    HeapStats after = heap_stats();
    size_t n = f.offsets.size();
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)n);
    state.counters["frames"] = (double)n;
    state.counters["ns_per_frame"] =
        benchmark::Counter((double)state.iterations() * (double)n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["heap_allocs"] = (double)(after.allocs - before.allocs);
    state.counters["traces"] = (double)g_traces;
    state.counters["conns"] = (double)conns_by_kind[6].load();
}

void BM_DecodeRealCapture(benchmark::State& state) { run(state, g_real); }
BENCHMARK(BM_DecodeRealCapture)->Unit(benchmark::kMillisecond);

void BM_DecodeSynthetic(benchmark::State& state)
{
    // Made once per workload: a run of every benchmark must not decode
    // the previous workload's frames under this one's name.
    static Frames f;
    static int64_t made_for[2];
    if (f.offsets.empty() || made_for[0] != state.range(0) || made_for[1] != state.range(1)) {
        f = Frames{};
        synthesize(&f, (int)state.range(0), (int)state.range(1));
        made_for[0] = state.range(0);
        made_for[1] = state.range(1);
    }
    nets[0].netmask = htonl(0xffff0000u);
    nets[0].router = htonl(SYNTH_ROUTER);
    run(state, f);
}
BENCHMARK(BM_DecodeSynthetic)->Args({1000, 10000})->Args({5000, 50000})->Unit(benchmark::kMillisecond);

void count_frame(u_char* n, const pcap_pkthdr*, const u_char*) { ++*reinterpret_cast<uint64_t*>(n); }

void BM_BarePcapLoop(benchmark::State& state)
{
    uint64_t frames = 0;
    for (auto _ : state) {
        char err[PCAP_ERRBUF_SIZE];
        pcap_t* p = pcap_open_offline(g_pcap, err);
        if (!p) {
            state.SkipWithError(err);
            return;
        }
        pcap_loop(p, -1, count_frame, reinterpret_cast<u_char*>(&frames));
        pcap_close(p);
    }
    state.SetItemsProcessed((int64_t)frames);
    state.counters["ns_per_frame"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BarePcapLoop)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc > 1)
        g_pcap = argv[1];
    frames_load(g_pcap, &g_real);
    bench_setup(count_trace);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// LAN map benchmark: the map page's include routine for a LAN of 250
// computers, each with its IP host, on one core. Reports maps per second and
// the bytes of one map.
//
//   bench/netmap_build.sh [BUILD_DIR] && BUILD_DIR/netmap_bench
#include "config/params.h"
#include "netdb/hosts.h"
#include "netif/nets.h"
#include "rorez/rorez.h"
#include "runtime/clock.h"
#include "runtime/lock.h"
#include "webui/netmap.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {
uint32_t ip4(int a, int b, int c, int d)
{
    uint8_t p[4] = {(uint8_t)a, (uint8_t)b, (uint8_t)c, (uint8_t)d};
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

void make_lan(int hosts)
{
    locks_create();
    placeholder_create();
    ticks.store(100000);
    viewed_iface.store(0);
    nets_count.store(1);
    nets[0].ipaddr.store(ip4(10, 80, 0, 10));
    nets[0].netmask.store(ip4(255, 255, 0, 0));
    nets[0].router.store(ip4(10, 80, 0, 1));
    for (int i = 0; i < hosts; i++) {
        uint8_t mac[6] = {0x02, 0x42, 0x00, 0x00, (uint8_t)(i >> 8), (uint8_t)i};
        MacHost* h = machost_new(0, mac, ip4(10, 80, 1 + i / 200, 1 + i % 200), 5, -1);
        h->lastseen.store(100000 - (uint32_t)i * 50);
        h->permin_frames[i % 60] = (uint32_t)i * 3;
    }
}

void BM_NetMap250(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        WebSession* s = wi_newsess();
        netmap_ssi(s, nullptr);
        bytes = 0;
        for (const OutBlock* b = s->out_head; b; b = b->next)
            bytes += b->used;
        wi_delsess(s);
    }
    state.counters["map_bytes"] = (double)bytes;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NetMap250)->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv)
{
    make_lan(250);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

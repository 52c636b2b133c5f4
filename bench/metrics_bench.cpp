// The metrics page under load beside the decoder, in one process: the tables
// hold 1,000 hosts and 10,000 connections, the web server serves "metrics" on
// loopback from its own thread, and the decoder runs the real office capture
// on the main thread. The decoder's frame rate is measured alone, then while
// wrk fetches the page for 10 seconds, then alone again; the report gives the
// rates, the drop against the mean of the two quiet runs, and wrk's summary.
// For comparison the same load is then sent to a name the server does not
// have (a 404 answer, no page built), which shows what the load itself costs.
// The decoder, the web server and wrk run pinned to cores of their own
// (CPUS="decoder,web,wrk-first,wrk-second", default 1,2,3,4), so the figures
// do not depend on where the scheduler puts them.
//
//   bench/build.sh [BUILD_DIR] && BUILD_DIR/metrics_bench [PCAP] [SECONDS]
#include "benchsetup.h"

#include "config/params.h"
#include "config/users.h"
#include "netdb/conns.h"
#include "netdb/hosts.h"
#include "netdb/kinds.h"
#include "netdb/lanstate.h"
#include "netif/nets.h"
#include "netif/wire.h"
#include "rorez/emfs.h"
#include "rorez/rorez.h"
#include "runtime/lock.h"
#include "runtime/pkbuf.h"
#include "runtime/trace.h"
#include "webui/metrics.h"
#include "webui/pagedir.h"

#include <pcap/pcap.h>

#include <arpa/inet.h>
#include <pthread.h>
#include <sched.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {
Frames g_frames;
std::atomic<bool> g_serving{true};

void quiet(const char*, size_t) {}

// 1,000 computers of 10.1.0.0/16 and 10,000 connections between them and
// the Internet, before the capture adds its own.
void fill_tables()
{
    for (int i = 0; i < 1000; i++) {
        uint8_t mac[6] = {0x02, 0x42, 0, 0, (uint8_t)(i >> 8), (uint8_t)i};
        uint32_t ip = htonl(0x0a010000u + (uint32_t)i + 1);
        machost_new(0, mac, ip, KIND_ARP, -1);
        alerts_run_pending();
    }
    for (int i = 0; i < 10000; i++) {
        uint32_t local = htonl(0x0a010000u + (uint32_t)(i % 1000) + 1);
        uint32_t remote = htonl(0x5d000000u + (uint32_t)i);
        conn_new(0, KIND_TCP, local, (uint16_t)(40000 + i % 20000), remote, 443);
    }
}

int g_cpus[4] = {1, 2, 3, 4};

void pin(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0)
        fprintf(stderr, "metrics_bench: cannot pin to CPU %d\n", cpu);
}

// Starts wrk on url for the given seconds, on its two cores.
pid_t start_wrk(const std::string& url, const char* secs)
{
    static const char* auth = "Authorization: Basic YmVuY2g6YmVuY2g=";  // bench:bench
    std::string cpus = std::to_string(g_cpus[2]) + "," + std::to_string(g_cpus[3]);
    std::string dur = std::string("-d") + secs + "s";
    const char* argv[] = {"taskset", "-c", cpus.c_str(), "wrk", "-t2", "-c20", dur.c_str(), "-H", auth,
                          url.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "taskset", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        fprintf(stderr, "metrics_bench: wrk cannot be started (apt-get install -y wrk)\n");
        exit(2);
    }
    return pid;
}

double decode_for(double seconds, pid_t until_exit = 0)
{
    using clk = std::chrono::steady_clock;
    auto start = clk::now();
    uint64_t frames = 0;
    for (;;) {
        for (size_t i = 0; i < g_frames.offsets.size(); i++)
            bench_frame(g_frames, i);
        alerts_run_pending();
        frames += g_frames.offsets.size();
        double t = std::chrono::duration<double>(clk::now() - start).count();
        if (until_exit) {
            int st;
            if (waitpid(until_exit, &st, WNOHANG) == until_exit)
                return (double)frames / t;
        } else if (t >= seconds) {
            return (double)frames / t;
        }
    }
}
}  // namespace

int main(int argc, char** argv)
{
    const char* pcap = argc > 1 ? argv[1] : "tests/data/real.pcap";
    const char* secs = argc > 2 ? argv[2] : "10";
    if (const char* c = getenv("CPUS"))
        sscanf(c, "%d,%d,%d,%d", &g_cpus[0], &g_cpus[1], &g_cpus[2], &g_cpus[3]);
    pin(g_cpus[0]);
    frames_load(pcap, &g_frames);
    bench_setup(quiet);
    fill_tables();
    printf("tables: %d IP hosts, %d MAC hosts, %d connections\n", (int)iphost_count.load(),
           (int)lanstate[0].hosts.load(), (int)conns_by_kind[KIND_TCP].load());

    const char* password = "bench";
    char digest[DIGEST_TEXT_LEN + 1];
    password_digest(password, PERM_METRICS, digest);
    user_add("bench", digest, PERM_METRICS);
    em_set_directory(metrics_entry());
    webui_register_access();
    wi_configure(0, "index.htm");
    wi_set_poll_ms(50);
    if (wi_listen() != 0) {
        fprintf(stderr, "metrics_bench: the web server cannot listen\n");
        return 1;
    }
    int port = wi_listen_port();
    std::thread web([] {
        pin(g_cpus[1]);
        while (g_serving.load())
            wi_poll();
    });

    decode_for(2);  // the capture's own hosts and connections made, caches warm
    double quiet1 = decode_for(atof(secs));
    std::string base_url = "http://127.0.0.1:" + std::to_string(port) + "/";
    double loaded = decode_for(0, start_wrk(base_url + "metrics", secs));
    double quiet2 = decode_for(atof(secs));
    double control = decode_for(0, start_wrk(base_url + "nosuchpage", secs));
    double quiet3 = decode_for(atof(secs));
    g_serving.store(false);
    web.join();
    double base = (quiet1 + quiet2) / 2;
    double base2 = (quiet2 + quiet3) / 2;
    printf("decoder alone:                 %.0f frames/s\n", quiet1);
    printf("decoder beside wrk on metrics: %.0f frames/s\n", loaded);
    printf("decoder alone again:           %.0f frames/s\n", quiet2);
    printf("decoder beside wrk on a 404:   %.0f frames/s\n", control);
    printf("decoder alone a third time:    %.0f frames/s\n", quiet3);
    printf("drop beside metrics: %.2f %% (against the quiet runs before and after)\n", 100.0 * (base - loaded) / base);
    printf("drop beside the 404: %.2f %%\n", 100.0 * (base2 - control) / base2);
    return 0;
}

// The once-a-second housekeeping: which passes each run makes, counted from
// run 0, their effects on real records, and the re-entry guard.
#include "shell/housekeeping.h"

#include "config/params.h"
#include "netdb/conns.h"
#include "netdb/hosts.h"
#include "netdb/kinds.h"
#include "netdb/lanstate.h"

#include "../analysis/arpnets.h"

#include <set>
#include <string>

using namespace arptest;

namespace {
struct Housekeeping : ArpNets {
    void SetUp() override
    {
        ArpNets::SetUp();
        housekeeping_runs = 0;
        lanstate[0].flags.fetch_and(~LS_CHANGED);
    }
    void TearDown() override
    {
        tables_clear();
        housekeeping_runs = 0;
        lanstate[0].flags.fetch_and(~LS_CHANGED);
        ArpNets::TearDown();
    }
    size_t traps() const
    {
        size_t n = 0;
        for (size_t at = 0; (at = console().find("warning: trap at file", at)) != std::string::npos; at++)
            n++;
        return n;
    }
};

// An ARP request from addr, as a capture would hand it over.
void input_arp(uint32_t addr)
{
    static const Mac mac = {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}, none = {};
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &addr, text, sizeof text);
    RxFrame rx(arp_frame(1, mac, text, none, "192.168.1.5"));
    arp_input(rx.p);
}

std::set<uint32_t> runs_of(unsigned pass, uint32_t upto)
{
    std::set<uint32_t> s;
    for (uint32_t r = 0; r < upto; r++) {
        if (housekeeping_due(r) & pass)
            s.insert(r);
    }
    return s;
}
}  // namespace

TEST_F(Housekeeping, CadencesCountFromRunZero)
{
    EXPECT_EQ(runs_of(HK_TRAFFIC, 13), (std::set<uint32_t>{0, 3, 6, 9, 12}));
    EXPECT_EQ(runs_of(HK_CONNS, 41), (std::set<uint32_t>{0, 10, 20, 30, 40}));
    EXPECT_EQ(runs_of(HK_IPHOSTS, 22), (std::set<uint32_t>{1, 6, 11, 16, 21}));
    EXPECT_EQ(runs_of(HK_IFADDR, 11), (std::set<uint32_t>{1, 4, 7, 10}));
    // The runs after which the counter is 1, 21, 41.
    EXPECT_EQ(runs_of(HK_LANFILE, 61), (std::set<uint32_t>{0, 20, 40, 60}));
}

TEST_F(Housekeeping, EachTableAgesOnItsOwnRuns)
{
    // Runs with fresh records before every one: a closed TCP connection (due
    // at once), an idle IP host without owner or connections, a stale ARP
    // entry, a MAC host with frames in its current second; and the LAN marked
    // changed.
    static const Mac mac = {{0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}};
    std::set<uint32_t> conns_gone, hosts_gone, arp_gone, lan_written, history_kept;
    for (uint32_t run = 0; run < 22; run++) {
        ticks = 300000 + run * 18;
        uint32_t now = ticks.load();
        uint32_t remote = ip4("172.16.0.1") + (run << 24);
        Conn* c = conn_new(0, KIND_TCP, ip4("192.168.1.5"), 1025, remote, 80);
        ASSERT_NE(c, nullptr);
        c->state = TCPS_CLOSED;
        IpHost* h = iphost_new(0, remote);
        ASSERT_NE(h, nullptr);
        h->lastpkt = now - (uint32_t)params.idle_host - 1;
        uint32_t arp_addr = ip4("192.168.1.100") + (run << 24);
        ticks = now - ARP_MAX_IDLE - 1;
        input_arp(arp_addr);
        ticks = now;
        lanstate[0].flags.fetch_or(LS_CHANGED);
        MacHost* m = machost_new(0, mac.b, ip4("192.168.1.50"), KIND_ARP, -1);
        ASSERT_NE(m, nullptr);
        m->secframes = 7;

        tv_housekeeping();
        EXPECT_EQ(housekeeping_runs.load(), run + 1);
        if (!conn_find(ip4("192.168.1.5"), remote, 1025, 80, KIND_TCP))
            conns_gone.insert(run);
        if (!iphost_find(0, remote))
            hosts_gone.insert(run);
        ArpEntry e;
        if (arp_lookup(0, arp_addr, &e) != 0)
            arp_gone.insert(run);
        if (!(lanstate[0].flags.load() & LS_CHANGED))
            lan_written.insert(run);
        if (m->secframes.load() == 0 && m->persec_frames[m->sec] == 7)
            history_kept.insert(run);
        // Whatever survived is cleared for the next run's fresh records.
        tables_clear();
        arp_flush();
    }
    EXPECT_EQ(conns_gone, (std::set<uint32_t>{0, 10, 20}));
    EXPECT_EQ(arp_gone, (std::set<uint32_t>{0, 10, 20}));
    EXPECT_EQ(hosts_gone, (std::set<uint32_t>{1, 6, 11, 16, 21}));
    EXPECT_EQ(lan_written, (std::set<uint32_t>{0, 20}));
    EXPECT_EQ(history_kept.size(), 22u);  // the MAC host pass runs every time
    EXPECT_EQ(traps(), 0u) << console();
}

TEST_F(Housekeeping, TrafficHalvesEveryThirdSecondOnceItStops)
{
    nets[0].traffic = 1000;
    nets[1].traffic = 7;
    uint32_t seen[10];
    for (int run = 0; run < 10; run++) {
        tv_housekeeping();
        seen[run] = nets[0].traffic;
    }
    const uint32_t want[10] = {500, 500, 500, 250, 250, 250, 125, 125, 125, 62};
    for (int run = 0; run < 10; run++)
        EXPECT_EQ(seen[run], want[run]) << "after run " << run;
    EXPECT_EQ(nets[1].traffic, 0u);
}

TEST_F(Housekeeping, RunsOneSweepStepAPerSecondWhileASweepIsOn)
{
    ASSERT_EQ(arp_scanstep(0), 0);
    size_t runs = 0;
    while (arp_scanpos(0) != 0 && runs < 100) {
        size_t before = wire().sent.size();
        tv_housekeeping();
        runs++;
        EXPECT_LE(wire().sent.size() - before, 6u);
    }
    EXPECT_EQ(runs, 42u);
    EXPECT_EQ(wire().sent.size(), 254u);
    size_t after = wire().sent.size();
    tv_housekeeping();
    EXPECT_EQ(wire().sent.size(), after);  // no sweep, no request
}

namespace {
uint32_t g_inner_runs_before, g_inner_runs_after, g_inner_traffic_before, g_inner_traffic_after;
bool g_inner_ran;
void run_again()
{
    if (g_inner_ran)
        return;
    g_inner_ran = true;
    g_inner_runs_before = housekeeping_runs.load();
    g_inner_traffic_before = nets[0].traffic;
    tv_housekeeping();
    g_inner_runs_after = housekeeping_runs.load();
    g_inner_traffic_after = nets[0].traffic;
}
}  // namespace

TEST_F(Housekeeping, ARunThatFindsAnotherRunningLeavesItsGuardAlone)
{
    // The sweep's transmit routine starts a second run in the middle of the first.
    ASSERT_EQ(arp_scanstep(0), 0);
    nets[0].traffic = 64;
    g_inner_ran = false;
    wire().during = run_again;
    OutputCapture::console().clear();
    tv_housekeeping();
    wire().during = nullptr;
    EXPECT_EQ(traps(), 1u) << console();
    // The second run did nothing at all: no halving, no count.
    EXPECT_EQ(g_inner_traffic_after, g_inner_traffic_before);
    EXPECT_EQ(g_inner_runs_after, g_inner_runs_before);
    EXPECT_EQ(nets[0].traffic, 32u);
    EXPECT_EQ(housekeeping_runs.load(), 1u);

    // The first run released its guard: the next one runs without a trap.
    OutputCapture::console().clear();
    tv_housekeeping();
    EXPECT_EQ(housekeeping_runs.load(), 2u);
    EXPECT_EQ(traps(), 0u) << console();
}

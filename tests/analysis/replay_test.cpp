// Captures replayed through the decoder frame by frame, each frame in a block
// of exactly its captured size: the random capture (mostly malformed frames)
// and an hour of a real office LAN. Nothing is read past a frame (the
// sanitizer build checks), every buffer and in-flight count goes back, and
// clearing the tables returns every byte the replay took.
#include "analysis/anomaly.h"
#include "analysis/arp.h"
#include "runtime/heap.h"
#include "lan.h"

#include <pcap/pcap.h>

namespace {
std::string pcap_path(const char* name)
{
    std::string here = __FILE__;  // .../tests/analysis/replay_test.cpp
    std::string root = here.substr(0, here.rfind("/tests/"));
    return root + "/tests/data/" + name;
}

struct Replay : DecoderLan {
    // Frames replayed; fails the test when the file cannot be read.
    size_t replay(const char* name)
    {
        char err[PCAP_ERRBUF_SIZE];
        pcap_t* p = pcap_open_offline(pcap_path(name).c_str(), err);
        EXPECT_NE(p, nullptr) << err;
        if (!p)
            return 0;
        pcap_pkthdr* h;
        const u_char* d;
        size_t n = 0;
        while (pcap_next_ex(p, &h, &d) == 1) {
            uint32_t len = h->caplen < h->len ? h->caplen : h->len;
            if (len < 14 || len > RX_BUFSIZE)
                continue;  // the capture thread never hands these on
            rx(Bytes8(d, d + len));
            n++;
            if (HasFailure())
                break;
        }
        pcap_close(p);
        return n;
    }
    uint32_t outstanding() const
    {
        HeapStats s = heap_stats();
        return s.alloc_bytes - s.free_bytes;
    }
};

TEST_F(Replay, RandomAndRealCapturesLeaveNothingBehind)
{
    struct {
        const char* file;
        size_t min_frames;  // of a length a capture thread hands on
        const char* addr;
        const char* mask;
    } t[] = {
        {"random.pcap", 3000, "192.168.1.5", "255.255.255.0"},
        {"real.pcap", 60000, "10.64.94.10", "255.255.252.0"},
    };
    for (auto& c : t) {
        arp_flush();
        tables_clear();
        rx_anomalies_clear();
        uint32_t base = outstanding();
        nets[0].ipaddr = ip4(c.addr);
        nets[0].netmask = ip4(c.mask);
        size_t n = replay(c.file);
        EXPECT_GT(n, c.min_frames) << c.file;
        EXPECT_EQ(nets[0].rx_total, (uint32_t)n) << c.file;
        EXPECT_EQ(inflight_count(), 0u);
        if (strcmp(c.file, "real.pcap") == 0) {
            // The office LAN: hosts, connections and NetBIOS names.
            EXPECT_GT(lanstate[0].hosts.load(), 10) << c.file;
            EXPECT_GT(lanstate[0].conns.load(), 100) << c.file;
            int named = 0;
            for (auto& head : machost_heads())
                for (MacHost* h = head.load(); h; h = h->next.load())
                    named += machost_namesrc(h) == NAMESRC_NETBIOS;
            EXPECT_GT(named, 0);
        } else {
            uint32_t malformed = 0;
            for (int a = 0; a < RXA_COUNT; a++)
                malformed += rx_anomaly_count((RxAnomaly)a);
            EXPECT_GT(malformed, 0u);
        }
        arp_flush();
        tables_clear();
        EXPECT_EQ(outstanding(), base) << c.file;
        nets[0].rx_total = 0;
    }
}
}  // namespace

// The interfaces on a real LAN of network namespaces: discovery, capture,
// sending and addressing against veth devices. Runs only when the system test
// of the interfaces starts it inside its LAN (TARVIK_LAN_DEV set); elsewhere
// it is skipped.
#include "alerts/alerts.h"
#include "netif/capture.h"
#include "netif/cksum.h"
#include "netif/dnsservers.h"
#include "netif/nets.h"
#include "netif/standby.h"
#include "netif/viewiface.h"
#include "netif/winp.h"
#include "runtime/lock.h"
#include "runtime/pkbuf.h"
#include "runtime/trace.h"

#include "../ip4.h"
#include "../mac.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
std::mutex g_out_mu;
std::string g_out;  // everything traced, from every thread

void sink(const char* t, size_t n)
{
    std::lock_guard<std::mutex> lk(g_out_mu);
    g_out.append(t, n);
}

size_t out_mark()
{
    std::lock_guard<std::mutex> lk(g_out_mu);
    return g_out.size();
}

std::string out_since(size_t mark)
{
    alerts_run_pending();
    std::lock_guard<std::mutex> lk(g_out_mu);
    return g_out.substr(mark);
}

size_t count_of(const std::string& hay, const std::string& needle)
{
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
        n++;
    return n;
}

const char* env(const char* name)
{
    const char* v = getenv(name);
    return v ? v : "";
}

int sh(const std::string& cmd) { return system(cmd.c_str()); }

std::string peer(const std::string& cmd) { return std::string("ip netns exec ") + env("TARVIK_LAN_PEER_NS") + " " + cmd; }

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool mac_of(const std::string& dev, uint8_t mac[6])
{
    std::string t = read_file("/sys/class/net/" + dev + "/address");
    unsigned b[6];
    if (sscanf(t.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
        return false;
    for (int i = 0; i < 6; i++)
        mac[i] = (uint8_t)b[i];
    return true;
}

int index_of(const char* dev)
{
    for (int i = 0; i < nets_count.load(); i++) {
        if (strcmp(nets[i].descr, dev) == 0)
            return i;
    }
    return -1;
}

template <typename Pred>
bool wait_until(Pred p, int ms = 5000)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (p())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return p();
}

// Waits until the frame count has not moved for a second.
uint32_t settled_count(const NetDev* d)
{
    uint32_t last = d->rx_frames;
    for (int quiet = 0; quiet < 10;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        uint32_t now = d->rx_frames;
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
    return last;
}

// A capture file of n frames of an experimental Ethertype, from made-up
// addresses, so that nothing on the LAN answers them.
std::string write_frames(int n)
{
    std::string path = std::string("/tmp/tarvik-lan-") + std::to_string(getpid()) + ".pcap";
    FILE* f = fopen(path.c_str(), "wb");
    uint32_t gh[6] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 1};
    fwrite(gh, sizeof gh, 1, f);
    for (int i = 0; i < n; i++) {
        uint32_t len = 60 + (uint32_t)(i * 97 % 1455);
        std::vector<uint8_t> fr(len, (uint8_t)i);
        const Mac dst = {{0x02, 0x00, 0x5e, 0x10, 0x00, 0x01}}, src = {{0x02, 0x00, 0x5e, 0x10, 0x00, 0x02}};
        memcpy(&fr[0], dst.b, 6);
        memcpy(&fr[6], src.b, 6);
        fr[12] = 0x88;
        fr[13] = 0xb5;
        uint32_t rh[4] = {0, (uint32_t)i * 100, len, len};  // 100 us apart
        fwrite(rh, sizeof rh, 1, f);
        fwrite(fr.data(), len, 1, f);
    }
    fclose(f);
    return path;
}

// A frame for the LAN in a pool buffer: Ethernet, an IPv4 header from the
// writer, and a payload of bytes counting up.
pktbuf* build_frame(int iface, const uint8_t dst_mac[6], uint32_t src, uint32_t dst, uint8_t proto, uint16_t paylen)
{
    uint32_t total = 14 + 20 + paylen;
    pktbuf* p = pk_alloc(total);
    if (!p)
        return nullptr;
    uint8_t* f = p->buffer;
    memcpy(f, dst_mac, 6);
    memcpy(f + 6, nets[iface].mac, 6);
    f[12] = 0x08;
    f[13] = 0x00;
    for (uint16_t k = 0; k < paylen; k++)
        f[34 + k] = (uint8_t)k;
    memcpy(f + 14 + 12, &src, 4);
    memcpy(f + 14 + 16, &dst, 4);
    p->data = f + 34;
    ip_header_write(p, 0x1234, proto, 0x4000, (uint16_t)(20 + paylen));
    p->data = f;
    p->datalen = total;
    p->iface = &nets[iface];
    return p;
}

struct NetifLan : testing::Test {
    static inline int i0 = -1, i1 = -1;
    static inline uint8_t peer_mac[6];

    static void SetUpTestSuite()
    {
        if (!getenv("TARVIK_LAN_DEV"))
            return;
        trace_set_console_sink(sink);
        ASSERT_EQ(nets_attach(), 0);
        i0 = index_of(env("TARVIK_LAN_DEV"));
        i1 = index_of(env("TARVIK_LAN_DEV2"));
        ASSERT_GE(i0, 0);
        ASSERT_GE(i1, 0);
        ASSERT_TRUE(wait_until([] { return netdevs[i0].cap && netdevs[i1].cap; }));
        // As start-up does once the capture tasks run.
        for (int i = 0; i < nets_count.load(); i++)
            tv_winp(i);
        // The peer's address, learned by hand: nothing here resolves it.
        std::string cmd = peer(std::string("cat /sys/class/net/") + env("TARVIK_LAN_PEER_DEV") + "/address");
        FILE* p = popen(cmd.c_str(), "r");
        unsigned b[6] = {};
        ASSERT_EQ(fscanf(p, "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]), 6);
        pclose(p);
        for (int i = 0; i < 6; i++)
            peer_mac[i] = (uint8_t)b[i];
    }

    void SetUp() override
    {
        if (!getenv("TARVIK_LAN_DEV"))
            GTEST_SKIP() << "runs inside the LAN of the interfaces' system test";
    }
};

TEST_F(NetifLan, BindsEachVethWithItsSettings)
{
    EXPECT_EQ(nets_count.load(), 2);  // loopback and the pseudo-devices are not adapters
    for (int i : {i0, i1}) {
        char name[12];
        snprintf(name, sizeof name, "ndis_%d", i);
        EXPECT_STREQ(nets[i].name, name);
        Mac mac;
        ASSERT_TRUE(mac_of(nets[i].descr, mac.b));
        EXPECT_EQ(mac_at(nets[i].mac), mac);
        EXPECT_EQ(nets[i].admin_state.load(), IF_UP);
        EXPECT_TRUE(netdevs[i].flags.load() & ND_BOUND);
        EXPECT_EQ(netdevs[i].task.state.load(), TS_READY);
    }
    EXPECT_EQ(nets[i0].ipaddr.load(), ip4(env("TARVIK_LAN_IP")));
    EXPECT_EQ(nets[i0].netmask.load(), ip4("255.255.255.0"));
    EXPECT_EQ(nets[i0].router.load(), ip4(env("TARVIK_LAN_ROUTER")));
    EXPECT_EQ(nets[i0].link_state.load(), IF_UP);
    EXPECT_FALSE(nets[i0].flags.load() & NF_DHCP);  // a permanent address
    // The second has a leased address and no router.
    EXPECT_EQ(nets[i1].ipaddr.load(), ip4(env("TARVIK_LAN_IP2")));
    EXPECT_TRUE(nets[i1].flags.load() & NF_DHCP);
    EXPECT_EQ(nets[i1].router.load(), 0u);
    EXPECT_EQ(nets[i1].link_state.load(), IF_DOWN);
    EXPECT_EQ(dnsservers[0].load(), ip4(env("TARVIK_LAN_ROUTER")));
}

TEST_F(NetifLan, CountsEveryFrameFromAnotherHost)
{
    const int K = 25;
    std::string file = write_frames(K);
    NetDev* d = &netdevs[i0];
    uint32_t before = settled_count(d), bytes = nets[i0].bytes_received;
    ASSERT_EQ(sh(peer(std::string("tcpreplay -q -i ") + env("TARVIK_LAN_PEER_DEV") + " " + file + " >/dev/null 2>&1")), 0);
    EXPECT_EQ(settled_count(d) - before, (uint32_t)K);
    uint32_t payload = 0, longest = 0;
    for (int i = 0; i < K; i++) {
        uint32_t len = 60 + (uint32_t)(i * 97 % 1455);
        payload += len - 14;
        longest = len > longest ? len : longest;
    }
    EXPECT_EQ(nets[i0].bytes_received - bytes, payload);
    EXPECT_GE(d->largest, longest);
    // The decoder's stand-in gave every header back.
    EXPECT_EQ(pk_pool_stats(PK_POOL_EMPTY).cur, (uint32_t)PK_EMPTY_COUNT);
    unlink(file.c_str());
}

TEST_F(NetifLan, BurstAtTopSpeedLosesNoFrame)
{
    NetDev* d = &netdevs[i0];
    // Frames the agent itself sends meanwhile (ARP for a router the replayed
    // DHCP replies name) are captured too: they are not the sender's.
    auto sent_by_us = [] {
        uint32_t n = 0;
        for (int i = 0; i < nets_count.load(); i++)
            n += nets[i].frames_sent;
        return n;
    };
    uint32_t before = settled_count(d);
    uint32_t ours_before = sent_by_us();
    std::string pcap = std::string(env("TARVIK_LAN_PCAPS")) + "/real.pcap";
    // The benchmark replays it several times over.
    int loops = getenv("TARVIK_LAN_BURST_LOOPS") ? atoi(getenv("TARVIK_LAN_BURST_LOOPS")) : 1;
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(sh(peer(std::string("tcpreplay -q --topspeed --loop=") + std::to_string(loops) + " -i " +
                      env("TARVIK_LAN_PEER_DEV") + " " + pcap + " >/dev/null 2>&1")),
              0);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    uint32_t got = settled_count(d) - before;
    uint32_t ours = sent_by_us() - ours_before;
    EXPECT_EQ(got - ours, 62781u * (uint32_t)loops) << ours << " sent by the agent";
    EXPECT_EQ(d->nobuf, 0u);
    printf("burst: %u frames in %.3f s of sending (%.0f frames/s)\n", got, secs, got / secs);
}

TEST_F(NetifLan, SentFrameArrivesByteExact)
{
    std::string file = std::string("/tmp/tarvik-sent-") + std::to_string(getpid()) + ".pcap";
    char filter[96];
    const uint8_t* m = nets[i0].mac;
    snprintf(filter, sizeof filter, "ether src %02x:%02x:%02x:%02x:%02x:%02x and ip proto 253", m[0], m[1], m[2], m[3],
             m[4], m[5]);
    std::string cmd = peer(std::string("tcpdump -U -c 1 -i ") + env("TARVIK_LAN_PEER_DEV") + " -w " + file + " '" +
                           filter + "' 2>&1");
    FILE* td = popen(cmd.c_str(), "r");
    char line[256];
    ASSERT_TRUE(fgets(line, sizeof line, td));  // "listening on ..."
    uint32_t peer_ip = ip4(env("TARVIK_LAN_ROUTER"));
    pktbuf* p = build_frame(i0, peer_mac, nets[i0].ipaddr.load(), peer_ip, 253, 300);
    ASSERT_TRUE(p);
    std::string sent(reinterpret_cast<char*>(p->data), p->datalen);
    uint32_t frames = nets[i0].frames_sent, bytes = nets[i0].bytes_sent;
    EXPECT_EQ(nd_send(p), 0);
    pclose(td);
    std::string cap = read_file(file);
    unlink(file.c_str());
    ASSERT_GE(cap.size(), 24u + 16u + sent.size());
    uint32_t caplen;
    memcpy(&caplen, cap.data() + 24 + 8, 4);
    EXPECT_EQ(caplen, sent.size());
    EXPECT_EQ(cap.substr(40, sent.size()), sent);
    EXPECT_EQ(nets[i0].frames_sent - frames, 1u);
    EXPECT_EQ(nets[i0].bytes_sent - bytes, (uint32_t)sent.size());
    EXPECT_EQ(pk_pool_stats(PK_POOL_LARGE).cur, (uint32_t)PK_LARGE_COUNT);
}

TEST_F(NetifLan, FrameToThisComputerReachesItsOwnStack)
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = nets[i0].ipaddr.load();
    a.sin_port = htons(40999);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const uint16_t paylen = 8 + 5;
    pktbuf* p = build_frame(i0, nets[i0].mac, ip4(env("TARVIK_LAN_ROUTER")), nets[i0].ipaddr.load(), 17, paylen);
    ASSERT_TRUE(p);
    uint8_t* udp = p->data + 34;
    const uint8_t hdr[8] = {0x9c, 0x40, 0xa0, 0x27, 0, (uint8_t)paylen, 0, 0};  // 40000 -> 40999, no checksum
    memcpy(udp, hdr, 8);
    memcpy(udp + 8, "hello", 5);
    EXPECT_EQ(nd_send(p), 0);
    pollfd pf = {s, POLLIN, 0};
    ASSERT_EQ(poll(&pf, 1, 3000), 1);
    char buf[32];
    ssize_t n = recv(s, buf, sizeof buf, 0);
    EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), "hello");
    close(s);
}

TEST_F(NetifLan, SendErrorsAreCountedAndASendThatWorksAgainIsReported)
{
    std::string dev = env("TARVIK_LAN_DEV");
    uint32_t peer_ip = ip4(env("TARVIK_LAN_ROUTER"));
    // Frames longer than the link takes fail; after a resume they do not disable the interface.
    tv_resumed.store(1);
    ASSERT_EQ(sh("ip link set " + dev + " mtu 1000"), 0);
    size_t mark = out_mark();
    for (int k = 0; k < 11; k++)
        EXPECT_EQ(nd_send(build_frame(i0, peer_mac, nets[i0].ipaddr.load(), peer_ip, 253, 1200)), -1);
    std::string out = out_since(mark);
    EXPECT_EQ(count_of(out, "NDIS: Send error "), 10u) << out;
    EXPECT_NE(out.find("NDIS: Send error 10\n"), std::string::npos);
    EXPECT_EQ(nets[i0].link_state.load(), IF_UP);
    ASSERT_EQ(sh("ip link set " + dev + " mtu 1500"), 0);
    mark = out_mark();
    EXPECT_EQ(nd_send(build_frame(i0, peer_mac, nets[i0].ipaddr.load(), peer_ip, 253, 100)), 0);
    EXPECT_NE(out_since(mark).find("NDIS: send OK\n"), std::string::npos);
    EXPECT_EQ(netdevs[i0].send_errors, 0u);

    // Outside a resume the first failure disables the viewed interface, with its alerts.
    tv_resumed.store(0);
    viewed_iface.store(i0);
    ASSERT_EQ(sh("ip link set " + dev + " mtu 1000"), 0);
    mark = out_mark();
    EXPECT_EQ(nd_send(build_frame(i0, peer_mac, nets[i0].ipaddr.load(), peer_ip, 253, 1200)), -1);
    EXPECT_EQ(nets[i0].link_state.load(), IF_DOWN);
    EXPECT_FALSE(netdevs[i0].flags.load() & ND_WORKING);
    EXPECT_EQ(nd_send(build_frame(i0, peer_mac, nets[i0].ipaddr.load(), peer_ip, 253, 100)), -1);
    out = out_since(mark);
    EXPECT_NE(out.find("nd_send: iface " + dev + " not up\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ALERT: Network Interface " + dev + " has been disabled"), std::string::npos) << out;
    // Whether the agent is left without a working LAN depends on the other
    // interface, which may have taken a router from earlier replayed traffic.
    bool others_work = false;
    for (int j = 0; j < nets_count.load(); j++)
        others_work |= j != i0 && (netdevs[j].flags.load() & ND_WORKING);
    EXPECT_EQ(out.find("ALERT: The system has no working LANs") != std::string::npos, !others_work) << out;
    ASSERT_EQ(sh("ip link set " + dev + " mtu 1500"), 0);
    iface_declare_working(i0);
    EXPECT_EQ(nets[i0].link_state.load(), IF_UP);
    EXPECT_TRUE(netdevs[i0].flags.load() & ND_WORKING);
    EXPECT_EQ(pk_pool_stats(PK_POOL_LARGE).cur, (uint32_t)PK_LARGE_COUNT);
}

TEST_F(NetifLan, WithTheEmptyPoolTakenFramesArriveOnTheThreadsOwnHeader)
{
    NetDev* d = &netdevs[i0];
    std::vector<pktbuf*> held;
    for (;;) {
        pktbuf* p = pk_alloc(0);
        ASSERT_TRUE(p);
        if (!(p->flags & PKF_EMPTY)) {
            pk_free(p);
            break;
        }
        held.push_back(p);
    }
    const int K = 5;
    std::string file = write_frames(K);
    uint32_t before = settled_count(d), nobuf = d->nobuf;
    ASSERT_EQ(sh(peer(std::string("tcpreplay -q -i ") + env("TARVIK_LAN_PEER_DEV") + " " + file + " >/dev/null 2>&1")), 0);
    // The capture thread does not wait on the pool, and takes no pool buffer.
    EXPECT_EQ(settled_count(d) - before, (uint32_t)K);
    EXPECT_EQ(d->nobuf, nobuf);
    EXPECT_EQ(pk_pool_stats(PK_POOL_EMPTY).cur, 0u);
    EXPECT_EQ(pk_pool_stats(PK_POOL_SMALL).cur, (uint32_t)PK_SMALL_COUNT);
    EXPECT_EQ(pk_pool_stats(PK_POOL_LARGE).cur, (uint32_t)PK_LARGE_COUNT);
    for (pktbuf* p : held)
        pk_free(p);
    EXPECT_EQ(pk_pool_stats(PK_POOL_EMPTY).cur, (uint32_t)PK_EMPTY_COUNT);
    unlink(file.c_str());
}

TEST_F(NetifLan, DownedAdapterIsNotUpAndCaptureResumesWithoutSpinning)
{
    std::string dev = env("TARVIK_LAN_DEV");
    NetDev* d = &netdevs[i0];
    ASSERT_EQ(sh("ip link set " + dev + " down"), 0);
    ASSERT_TRUE(wait_until([&] { return nets[i0].link_state.load() == IF_DOWN; }));
    size_t mark = out_mark();
    uint32_t peer_ip = ip4(env("TARVIK_LAN_ROUTER"));
    EXPECT_EQ(nd_send(build_frame(i0, peer_mac, nets[i0].ipaddr.load(), peer_ip, 253, 100)), -1);
    EXPECT_NE(out_since(mark).find("nd_send: iface " + dev + " not up\n"), std::string::npos);

    // While it is down the thread waits between its attempts instead of spinning.
    rusage r0, r1;
    getrusage(RUSAGE_SELF, &r0);
    uint32_t reopens = d->reopens;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    getrusage(RUSAGE_SELF, &r1);
    double cpu = (double)(r1.ru_utime.tv_sec - r0.ru_utime.tv_sec + r1.ru_stime.tv_sec - r0.ru_stime.tv_sec) +
                 (double)(r1.ru_utime.tv_usec - r0.ru_utime.tv_usec + r1.ru_stime.tv_usec - r0.ru_stime.tv_usec) / 1e6;
    EXPECT_LT(cpu, 0.5);
    EXPECT_EQ(d->reopens, reopens);
    EXPECT_EQ(d->cap.load(), nullptr);

    ASSERT_EQ(sh("ip link set " + dev + " up"), 0);
    // The thread opens the capture first and then marks the link up.
    ASSERT_TRUE(wait_until([&] { return d->cap != nullptr && nets[i0].link_state.load() == IF_UP; }, 5000));
    const int K = 7;
    std::string file = write_frames(K);
    uint32_t before = settled_count(d);
    ASSERT_EQ(sh(peer(std::string("tcpreplay -q -i ") + env("TARVIK_LAN_PEER_DEV") + " " + file + " >/dev/null 2>&1")), 0);
    EXPECT_EQ(settled_count(d) - before, (uint32_t)K);
    unlink(file.c_str());
}

TEST_F(NetifLan, AddressReadsLandInTheirOwnEntryAndFindALaterLease)
{
    std::string dev2 = env("TARVIK_LAN_DEV2");
    uint32_t ip0 = ip4(env("TARVIK_LAN_IP")), ip1 = ip4(env("TARVIK_LAN_IP2"));
    std::atomic<bool> stop{false}, crossed{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; t++)
        readers.emplace_back([&, t] {
            for (int k = 0; k < 100; k++)
                tv_winp((t + k) % 2 ? i0 : i1);
        });
    std::thread checker([&] {
        while (!stop.load()) {
            if (nets[i0].ipaddr.load() != ip0 || nets[i1].ipaddr.load() != ip1)
                crossed.store(true);
        }
    });
    for (auto& r : readers)
        r.join();
    stop.store(true);
    checker.join();
    EXPECT_FALSE(crossed.load());

    // The viewed interface, fixed by hand, loses its address: it stops
    // working until a lease comes, and the next read finds that lease.
    view_iface_auto = false;
    viewed_iface.store(i1);
    ASSERT_EQ(sh("ip addr flush dev " + dev2), 0);
    EXPECT_EQ(tv_winp(i1), -8);
    EXPECT_EQ(nets[i1].link_state.load(), IF_DOWN);
    EXPECT_FALSE(netdevs[i1].flags.load() & ND_WORKING);
    EXPECT_EQ(tv_winp(i1), -8);
    ASSERT_EQ(sh("ip addr add 10.78.0.30/24 dev " + dev2 + " valid_lft 600 preferred_lft 600"), 0);
    EXPECT_EQ(tv_winp(i1), 0);
    EXPECT_EQ(nets[i1].ipaddr.load(), ip4("10.78.0.30"));
    EXPECT_TRUE(nets[i1].flags.load() & NF_DHCP);
    EXPECT_TRUE(netdevs[i1].flags.load() & ND_WORKING);
    EXPECT_EQ(nets[i0].ipaddr.load(), ip0);
    view_iface_auto = true;
    viewed_iface.store(i0);
}
}  // namespace

// Two made-up interfaces whose transmit routine keeps a copy of every frame,
// and builders of the ARP frames a capture would hand over.
#pragma once
#include <cstring>
#include <vector>

#include "alerts/alerts.h"
#include "analysis/arp.h"
#include "netif/nets.h"
#include "runtime/clock.h"
#include "runtime/pkbuf.h"
#include "runtime/trace.h"

#include "../ip4.h"
#include "../mac.h"
#include "../runtime/capture.h"

#include <gtest/gtest.h>

namespace arptest {

using Frame = std::vector<uint8_t>;

struct Wire {
    std::vector<Frame> sent;
    int rc = 0;              // what the transmit routine answers
    void (*during)() = nullptr;  // run inside the transmit routine
};

inline Wire& wire()
{
    static Wire w;
    return w;
}

inline int fake_send(pktbuf* p)
{
    Wire& w = wire();
    w.sent.emplace_back(p->data, p->data + p->datalen);
    pk_free(p);
    if (w.during)
        w.during();
    return w.rc;
}

inline const Mac OWN_MAC0 = {{0x02, 0x00, 0x00, 0x00, 0x00, 0x01}};
inline const Mac OWN_MAC1 = {{0x02, 0x00, 0x00, 0x00, 0x00, 0x02}};

// The target address of an ARP request on the wire.
inline uint32_t target_of(const Frame& f)
{
    uint32_t a = 0;
    if (f.size() >= 42)
        memcpy(&a, f.data() + 38, 4);
    return a;
}

// An ARP message of Ethernet/IPv4 inside an Ethernet II frame (42 bytes).
inline Frame arp_frame(uint16_t op, const Mac& sha, const char* spa, const Mac& tha, const char* tpa,
                       uint16_t hrd = 1)
{
    Frame f(42, 0);
    memset(f.data(), 0xFF, 6);
    memcpy(f.data() + 6, sha.b, 6);
    f[12] = 0x08;
    f[13] = 0x06;
    uint8_t* m = f.data() + 14;
    m[0] = (uint8_t)(hrd >> 8);
    m[1] = (uint8_t)hrd;
    m[2] = 0x08;
    m[4] = 6;
    m[5] = 4;
    m[7] = (uint8_t)op;
    memcpy(m + 8, sha.b, 6);
    uint32_t s = ip4(spa), t = ip4(tpa);
    memcpy(m + 14, &s, 4);
    memcpy(m + 18, tha.b, 6);
    memcpy(m + 24, &t, 4);
    return f;
}

// A received frame as the capture hands it on: data after the Ethernet header.
struct RxFrame {
    pktbuf* p;
    explicit RxFrame(const Frame& f, int iface = 0)
    {
        p = pk_alloc((uint32_t)f.size());
        memcpy(p->buffer, f.data(), f.size());
        p->data = p->buffer + 14;
        p->datalen = (uint32_t)f.size() - 14;
        p->iface = &nets[iface];
    }
    ~RxFrame() { pk_free(p); }
};

// An IPv4 datagram of n pattern bytes, 16 bytes into its buffer, ready for arp_send.
inline pktbuf* datagram(uint8_t fill, uint32_t n = 40, int iface = 0)
{
    pktbuf* p = pk_alloc(100);
    p->data = p->buffer + 16;
    memset(p->data, fill, n);
    p->datalen = n;
    p->iface = &nets[iface];
    return p;
}

struct ArpNets : testing::Test {
    OutputCapture out;
    uint32_t small_free = 0;

    void SetUp() override
    {
        wire() = Wire{};
        trace_rates_reset();  // each case may see its own rate-limited lines
        const Mac* macs[2] = {&OWN_MAC0, &OWN_MAC1};
        for (int i = 0; i < 2; i++) {
            NetIface& n = nets[i];
            snprintf(n.name, sizeof n.name, "ndis_%d", i);
            n.mac = macs[i]->b;
            n.send = fake_send;
            n.link_state = IF_UP;
            n.traffic = 0;
        }
        nets[0].ipaddr = ip4("192.168.1.5");
        nets[0].netmask = ip4("255.255.255.0");
        nets[0].router = ip4("192.168.1.1");
        nets[1].ipaddr = ip4("10.1.2.99");
        nets[1].netmask = ip4("255.0.0.0");
        nets_count = 2;
        viewed_iface = 0;
        ticks = 100000;
        arp_flush();
        small_free = pk_pool_stats(PK_POOL_SMALL).cur + pk_pool_stats(PK_POOL_LARGE).cur;
        OutputCapture::console().clear();
    }

    void TearDown() override
    {
        arp_flush();
        // Every frame parked, sent or dropped went back to its pool.
        EXPECT_EQ(pk_pool_stats(PK_POOL_SMALL).cur + pk_pool_stats(PK_POOL_LARGE).cur, small_free);
        for (int i = 0; i < 2; i++) {
            NetIface& n = nets[i];
            memset(n.name, 0, sizeof n.name);
            n.mac = nullptr;
            n.send = nullptr;
            n.link_state = IF_DOWN;
            n.ipaddr = n.netmask = n.router = 0;
            n.traffic = 0;
        }
        nets_count = 0;
        viewed_iface = 0;
        ticks = 0;
        wire() = Wire{};
    }

    static std::string console() { return OutputCapture::console(); }

    static bool entry(int iface, const char* addr, ArpEntry* e) { return arp_lookup(iface, ip4(addr), e) == 0; }
};

}  // namespace arptest

// A made-up LAN for the decoder's tests: interface 0 at 192.168.1.5/24 with
// router 192.168.1.1, frames built to order or taken from captures, each
// handed to the decoder in a buffer of its exact size.
#pragma once
#include "alerts/alerts.h"
#include "alerts/logfile.h"
#include "analysis/anomaly.h"
#include "analysis/rx.h"
#include "netdb/conns.h"
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/kinds.h"
#include "netdb/lanstate.h"
#include "netif/nets.h"
#include "runtime/clock.h"
#include "runtime/pkbuf.h"
#include "runtime/trace.h"

#include "../ip4.h"
#include "../mac.h"
#include "../runtime/capture.h"
#include "../tempdir.h"
#include "../textfile.h"
#include "../wire.h"
#include "frames.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

inline Bytes8 icmp(uint8_t type, uint16_t seq = 1)
{
    Bytes8 v = {type, 0, 0, 0, 0x12, 0x34};
    put16(v, seq);
    v.resize(v.size() + 16, 0xAB);
    return v;
}

const Mac OWN = {{0x02, 0x00, 0x00, 0x00, 0x00, 0x05}};
const Mac ROUTER = {{0x02, 0x00, 0x00, 0x00, 0x00, 0x01}};
const Mac BCAST = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
inline Mac mac_n(int n) { return {{0x02, 0x10, 0x00, 0x00, 0x00, (uint8_t)n}}; }

struct DecoderLan : testing::Test {
    OutputCapture out;
    TempDir dir{"decoder_test"};
    std::string log_name, backup_name, console;
    LogFiles saved_log{};
    uint32_t empty_base = 0;

    void SetUp() override
    {
        log_name = dir.file("tarvik.log");
        backup_name = dir.file("tarvikbk.log");
        saved_log = log_files;
        log_files.name = log_name.c_str();
        log_files.backup = backup_name.c_str();
        log_files.last_date[0] = '\0';
        log_files.last_stamp = -1;
        setenv("TZ", "UTC", 1);
        alerts_run_pending();
        for (Alert& a : alerts)
            a.mask.store(AD_CONS);
        tv_lastresume.store(0);
        ticks.store(100000);
        tables_clear();
        reset_iface();
        NetIface& n = nets[0];
        n.ipaddr = ip4("192.168.1.5");
        n.netmask = ip4("255.255.255.0");
        n.router = ip4("192.168.1.1");
        dhcp_backoff = {};
        rx_anomalies_clear();
        trace_rates_reset();
        empty_base = pk_pool_stats(PK_POOL_EMPTY).cur;
        OutputCapture::console().clear();
    }

    void TearDown() override
    {
        alerts_run_pending();
        tables_clear();
        reset_iface();
        nets_count = 0;
        log_files = saved_log;
        alert_masks_reset();
        ticks.store(0);
    }

    static void reset_iface()
    {
        for (int i = 0; i < 2; i++) {
            NetIface& n = nets[i];
            snprintf(n.name, sizeof n.name, "ndis_%d", i);
            n.mac = i == 0 ? OWN.b : ROUTER.b;
            n.ipaddr = n.netmask = n.router = n.netnum = 0;
            n.rx_total = n.rx_ip = n.rx_arp = n.rx_8023 = n.rx_ffff = n.rx_unknown = n.rx_8023_unknown = n.rx_ip6 = 0;
            n.rx_noaddr = n.rx_disabled = n.rx_ipcheck = 0;
            LanState& ls = lanstate[i];
            ls.router = nullptr;
            ls.routerconf = 0;
            ls.flags = 0;
            ls.suspended = 0;
            ls.lanname[0] = '\0';
            ls.no_ipaddr_backoff = {};
        }
        nets_count = 2;
        viewed_iface = 0;
    }

    // The capture's time stamp the next frames carry (µs since 1970); 0 none.
    int64_t capture_usec = 0;

    // The frame to the decoder in a heap block of its own size, as a capture
    // thread hands it on; the alerts it raised are delivered at once.
    void rx(const Bytes8& frame, int iface = 0)
    {
        ASSERT_GE(frame.size(), 14u);
        uint8_t* b = static_cast<uint8_t*>(malloc(frame.size()));
        memcpy(b, frame.data(), frame.size());
        pktbuf* p = pk_alloc(0);
        ASSERT_NE(p, nullptr);
        p->buffer = b;
        p->buflen = RX_BUFSIZE;
        p->data = b + 14;
        p->datalen = (uint32_t)frame.size() - 14;
        p->iface = &nets[iface];
        p->usec = capture_usec;
        EXPECT_EQ(tv_rx(iface, p), 0);
        free(b);
        EXPECT_EQ(pk_pool_stats(PK_POOL_EMPTY).cur, empty_base) << "buffer not released";
        EXPECT_EQ(inflight_count(), 0u);
        alerts_run_pending();
        console += OutputCapture::console();
        OutputCapture::console().clear();
    }

    std::string log_text()
    {
        alerts_run_pending();
        return slurp(log_name);
    }

    bool saw(const std::string& text) const { return console.find(text) != std::string::npos; }
};

// The decoder's counters that are not 0, one "name: count" line each.
inline std::string anomalies()
{
    std::string s;
    for (int a = 0; a < RXA_COUNT; a++)
        if (uint32_t n = rx_anomaly_count((RxAnomaly)a))
            s += std::string(rx_anomaly_name((RxAnomaly)a)) + ": " + std::to_string(n) + "\n";
    return s;
}

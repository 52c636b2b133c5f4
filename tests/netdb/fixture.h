// A clean network database for each test: empty tables with the placeholder,
// default parameters, a controlled clock, alerts delivered on demand.
#pragma once
#include "../runtime/capture.h"
#include "../ip4.h"
#include "../mac.h"
#include "alerts/alerts.h"
#include "config/params.h"
#include "netdb/conns.h"
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/lanstate.h"
#include "netif/nets.h"
#include "platform/thread.h"
#include "runtime/clock.h"
#include "runtime/heap.h"
#include "runtime/task.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

inline size_t count_of(const std::string& s, const std::string& what)
{
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
        n++;
    return n;
}

// The hash is keyed at every start: keys that share a bucket are found by
// trying. Another MAC address of like's bucket, another address of addr's.
inline Mac mac_sharing_bucket(const Mac& like)
{
    Mac m = like;
    for (uint32_t i = 1;; i++) {
        m.b[3] = (uint8_t)(i >> 16), m.b[4] = (uint8_t)(i >> 8), m.b[5] = (uint8_t)i;
        if (!(m == like) && machost_bucket(m.b) == machost_bucket(like.b))
            return m;
    }
}
inline uint32_t ip_sharing_bucket(uint32_t addr)
{
    for (uint32_t i = 1;; i++) {
        uint32_t other = addr ^ __builtin_bswap32(i);  // network order: the low octets change first
        if (iphost_bucket(other) == iphost_bucket(addr))
            return other;
    }
}

// Deleters sleep a tick at a time while someone holds the tables: the test
// thread is registered as a task so that it may.
inline void register_test_task()
{
    if (task_current())
        return;
    static Task& t = *new Task;
    static int key;
    t.key = &key;
    snprintf(t.name, sizeof t.name, "netdb test");
    t.tid.store(plat_thread_id());
    newtask(&t);
}

inline uint32_t heap_outstanding()
{
    HeapStats s = heap_stats();
    return s.allocs - s.frees;
}

class NetDb : public testing::Test {
protected:
    void SetUp() override
    {
        register_test_task();
        params_reset();
        alert_masks_reset();
        tv_lastresume.store(0);
        readers_wait_limit = 180;
        conns_limit_backoff = {};
        ticks.store(100000);
        tables_clear();
        ASSERT_EQ(placeholder_create(), 0);
        for (int i = 0; i < MAXNETS; i++) {
            saved_mac_[i] = nets[i].mac;
            nets[i].mac = nullptr;
            lanstate[i].router.store(nullptr);
            lanstate[i].flags.store(0);
            lanstate[i].suspended.store(0);
            lanstate[i].routerconf = 0;
        }
        alerts_run_pending();
        OutputCapture::console().clear();
        OutputCapture::log().clear();
        heap_base_ = heap_outstanding();
    }
    void TearDown() override
    {
        tables_clear();
        alerts_run_pending();
        EXPECT_EQ(heap_outstanding(), heap_base_) << "records left allocated";
        for (int i = 0; i < MAXNETS; i++) {
            nets[i].mac = saved_mac_[i];
            EXPECT_EQ(lanstate[i].hosts.load(), 0);
            EXPECT_EQ(lanstate[i].conns.load(), 0);
        }
        readers_wait_limit = 180;
        params_reset();
        ticks.store(0);
    }
    // What the alerts raised since the last call put on the console.
    std::string deliver()
    {
        OutputCapture::console().clear();
        alerts_run_pending();
        return OutputCapture::console();
    }
    std::string console()
    {
        std::string s = OutputCapture::console();
        OutputCapture::console().clear();
        return s;
    }
    MacHost* host(int iface, Mac m, uint32_t ip, uint32_t kind = 5, int32_t lease = -1)
    {
        return machost_new(iface, m.b, ip, kind, lease);
    }
    OutputCapture out_;
    uint32_t heap_base_ = 0;
    const uint8_t* saved_mac_[MAXNETS] = {};
};

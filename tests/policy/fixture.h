// The block lists of a test: empty at the start and at the end, the local
// community back in its start state, the clock at a known tick.
#pragma once
#include "policy/blocklist.h"
#include "runtime/clock.h"
#include "runtime/lock.h"

#include <gtest/gtest.h>

#include <cstring>

inline uint32_t ip4(int a, int b, int c, int d)
{
    uint8_t p[4] = {(uint8_t)a, (uint8_t)b, (uint8_t)c, (uint8_t)d};
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

class PolicyTest : public testing::Test {
protected:
    void SetUp() override
    {
        static bool ready = [] {
            locks_create();
            return true;
        }();
        (void)ready;
        blocklists_clear();
        community_reset();
        ticks.store(5000);
    }
    void TearDown() override
    {
        blocklists_clear();
        community_reset();
        ticks.store(0);
    }
    Community* local() { return community_local(); }
};

// The block lists of a test: empty at the start and at the end, the local
// community back in its start state, the clock at a known tick.
#pragma once
#include "policy/blocklist.h"
#include "../ip4.h"
#include "runtime/clock.h"

#include <gtest/gtest.h>

#include <cstring>

class PolicyTest : public testing::Test {
protected:
    void SetUp() override
    {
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

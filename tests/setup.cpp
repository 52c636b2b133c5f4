// What every test process has before its first test, as the agent's start-up
// leaves it: the locks, the alert events, the frame buffer pools, the
// placeholder host, and what start-up hands from the upper folders to the
// lower ones. Tests of these routines call them again themselves.
#include "alerts/alerts.h"
#include "netdb/buckets.h"
#include "netdb/hosts.h"
#include "runtime/lock.h"
#include "runtime/pkbuf.h"
#include "shell/register.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {
// A set-up that failed ends the process: a fatal failure here would only mark
// the tests skipped, and CTest would not count them as failed.
void require(bool ok, const char* what)
{
    if (ok)
        return;
    fprintf(stderr, "test set-up: %s failed\n", what);
    std::exit(1);
}

struct AgentSetup : testing::Environment {
    void SetUp() override
    {
        locks_create();
        require(alerts_init() == 0, "alerts_init");
        require(pk_init() == 0, "pk_init");
        agent_register();
        require(tables_init() == 0, "tables_init");
        require(placeholder_create() == 0, "placeholder_create");
    }
};
testing::Environment* const g_setup = testing::AddGlobalTestEnvironment(new AgentSetup);
}  // namespace

// What start-up hands from the upper folders to the lower ones, done once in
// every test process before its tests run, as the agent does before anything.
#include "shell/register.h"

#include <gtest/gtest.h>

namespace {
struct AgentSetup : testing::Environment {
    void SetUp() override { agent_register(); }
};
testing::Environment* const g_setup = testing::AddGlobalTestEnvironment(new AgentSetup);
}  // namespace

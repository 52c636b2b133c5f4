// The community list: only the local community, and the fixed answers of the
// operations that would make or change others.
#include "policy/community.h"

#include "runtime/clock.h"

#include <cstring>


const char NO_COMMUNITY_TEXT[] = "No community support in this build";

namespace {
Community local_start()
{
    Community c{};
    c.priority = LOCAL_PRIORITY;
    strcpy(c.name, "local");
    strcpy(c.file, "local.cdb");
    return c;
}

Community g_local = local_start();
std::atomic<uint32_t> g_changes{0};
std::atomic<uint32_t> g_last_change{0};
}  // namespace

Community* communities = &g_local;

Community* community_local() { return communities; }

void community_reset()
{
    g_local = local_start();
    communities = &g_local;
}

Community* community_by_file(const char*) { return nullptr; }
Community* community_create(const char*, const char*) { return nullptr; }
void community_delete(Community*) {}
const char* community_request_update(Community*) { return "Non-comminty version"; }

void community_changed()
{
    g_last_change.store(ticks.load());
    g_changes.fetch_add(1);
}

uint32_t community_changes() { return g_changes.load(); }
uint32_t community_last_change() { return g_last_change.load(); }

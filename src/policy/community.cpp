// The community list: only the local community, and the fixed answers of the
// operations that would make or change others.
#include "policy/community.h"
#include "policy/cdbfile.h"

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
std::atomic<uint32_t> g_first_unsaved{0};  // a tick made odd, so never 0; 0 when none
}  // namespace

Community* communities = &g_local;

Community* community_local() { return communities; }

void community_reset()
{
    g_local = local_start();
    communities = &g_local;
    g_first_unsaved.store(0);
    cdb_state_reset();
}

Community* community_by_file(const char*) { return nullptr; }
Community* community_create(const char*, const char*) { return nullptr; }
void community_delete(Community*) {}
const char* community_request_update(Community*) { return "Non-comminty version"; }

void community_changed()
{
    uint32_t now = ticks.load();
    g_last_change.store(now);
    uint32_t none = 0;
    g_first_unsaved.compare_exchange_strong(none, now | 1);
    g_changes.fetch_add(1);
}

uint32_t community_changes() { return g_changes.load(); }
uint32_t community_last_change() { return g_last_change.load(); }

uint32_t community_first_unsaved() { return g_first_unsaved.load(); }

void community_unsaved_since(uint32_t tick) { g_first_unsaved.store(tick ? tick | 1 : 0); }

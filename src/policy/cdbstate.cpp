// What became of the local community's file: a file that failed to load is
// kept under a name of its own, so that the next write of the (empty) lists
// cannot take its entries with it; and whether the last write failed.
#include "policy/cdbfile.h"

#include "alerts/alerts.h"
#include "platform/clock.h"
#include "platform/renamenew.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {
constexpr int KEEP_TRIES = 100;  // names tried within one second

char g_kept[COMMUNITY_FILE_MAX + 40];
std::atomic<bool> g_held{false};
std::atomic<bool> g_failing{false};
}  // namespace

bool community_save_failing() { return g_failing.load(); }
bool community_set_failing(bool failing) { return g_failing.exchange(failing); }

void cdb_state_reset()
{
    g_kept[0] = '\0';
    g_held.store(false);
    g_failing.store(false);
}

const char* community_kept_file() { return g_kept; }
bool community_file_held() { return g_held.load(); }

int community_keep_aside()
{
    const char* file = community_local()->file;
    struct tm tm {};
    char stamp[32] = "00000000-000000";
    if (plat_localtime(plat_wall_seconds(), &tm) == 0)
        strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    char name[sizeof g_kept];
    int rc = -EEXIST;
    for (int i = 1; i <= KEEP_TRIES && rc == -EEXIST; i++) {
        if (i == 1)
            snprintf(name, sizeof name, "%s.rejected-%s", file, stamp);
        else
            snprintf(name, sizeof name, "%s.rejected-%s-%d", file, stamp, i);
        rc = plat_rename_new(file, name);
    }
    if (rc != 0) {
        g_held.store(true);
        tv_log(0, "Block list file %s did not load and could not be moved aside (error %d); it will not be "
                  "written over\n",
               file, -rc);
        return rc;
    }
    snprintf(g_kept, sizeof g_kept, "%s", name);
    tv_log(0, "Block list file %s did not load; kept as %s, the block lists start empty\n", file, name);
    return 0;
}

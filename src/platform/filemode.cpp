#include "platform/filemode.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::atomic<bool> g_prepared{false};
std::atomic<gid_t> g_gid{(gid_t)-1};
}  // namespace

int plat_files_group_prepare()
{
    const char* name = getenv("TARVIK_GROUP");
    gid_t gid = (gid_t)-1;
    int rc = 0;
    if (name && *name) {
        struct group gr;
        struct group* found = nullptr;
        char buf[4096];
        if (getgrnam_r(name, &gr, buf, sizeof buf, &found) == 0 && found)
            gid = found->gr_gid;
        else
            rc = -ENOENT;
    }
    g_gid.store(gid);
    g_prepared.store(true);
    return rc;
}

gid_t plat_files_group()
{
    if (!g_prepared.load())
        plat_files_group_prepare();
    return g_gid.load();
}

int plat_make_private(int fd)
{
    gid_t gid = plat_files_group();
    // A group we may not give the file (not root, not a member) leaves it the
    // owner's only: narrower, and the file is still written.
    bool shared = gid != (gid_t)-1 && fchown(fd, (uid_t)-1, gid) == 0;
    if (fchmod(fd, shared ? PLAT_GROUP_MODE : PLAT_OWN_MODE) != 0)
        return -errno;
    return 0;
}

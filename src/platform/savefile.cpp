#include "platform/savefile.h"

#include "platform/filemode.h"
#include "platform/offline.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <unordered_map>

namespace {
// The temporary name of each save in progress, by its stream: the unique
// name is only known once it has been created.
std::mutex g_mu;
std::unordered_map<FILE*, std::string> g_tmp;

int create_tmp(const char* path, std::string* name)
{
    char tmp[PATH_MAX];
    int n = snprintf(tmp, sizeof tmp, "%s.tmp", path);
    if (n <= 0 || (size_t)n + 7 >= sizeof tmp) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // A leftover from an interrupted save is stale; O_EXCL then makes sure
    // the file written is the one created here, with its mode.
    unlink(tmp);
    int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PLAT_OWN_MODE);
    if (fd < 0 && errno == EEXIST) {
        strcat(tmp, ".XXXXXX");
        fd = mkostemp(tmp, O_CLOEXEC);
    }
    if (fd < 0)
        return -1;
    *name = tmp;
    return fd;
}
}  // namespace

FILE* plat_save_begin(const char* path)
{
    if (plat_offline()) {
        errno = EROFS;
        return nullptr;
    }
    std::string tmp;
    int fd = create_tmp(path, &tmp);
    if (fd < 0)
        return nullptr;
    int rc = plat_make_private(fd);
    FILE* f = rc == 0 ? fdopen(fd, "w") : nullptr;
    if (!f) {
        int e = rc ? -rc : errno;
        close(fd);
        unlink(tmp.c_str());
        errno = e;
        return nullptr;
    }
    std::lock_guard<std::mutex> lk(g_mu);
    g_tmp[f] = tmp;
    return f;
}

int plat_save_commit(FILE* f, const char* path)
{
    std::string tmp;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        auto it = g_tmp.find(f);
        if (it != g_tmp.end()) {
            tmp = it->second;
            g_tmp.erase(it);
        }
    }
    int rc = 0;
    if (fflush(f) != 0 || ferror(f) || fsync(fileno(f)) != 0)
        rc = -(errno ? errno : EIO);
    if (fclose(f) != 0 && rc == 0)
        rc = -errno;
    if (tmp.empty())
        return rc ? rc : -EINVAL;  // not a stream of plat_save_begin
    if (rc == 0 && rename(tmp.c_str(), path) != 0)
        rc = -errno;
    if (rc != 0)
        unlink(tmp.c_str());
    return rc;
}

void plat_save_abandon(FILE* f)
{
    std::string tmp;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        auto it = g_tmp.find(f);
        if (it != g_tmp.end()) {
            tmp = it->second;
            g_tmp.erase(it);
        }
    }
    fclose(f);
    if (!tmp.empty())
        unlink(tmp.c_str());
}

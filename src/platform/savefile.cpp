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
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <unordered_map>

namespace {
// The temporary name of each save in progress, by its stream: the unique
// name is only known once it has been created.
// dir is AT_FDCWD for a path, or the folder a save into a folder holds open
// until it ends.
struct Pending {
    std::string tmp;
    int dir;
};
std::mutex g_mu;
std::unordered_map<FILE*, Pending> g_tmp;

bool take_pending(FILE* f, Pending* out)
{
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_tmp.find(f);
    if (it == g_tmp.end())
        return false;
    *out = it->second;
    g_tmp.erase(it);
    return true;
}

void close_dir(int dir)
{
    if (dir != AT_FDCWD)
        close(dir);
}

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

// The same inside an open folder: mkostemp takes no folder, so the unique
// names are tried in turn.
int create_tmp_in(int dir, const char* name, std::string* out)
{
    char tmp[PATH_MAX];
    int n = snprintf(tmp, sizeof tmp, "%s.tmp", name);
    if (n <= 0 || (size_t)n + 12 >= sizeof tmp) {
        errno = ENAMETOOLONG;
        return -1;
    }
    unlinkat(dir, tmp, 0);
    int fd = openat(dir, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PLAT_OWN_MODE);
    for (unsigned k = 0; fd < 0 && errno == EEXIST && k < 100; k++) {
        snprintf(tmp + n, sizeof tmp - (size_t)n, ".%u.%u", (unsigned)getpid(), k);
        fd = openat(dir, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PLAT_OWN_MODE);
    }
    if (fd < 0)
        return -1;
    *out = tmp;
    return fd;
}

FILE* open_stream(int fd, int dir, const std::string& tmp)
{
    int rc = plat_make_private(fd);
    FILE* f = rc == 0 ? fdopen(fd, "w") : nullptr;
    if (!f) {
        int e = rc ? -rc : errno;
        close(fd);
        unlinkat(dir, tmp.c_str(), 0);
        close_dir(dir);
        errno = e;
        return nullptr;
    }
    std::lock_guard<std::mutex> lk(g_mu);
    g_tmp[f] = {tmp, dir};
    return f;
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
    return open_stream(fd, AT_FDCWD, tmp);
}

FILE* plat_save_begin_in(const char* dir, const char* name)
{
    if (plat_offline()) {
        errno = EROFS;
        return nullptr;
    }
    if (!*name || strchr(name, '/') || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        errno = EINVAL;
        return nullptr;
    }
    if (mkdir(dir, 0755) != 0 && errno != EEXIST)
        return nullptr;
    int d = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (d < 0)
        return nullptr;
    std::string tmp;
    int fd = create_tmp_in(d, name, &tmp);
    if (fd < 0) {
        int e = errno;
        close(d);
        errno = e;
        return nullptr;
    }
    return open_stream(fd, d, tmp);
}

int plat_save_commit(FILE* f, const char* path)
{
    Pending p{};
    bool known = take_pending(f, &p);
    int rc = 0;
    if (fflush(f) != 0 || ferror(f) || fsync(fileno(f)) != 0)
        rc = -(errno ? errno : EIO);
    if (fclose(f) != 0 && rc == 0)
        rc = -errno;
    if (!known)
        return rc ? rc : -EINVAL;  // not a stream of plat_save_begin
    if (rc == 0 && renameat(p.dir, p.tmp.c_str(), p.dir, path) != 0)
        rc = -errno;
    if (rc != 0)
        unlinkat(p.dir, p.tmp.c_str(), 0);
    close_dir(p.dir);
    return rc;
}

void plat_save_abandon(FILE* f)
{
    Pending p{};
    bool known = take_pending(f, &p);
    fclose(f);
    if (known) {
        unlinkat(p.dir, p.tmp.c_str(), 0);
        close_dir(p.dir);
    }
}

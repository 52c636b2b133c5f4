#include "platform/savefile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

static bool tmp_name(const char* path, char* out, size_t len)
{
    int n = snprintf(out, len, "%s.tmp", path);
    return n > 0 && (size_t)n < len;
}

FILE* plat_save_begin(const char* path)
{
    char tmp[PATH_MAX];
    if (!tmp_name(path, tmp, sizeof tmp)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // A leftover from an interrupted save is stale; O_EXCL then makes sure
    // the file written is the one created here, with its mode.
    unlink(tmp);
    int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, "w");
    if (!f) {
        int e = errno;
        close(fd);
        unlink(tmp);
        errno = e;
    }
    return f;
}

int plat_save_commit(FILE* f, const char* path)
{
    char tmp[PATH_MAX];
    tmp_name(path, tmp, sizeof tmp);
    int rc = 0;
    if (fflush(f) != 0 || ferror(f) || fsync(fileno(f)) != 0)
        rc = -(errno ? errno : EIO);
    if (fclose(f) != 0 && rc == 0)
        rc = -errno;
    if (rc == 0 && rename(tmp, path) != 0)
        rc = -errno;
    if (rc != 0)
        unlink(tmp);
    return rc;
}

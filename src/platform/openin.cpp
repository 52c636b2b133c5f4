#include "platform/openin.h"

#include "platform/filemode.h"
#include "platform/offline.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int plat_open_in(const char* dir, int dir_flags, const char* name, int flags, mode_t mode)
{
    if (plat_offline() && ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)))) {
        errno = EROFS;
        return -1;
    }
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC | dir_flags);
    if (dfd < 0)
        return -1;
    int fd = openat(dfd, name, flags, mode);
    int e = errno;
    close(dfd);
    errno = e;
    return fd;
}

int plat_check_regular(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -errno;
    // A second name would let a file outside the directory be written through this one.
    return S_ISREG(st.st_mode) && st.st_nlink == 1 ? 0 : -EACCES;
}

int plat_open_own(const char* path, int flags)
{
    if (plat_offline() && ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC))))
        return -EROFS;
    int fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, PLAT_OWN_MODE);
    if (fd < 0)
        return errno == ENXIO || errno == EISDIR ? -EACCES : -errno;
    int rc = plat_check_regular(fd);
    if (rc == 0 && (flags & O_ACCMODE) != O_RDONLY)
        rc = plat_make_private(fd);
    if (rc == 0 && !(flags & O_NONBLOCK)) {
        int fl = fcntl(fd, F_GETFL);
        if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0)
            rc = -errno;
    }
    if (rc != 0) {
        close(fd);
        return rc;
    }
    return fd;
}

FILE* plat_fopen_own(const char* path, const char* mode)
{
    bool append = mode[0] == 'a';
    int fd = plat_open_own(path, append ? O_WRONLY | O_APPEND | O_CREAT : O_RDONLY);
    if (fd < 0) {
        errno = -fd;
        return nullptr;
    }
    FILE* f = fdopen(fd, append ? "a" : "r");
    if (!f) {
        int e = errno;
        close(fd);
        errno = e;
    }
    return f;
}

bool plat_still_names(const char* path, FILE* f, long limit)
{
    struct stat named, open;
    if (lstat(path, &named) != 0 || fstat(fileno(f), &open) != 0)
        return false;
    return S_ISREG(named.st_mode) && named.st_dev == open.st_dev && named.st_ino == open.st_ino &&
           named.st_nlink == 1 && (named.st_mode & 0137) == 0 && named.st_size <= limit;
}

bool plat_open_refused(int err)
{
    if (err < 0)
        err = -err;
    return err == ELOOP || err == EACCES;
}

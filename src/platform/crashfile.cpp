#include "platform/crashfile.h"

#include "platform/filemode.h"
#include "platform/openin.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int plat_report_create(const char* dir, const char* name)
{
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return -errno;
    // O_NONBLOCK: a planted FIFO must not hang the crash handler in open. No
    // O_TRUNC before the file is known to be ours: a hard link would lose the
    // other file's contents.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = openat(dfd, name, flags, PLAT_OWN_MODE);
    int rc = fd < 0 ? -errno : plat_check_regular(fd);
    if (rc != 0 && rc != -ENOENT) {
        // A link or a strange file is in the way: the report is still made,
        // as a new file in its place, never through it.
        if (fd >= 0)
            close(fd);
        fd = -1;
        if (unlinkat(dfd, name, 0) == 0 || errno == ENOENT) {
            fd = openat(dfd, name, flags | O_EXCL, PLAT_OWN_MODE);
            rc = fd < 0 ? -errno : 0;
        }
    }
    close(dfd);
    if (rc == 0 && fd >= 0 && ftruncate(fd, 0) != 0)
        rc = -errno;
    // An older report may have been made with a wider mode; this one holds stack memory.
    if (rc == 0 && fd >= 0)
        rc = plat_make_private(fd);
    if (rc == 0 && fd >= 0) {
        int fl = fcntl(fd, F_GETFL);
        if (fl >= 0)
            fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
        return fd;
    }
    if (fd >= 0)
        close(fd);
    return rc ? rc : -EACCES;
}

int plat_report_write(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return w < 0 ? -errno : -EIO;
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

int plat_report_close(int fd)
{
    int rc = fsync(fd) == 0 ? 0 : -errno;
    if (close(fd) != 0 && rc == 0)
        rc = -errno;
    return rc;
}

void plat_debug_output(const char* text)
{
    size_t n = strlen(text);
    while (n > 0) {
        ssize_t w = write(STDERR_FILENO, text, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        text += w;
        n -= (size_t)w;
    }
}

#include "platform/diskfile.h"

#include "platform/openin.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int plat_file_open_in(const char* dir, const char* name)
{
    int fd = plat_open_in(dir, O_NOFOLLOW, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0)
        return -errno;
    int rc = plat_check_regular(fd);
    if (rc != 0) {
        close(fd);
        return rc;
    }
    return fd;
}

long plat_file_read(int fd, void* buf, size_t n)
{
    ssize_t r;
    do {
        r = read(fd, buf, n);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -errno : (long)r;
}

long plat_file_seek(int fd, long offset, int whence)
{
    off_t r = lseek(fd, (off_t)offset, whence);
    return r < 0 ? -errno : (long)r;
}

void plat_file_close(int fd) { close(fd); }

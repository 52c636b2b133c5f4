#include "platform/openin.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int plat_open_in(const char* dir, int dir_flags, const char* name, int flags, mode_t mode)
{
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC | dir_flags);
    if (dfd < 0)
        return -1;
    int fd = openat(dfd, name, flags, mode);
    int e = errno;
    close(dfd);
    errno = e;
    return fd;
}

#include "platform/random.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int plat_random(void* buf, size_t n)
{
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    unsigned char* p = static_cast<unsigned char*>(buf);
    int rc = 0;
    while (n > 0) {
        ssize_t got = read(fd, p, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            rc = got < 0 ? -errno : -EIO;
            break;
        }
        p += got;
        n -= (size_t)got;
    }
    close(fd);
    return rc;
}

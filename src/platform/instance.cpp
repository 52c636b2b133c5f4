#include "platform/instance.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int plat_single_instance(const char* name)
{
    // O_NOFOLLOW: a planted link must not make us create or lock another file.
    int fd = open(name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -errno;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        close(fd);
        return e == EWOULDBLOCK ? 1 : -e;
    }
    return 0;  // fd stays open: the lock lives as long as the process
}

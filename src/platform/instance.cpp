#include "platform/instance.h"

#include "platform/openin.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int plat_single_instance(const char* name)
{
    // Never through a planted link: we must not create or lock another file.
    int fd = plat_open_own(name, O_RDWR | O_CREAT);
    if (fd < 0)
        return fd;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        close(fd);
        return e == EWOULDBLOCK ? 1 : -e;
    }
    return 0;  // fd stays open: the lock lives as long as the process
}

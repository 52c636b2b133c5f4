#include "platform/renamenew.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int plat_rename_new(const char* from, const char* to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -errno;
    // A file system without the flag: a hard link cannot replace either.
    if (linkat(AT_FDCWD, from, AT_FDCWD, to, 0) != 0)
        return -errno;
    if (unlink(from) != 0) {
        int e = errno;
        unlink(to);
        return -e;
    }
    return 0;
}

#include "platform/priority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

int plat_raise_priority()
{
    constexpr int HIGH_NICE = -5;
    id_t tid = (id_t)syscall(SYS_gettid);
    errno = 0;
    int now = getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && now <= HIGH_NICE)
        return 0;
    return setpriority(PRIO_PROCESS, tid, HIGH_NICE) == 0 ? 0 : -errno;
}

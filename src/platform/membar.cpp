#include "platform/membar.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
long membarrier(int cmd) { return syscall(__NR_membarrier, cmd, 0, 0); }

bool register_once()
{
    long cmds = membarrier(MEMBARRIER_CMD_QUERY);
    if (cmds < 0 || !(cmds & MEMBARRIER_CMD_PRIVATE_EXPEDITED))
        return false;
    return membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}
}  // namespace

bool plat_membar_ready()
{
    static const bool ready = register_once();
    return ready;
}

void plat_membar() { membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED); }

#include "runtime/runtime_init.h"

#include "platform/instance.h"
#include "platform/openin.h"
#include "runtime/lock.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <csignal>

int runtime_init(int* sys_err)
{
    int rc = plat_single_instance(INSTANCE_LOCK_FILE);
    if (rc < 0) {
        if (plat_open_refused(rc))
            trace_printf("lock file %s is a link or not a regular file\n", INSTANCE_LOCK_FILE);
        trace_printf("Can't create MultiappMutex, error %d\n", -rc);
        if (sys_err)
            *sys_err = -rc;
        return RC_NOOPEN;
    }
    if (rc == 1)
        return RUNTIME_ALREADY_RUNNING;
    locks_create();
    // Sockets: a peer that goes away must not end the process.
    signal(SIGPIPE, SIG_IGN);
    return 0;
}

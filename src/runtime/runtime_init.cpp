#include "runtime/runtime_init.h"

#include "platform/instance.h"
#include "platform/openin.h"
#include "runtime/lock.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <csignal>

namespace {
const char LOCK_NAME[] = "TarvikMultiappMutex";
}

int runtime_init()
{
    int rc = plat_single_instance(LOCK_NAME);
    if (rc < 0) {
        if (plat_open_refused(rc))
            trace_printf("lock file %s is a link or not a regular file\n", LOCK_NAME);
        trace_printf("Can't create MultiappMutex, error %d", -rc);
        return RC_NOOPEN;
    }
    if (rc == 1)
        return RUNTIME_ALREADY_RUNNING;
    locks_create();
    // Sockets: a peer that goes away must not end the process.
    signal(SIGPIPE, SIG_IGN);
    return 0;
}

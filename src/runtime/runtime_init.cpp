#include "runtime/runtime_init.h"

#include "platform/instance.h"
#include "runtime/lock.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <csignal>

int runtime_init()
{
    int rc = plat_single_instance("TarvikMultiappMutex");
    if (rc < 0) {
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

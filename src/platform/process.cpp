#include "platform/process.h"

#include "platform/console.h"
#include "platform/ctlsock.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

static char** g_argv;

void plat_keep_args(int, char** argv) { g_argv = argv; }

void plat_exit(int code)
{
    fflush(stdout);
    fflush(stderr);
    plat_console_restore();
    ctl_close();
    _exit(code & 0xff);
}

int plat_restart_self()
{
    if (!g_argv)
        return -EINVAL;
    fflush(stdout);
    fflush(stderr);
    plat_console_restore();
    ctl_close();
    execv("/proc/self/exe", g_argv);  // the instance lock is close-on-exec
    return -errno;
}

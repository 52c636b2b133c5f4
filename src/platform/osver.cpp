#include "platform/osver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/utsname.h>

static void copy_field(char* dst, const char* src)
{
    snprintf(dst, 65, "%s", src);
}

int plat_os_version(PlatOsVersion* v)
{
    struct utsname u;
    if (uname(&u) != 0)
        return -errno;
    memset(v, 0, sizeof *v);
    copy_field(v->sysname, u.sysname);
    copy_field(v->release, u.release);
    copy_field(v->version, u.version);
    copy_field(v->machine, u.machine);
    sscanf(u.release, "%u.%u", &v->major, &v->minor);
    return 0;
}

#include "platform/privs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// CapEff of /proc/self/status: the effective set as one hexadecimal number.
bool effective_caps(uint64_t* out)
{
    FILE* f = fopen("/proc/self/status", "re");
    if (!f)
        return false;
    char line[256];
    bool found = false;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "CapEff:", 7) == 0) {
            *out = strtoull(line + 7, nullptr, 16);
            found = true;
            break;
        }
    }
    fclose(f);
    return found;
}
}  // namespace

bool plat_has_cap(int cap)
{
    uint64_t eff = 0;
    if (!effective_caps(&eff))
        return true;  // cannot tell: let the operation itself say what fails
    return (eff >> cap) & 1;
}

int plat_unprivileged_port_start()
{
    FILE* f = fopen("/proc/sys/net/ipv4/ip_unprivileged_port_start", "re");
    int port = 1024;
    if (f) {
        if (fscanf(f, "%d", &port) != 1)
            port = 1024;
        fclose(f);
    }
    return port;
}

#include "runtime/timeutil.h"

#include "platform/clock.h"
#include "platform/resolve.h"
#include "runtime/clock.h"
#include "runtime/result.h"

#include <cstdio>
#include <cstring>
#include <ctime>

int64_t wall_seconds()
{
    int64_t off = clock_offline_usec();
    return off >= 0 ? off / 1000000 : plat_wall_seconds();
}

void fine_clock(uint32_t* secs, uint32_t* usecs)
{
    int64_t off = clock_offline_usec();
    if (off >= 0) {
        *secs = (uint32_t)(off / 1000000);
        *usecs = (uint32_t)(off % 1000000);
        return;
    }
    // Read for frame after frame by every capture thread: no lock, and the
    // 64-bit millisecond count never wraps, so the base is read only once.
    static const uint32_t base = (uint32_t)plat_wall_seconds();
    int64_t m = plat_mono_ns() / 1000000;
    *secs = base + (uint32_t)(m / 1000);
    *usecs = (uint32_t)(m % 1000) * 1000;
}

int time_text(int64_t secs, char* buf, size_t len)
{
    if (secs == 0 || len == 0)
        return RC_FAILED;
    struct tm tm;
    if (plat_localtime(secs, &tm) != 0)
        return RC_FAILED;
    char text[64];
    if (strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &tm) == 0)
        return RC_FAILED;
    snprintf(buf, len, "%s", text);
    return 0;
}

const char* uptime_text(uint32_t s)
{
    static thread_local char buf[64];
    unsigned days = s / 86400, hours = (s / 3600) % 24, mins = (s / 60) % 60, secs = s % 60;
    if (days)
        snprintf(buf, sizeof buf, "%u days, %uh:%um:%us", days, hours, mins, secs);
    else if (hours)
        snprintf(buf, sizeof buf, "%u hours, %um:%us", hours, mins, secs);
    else
        snprintf(buf, sizeof buf, "%u minutes, %u sec.", mins, secs);
    return buf;
}

uint32_t resolve_host(const char* name) { return plat_resolve_ipv4(name); }

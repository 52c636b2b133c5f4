#include "platform/clock.h"

#include <cerrno>
#include <time.h>

static int64_t ns_of(clockid_t id)
{
    struct timespec ts;
    clock_gettime(id, &ts);
    return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

uint32_t plat_ms32() { return (uint32_t)(ns_of(CLOCK_MONOTONIC) / 1000000); }

int64_t plat_mono_ns() { return ns_of(CLOCK_MONOTONIC); }

void plat_sleep_ms(unsigned ms)
{
    struct timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void plat_sleep_until_ns(int64_t mono_ns)
{
    struct timespec ts = {(time_t)(mono_ns / 1000000000LL), (long)(mono_ns % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

int64_t plat_wall_seconds() { return (int64_t)time(nullptr); }

int plat_localtime(int64_t secs, struct tm* out)
{
    time_t t = (time_t)secs;
    return localtime_r(&t, out) ? 0 : -1;
}

int plat_utctime(int64_t secs, struct tm* out)
{
    time_t t = (time_t)secs;
    return gmtime_r(&t, out) ? 0 : -1;
}

const char* plat_tzname(int dst)
{
    tzset();
    return tzname[dst ? 1 : 0];
}

int64_t plat_suspended_ms() { return (ns_of(CLOCK_BOOTTIME) - ns_of(CLOCK_MONOTONIC)) / 1000000; }

// Clocks: the millisecond counter, absolute sleeps, wall time, local time.
#pragma once
#include <cstdint>
#include <ctime>

uint32_t plat_ms32();                 // CLOCK_MONOTONIC in ms, cut to 32 bits
int64_t plat_mono_ns();               // CLOCK_MONOTONIC in ns
void plat_sleep_ms(unsigned ms);
void plat_sleep_until_ns(int64_t mono_ns);  // absolute, so a periodic loop does not drift
int64_t plat_wall_seconds();
int plat_localtime(int64_t secs, struct tm* out);  // 0 or -1
int plat_utctime(int64_t secs, struct tm* out);    // 0 or -1
const char* plat_tzname(int dst);
// CLOCK_BOOTTIME minus CLOCK_MONOTONIC, in ms: grows by the time spent suspended.
int64_t plat_suspended_ms();

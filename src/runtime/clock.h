// The clock task: 18 ticks a second, and the once-a-second housekeeping.
#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<uint32_t> ticks;

constexpr uint32_t TICKS_PER_SEC = 18;
constexpr uint32_t TICKS_PER_MINUTE = 60 * TICKS_PER_SEC;
constexpr uint32_t TICKS_PER_HOUR = 60 * TICKS_PER_MINUTE;

void clock_init();  // registers "W32 timer"

// What the clock runs: once a second (ticks % 18 == 1) and on every tick.
void clock_set_second_hook(void (*fn)());
void clock_set_tick_hook(void (*fn)());

// Reading a capture file, time is the capture's, not the computer's: instead
// of the clock task, the reader drives the clock with each record's time
// stamp, and every pass of the live clock (the tick, the housekeeping, the
// tick hook) runs on the reader's thread when its time has come. The wall
// clock of the agent (wall_seconds, fine_clock) then reads the capture's
// time. Call once, before the first record, instead of clock_init; ticks
// count from their value now, and tick n is due n/18 s after first_usec.
void clock_offline_begin(int64_t first_usec);
// Runs the next pass and returns true when it is due at or before usec;
// otherwise the agent's time moves on to usec and it returns false. Call
// until false before handing over a record stamped usec. Time never runs
// back: an earlier stamp leaves the clock where it is. A jump of more than a
// day runs no passes for the gap (as after a stopped computer).
bool clock_offline_step(int64_t usec);
// The capture's time now, in microseconds since 1970; -1 while the clock
// runs live.
int64_t clock_offline_usec();
// Back to the computer's clock (for tests; a reading run never goes back).
void clock_offline_end();

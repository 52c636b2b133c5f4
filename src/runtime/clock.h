// The clock task: 18 ticks a second, and the once-a-second housekeeping.
#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<uint32_t> ticks;

constexpr uint32_t TICKS_PER_SEC = 18;

void clock_init();  // registers "W32 timer"

// What the clock runs: once a second (ticks % 18 == 1) and on every tick.
void clock_set_second_hook(void (*fn)());
void clock_set_tick_hook(void (*fn)());

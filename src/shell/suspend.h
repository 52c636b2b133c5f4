// The user's suspension of monitoring (the tray's "Suspend/Resume"): every
// interface's frames are ignored until the end tick, and the tray looks
// suspended meanwhile.
#pragma once
#include <cstdint>

constexpr uint32_t SUSPEND_TICKS = 10800;  // ten minutes

// until: the ticks value at which the suspension ends, or 0 to end it now.
void monitor_suspend(uint32_t until);
bool monitor_suspended();
uint32_t monitor_suspend_until();

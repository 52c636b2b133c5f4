#include "shell/supervise.h"

#include "runtime/clock.h"
#include "shell/suspend.h"

#include <cstdint>

void run_resume() {}
void handle_power_event(long, long) {}
void user_suspension_check()
{
    uint32_t until = monitor_suspend_until();
    if (until != 0 && (int32_t)(ticks.load() - until) >= 0)
        monitor_suspend(0);
}
void lan_change_check() {}
bool lan_check_pending() { return false; }

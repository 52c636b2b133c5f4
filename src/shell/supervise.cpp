#include "shell/supervise.h"

#include "peers/announce.h"
#include "runtime/clock.h"
#include "shell/suspend.h"
#include "shell/upgrade.h"

#include <cstdint>

void run_resume()
{
    // The LAN checks of a resume come before this, once they are built; the
    // upgrade comes last, after the first peer announcement.
    peer_start();
    upgrade_check();
}
void handle_power_event(long, long) {}
void user_suspension_check()
{
    uint32_t until = monitor_suspend_until();
    if (until != 0 && (int32_t)(ticks.load() - until) >= 0)
        monitor_suspend(0);
}
void lan_change_check() {}
bool lan_check_pending() { return false; }

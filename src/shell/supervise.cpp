#include "shell/supervise.h"

#include "peers/announce.h"
#include "shell/upgrade.h"

void run_resume()
{
    // The LAN checks of a resume come before this, once they are built; the
    // upgrade comes last, after the first peer announcement.
    peer_start();
    upgrade_check();
}
void handle_power_event(long, long) {}
void user_suspension_check() {}
void lan_change_check() {}
bool lan_check_pending() { return false; }

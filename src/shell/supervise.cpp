#include "shell/supervise.h"

#include "peers/announce.h"

void run_resume()
{
    // The LAN checks of a resume come before this, once they are built.
    peer_start();
}
void handle_power_event(long, long) {}
void user_suspension_check() {}
void lan_change_check() {}
bool lan_check_pending() { return false; }

#include "shell/supervise.h"

#include "shell/upgrade.h"

// The upgrade comes last, after the first peer announcement.
void run_resume() { upgrade_check(); }
void handle_power_event(long, long) {}
void user_suspension_check() {}
void lan_change_check() {}
bool lan_check_pending() { return false; }

#include "shell/supervise.h"

void run_resume() {}
void handle_power_event(long, long) {}
void user_suspension_check() {}
void lan_change_check() {}
bool lan_check_pending() { return false; }

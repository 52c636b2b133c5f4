// The interface supervision that start-up, the main loop and the housekeeping
// call: resume, power events, suspension and LAN changes. Only the resume's
// first peer announcement and its upgrade, and the end of a user suspension,
// are built yet: the others do nothing and report nothing pending.
#pragma once

void run_resume();                                // resume handling and the first peer announcement
void handle_power_event(long event, long data);
void user_suspension_check();  // ends a user suspension whose time has come
void lan_change_check();       // notices that the viewed interface moved to another LAN
bool lan_check_pending();      // a LAN check is under way (none can be yet)

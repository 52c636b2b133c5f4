// The interface supervision that start-up, the main loop and the housekeeping
// call: resume, power events, suspension and LAN changes.
#pragma once
#include <cstdint>

constexpr int64_t RESUME_GATE_SECS = 3240;  // notices this soon after a resume are the same resume
constexpr int64_t CHECKNET_PATIENCE_SECS = 180;

void run_resume();                                // resume handling and the first peer announcement
// A power broadcast: event 4 is a standby (data: how many ms of it are over
// already, when it was only noticed afterwards), 6, 7 and 18 a resume.
void handle_power_event(long event, long data);
void user_suspension_check();  // ends a user suspension whose time has come
void lan_change_check();       // notices that the viewed interface moved to another LAN
bool lan_check_pending();      // a LAN check is under way

// One look at whether interface iface is still on its LAN: 0 same LAN, 1
// cannot tell yet, -1 changed. The router must have answered with its known
// MAC address since the tick since. It never waits: an ARP request for the
// router goes out, and the next look finds the answer.
int checknet(int iface, uint32_t since);
// Records a standby that began secs_ago seconds ago (the console's fake one).
void record_standby(int64_t secs_ago);

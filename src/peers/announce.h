// This agent's side of the peer announcements: its mode, the announcements it
// sends, and the once-a-second work (the periodic broadcast, asserting).
#pragma once
#include <cstdint>

enum PeerMode {
    MODE_OFFLINE = 0,
    MODE_PASSIVE = 1,
    MODE_STANDBY = 2,
    MODE_HOSTONLY = 3,
    MODE_ASSERTING = 4,
    MODE_ACTIVE = 5,
};
constexpr int MODE_COUNT = 6;

constexpr uint32_t PEER_ALL = 0xFFFFFFFF;         // the destination "all"
constexpr uint32_t PEER_PERIOD_TICKS = 5400;      // the periodic broadcast
constexpr uint32_t PEER_SILENT_TICKS = 1080;      // a peer this quiet gets an answer
constexpr int PEER_ASSERT_STEPS = 5;

// "OFFLINE" ... "ACTIVE"; "?" outside the table.
const char* mode_name(int mode);
int peer_mode();
const char* peer_mode_name();  // of the current mode
uint32_t peer_instance();

// Claims this process's instance number and keeps the peer port open; at
// start-up, once the start time is known.
void peers_init();
// Back to the start state (mode HOSTONLY, no standby remembered) with the
// given instance; for tests.
void peers_reset(uint32_t instance);

// Sends an announcement with the mode. PEER_ALL broadcasts it out of every
// adapter that has an address, each carrying that adapter's address;
// otherwise it goes to dest alone, carrying the address of the adapter iface
// (-1: the viewed one). 0 when sent (by any adapter for PEER_ALL), RC_NOBUF
// without a buffer, RC_NOHOST when it could not be sent.
int peer_announce(int mode, uint32_t dest, int iface = -1);
// "ACTIVE" becomes "ASSERTING"; stores the mode, broadcasts it and logs
// "Mode set to ..." when sent. The result of the send.
int peer_set_mode(int mode);
// Stores the mode without announcing it (a fall-back to standby).
void peer_store_mode(int mode);
// The first announcement after start-up or a resume.
void peer_start();
// The computer goes to standby: remember the mode and the time, announce
// "OFFLINE". peer_resume_mode puts the remembered mode back before peer_start.
void peer_standby();
void peer_resume_mode();
int64_t peer_standby_time();  // wall-clock seconds; 0 when none
// The agent ends: a log line and "OFFLINE", once, when it has announced itself.
void peer_shutdown();
// Once a second, from the housekeeping.
void peer_timer();

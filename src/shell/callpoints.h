// Steps of start-up, shutdown and the main loop whose subsystems are not
// built yet. Each does nothing until its subsystem exists; each is replaced by
// the real routine then.
#pragma once
#include <cstdint>

#include "policy/blocklist.h"  // blocklist_expire_timed, the housekeeping's timed block entries

void run_resume();               // resume handling and the first peer announcement
void add_tray_icon();
void remove_tray_icon();
void handle_power_event(long event, long data);
void handle_tray_menu(long command);
void handle_tray_click();
void handle_answer(long id, long button);
// The interface's LAN state: flags "has an address" (0x08) and "router known" (0x10).
void lan_note_settings(int iface, bool has_addr, bool has_router);
// "no_ipaddr" with the suppression record of the interface's LAN state.
void raise_no_ipaddr(int iface, const char* descr);
// Makes the MAC host that owns the router's IP host the interface's router
// (confidence 240); false when no such host is known (there are no host tables yet).
bool router_from_settings(int iface, unsigned router);
void tray_attention(int flashes, int severity);  // flashing of the tray icon after an alert or log line
void blocklog_push(const char* line);  // a line for the live block-log page

// The housekeeping's jobs for subsystems not built yet.
void user_suspension_check();   // ends a user suspension whose time has come
void iface_autoselect();        // switches the viewed interface to the busiest working one
void lan_change_check();        // notices that the viewed interface moved to another LAN
bool lan_check_pending();       // a LAN check is under way (none can be yet)
void lan_file_write();          // writes the saved-LAN file
void peer_timer();              // the peer announcement timer

// Analysers that the frame decoder and connection tracking hand traffic to.
// Each does nothing yet; the values returned are those of "nothing was done".
struct MacHost;
struct Conn;
struct Ipv4;
struct Lan;
void setrouter(int iface, MacHost* h, int confidence);  // a router proposal
int dhcp_reassign_check(MacHost* h, uint32_t addr);     // 1 when it acted, else 0
int dns_input(struct pktbuf* p, const Ipv4* ip, Conn* c);  // 1 when it took the buffer, else 0
void peer_input(struct pktbuf* p, const Ipv4* ip);  // data at the UDP payload; must not keep or free it
Lan* lan_by_name(const char* name);  // the saved LAN of that name; none

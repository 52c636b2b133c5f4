// Steps of start-up, shutdown and the main loop whose subsystems are not
// built yet. Each does nothing until its subsystem exists; each is replaced by
// the real routine then.
#pragma once

void create_placeholder_host();  // the IP host for contested addresses
void register_web_pages();       // the GUI's page directory, variable printer and exec routine
void register_page_access();     // the users' page-access check of the embedded files
void run_housekeeping();         // the once-a-second work
void run_resume();               // resume handling and the first peer announcement
void write_community_file();     // "local.cdb" at exit
void add_tray_icon();
void remove_tray_icon();
void handle_power_event(long event, long data);
void handle_tray_menu(long command);
void handle_tray_click();
void handle_answer(long id, long button);
// The frame decoder: owns the received frame from here on; until it exists
// the frame is only released.
void frame_decoder(int iface, struct pktbuf* p);
void arp_request_router(int iface);  // an ARP request for the interface's router
// The interface's LAN state: flags "has an address" (0x08) and "router known" (0x10).
void lan_note_settings(int iface, bool has_addr, bool has_router);
// "no_ipaddr" with the suppression record of the interface's LAN state.
void raise_no_ipaddr(int iface, const char* descr);
// Makes the MAC host that owns the router's IP host the interface's router
// (confidence 240); false when no such host is known (there are no host tables yet).
bool router_from_settings(int iface, unsigned router);
void tray_attention(int flashes, int severity);  // flashing of the tray icon after an alert or log line
void blocklog_push(const char* line);  // a line for the live block-log page

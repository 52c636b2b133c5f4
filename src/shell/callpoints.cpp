#include "shell/callpoints.h"

#include "runtime/pkbuf.h"

void run_resume() {}
void add_tray_icon() {}
void remove_tray_icon() {}
void handle_power_event(long, long) {}
void handle_tray_menu(long) {}
void handle_tray_click() {}
void handle_answer(long, long) {}
void lan_note_settings(int, bool, bool) {}
void raise_no_ipaddr(int, const char*) {}
bool router_from_settings(int, unsigned) { return false; }
void tray_attention(int, int) {}
void blocklog_push(const char*) {}
void user_suspension_check() {}
void iface_autoselect() {}
void lan_change_check() {}
bool lan_check_pending() { return false; }
void lan_file_write() {}
void peer_timer() {}
void setrouter(int, MacHost*, int) {}
int dhcp_reassign_check(MacHost*, uint32_t) { return 0; }
int dns_input(pktbuf*, const Ipv4*, Conn*) { return 0; }
void peer_input(pktbuf*, const Ipv4*) {}
Lan* lan_by_name(const char*) { return nullptr; }

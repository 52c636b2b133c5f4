#include "shell/callpoints.h"

#include "runtime/pkbuf.h"

void create_placeholder_host() {}
void register_web_pages() {}
void register_page_access() {}
void run_housekeeping() {}
void run_resume() {}
void write_community_file() {}
void add_tray_icon() {}
void remove_tray_icon() {}
void handle_power_event(long, long) {}
void handle_tray_menu(long) {}
void handle_tray_click() {}
void handle_answer(long, long) {}
void frame_decoder(int, pktbuf* p) { pk_free(p); }
void arp_request_router(int) {}
void lan_note_settings(int, bool, bool) {}
void raise_no_ipaddr(int, const char*) {}
bool router_from_settings(int, unsigned) { return false; }
void tray_attention(int, int) {}
void blocklog_push(const char*) {}

#include "shell/callpoints.h"

void start_alerts() {}
void start_packet_pools() {}
void read_parameters() {}
void force_config_flags() {}
void create_placeholder_host() {}
void start_web_server() {}
void attach_adapters() {}
void read_interface_settings() {}
void run_housekeeping() {}
void run_resume() {}
void write_community_file() {}
void add_tray_icon() {}
void remove_tray_icon() {}
void handle_power_event(long, long) {}
void handle_tray_menu(long) {}
void handle_tray_click() {}
void handle_answer(long, long) {}
void interfaces_print_states() {}

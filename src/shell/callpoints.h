// Steps of start-up, shutdown and the main loop whose subsystems are not
// built yet. Each does nothing until its subsystem exists; each is replaced by
// the real routine then.
#pragma once

void start_alerts();             // the alert events and the "Alerts" task
void start_packet_pools();       // the three packet pools
void read_parameters();          // "orva.cfg"
void force_config_flags();       // bit 0x400 of "Config flags"
void create_placeholder_host();  // the IP host for contested addresses
void start_web_server();         // the HTTP server and its "Web server" task
void attach_adapters();          // discovery and one capture task per adapter
void read_interface_settings();  // addresses, routers, and the router ARP requests
void run_housekeeping();         // the once-a-second work
void run_resume();               // resume handling and the first peer announcement
void write_community_file();     // "local.cdb" at exit
void add_tray_icon();
void remove_tray_icon();
void handle_power_event(long event, long data);
void handle_tray_menu(long command);
void handle_tray_click();
void handle_answer(long id, long button);
void interfaces_print_states();  // the interface lines of "system"

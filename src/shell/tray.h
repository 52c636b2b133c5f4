// The tray icon, its menu and the answers to boxes, questions and pop-ups, as
// the main loop sees them.
#pragma once

// The tray menu's command numbers.
constexpr long TRAY_CMD_EXIT = 40004;
constexpr long TRAY_CMD_CONSOLE = 40005;
constexpr long TRAY_CMD_BROWSE = 40006;
constexpr long TRAY_CMD_SELECT_NETWORK = 40008;
constexpr long TRAY_CMD_REPORT_PROBLEM = 40009;  // shown disabled
constexpr long TRAY_CMD_SUSPEND = 40011;

void add_tray_icon();
void remove_tray_icon();
void handle_tray_menu(long command);
void handle_tray_click();
void handle_answer(long id, long button);

// "http://127.0.0.1", with ":port" unless the web port is 80.
void gui_url(char* out, unsigned size, int port);
void open_gui();

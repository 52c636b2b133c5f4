// The tray icon, its menu and the answers to questions, as the main loop sees
// them. Nothing here is built yet: each does nothing until the tray exists.
#pragma once

void add_tray_icon();
void remove_tray_icon();
void handle_tray_menu(long command);
void handle_tray_click();
void handle_answer(long id, long button);

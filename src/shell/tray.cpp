#include "shell/tray.h"

void add_tray_icon() {}
void remove_tray_icon() {}
void handle_tray_menu(long) {}
void handle_tray_click() {}
void handle_answer(long, long) {}

// Alert pop-up windows: a "popup" event for the desktop, answered later with
// "answer ID BUTTON".
#pragma once

// Shows the pop-up with id (from ctl_next_id) at x, y; never blocks.
void plat_popup(int id, int x, int y, const char* title, const char* text);

// Alert pop-up windows: a "popup" event for the desktop, answered later with
// "answer ID BUTTON".
#pragma once

// Shows the pop-up at x, y and returns its id; never blocks.
int plat_popup(int x, int y, const char* title, const char* text);

// The tray icon as the desktop sees it: its icon number and tooltip, each
// change a "tray ICON "TIP"" event. A client that connects later is told the
// current state first.
#pragma once

constexpr int TRAY_TIP_MAX = 63;  // a longer tooltip is cut

void plat_tray_set(int icon, const char* tip);  // the same state again tells nobody
void plat_tray_remove();  // no icon: later clients are told nothing

// The last state set (0 and "" when there is no icon).
int plat_tray_icon();
void plat_tray_tip(char out[TRAY_TIP_MAX + 1]);

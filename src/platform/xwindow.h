// The agent's own X11 window: unmapped, it shows nothing, but an installer's
// running-application check finds it among the display's top-level windows.
#pragma once

// With DISPLAY set, starts a thread that opens the display, creates an
// unmapped top-level window with this title (_NET_WM_NAME and WM_NAME) and
// class (WM_CLASS: res_name, res_class), and serves the connection for the
// life of the process. A display that cannot be opened, or that goes away,
// ends that thread alone, never the process; note gets one line about it
// (from that thread). Without DISPLAY it does nothing. Returns 0 or -errno.
int plat_message_window_start(const char* title, const char* res_name, const char* res_class,
                              void (*note)(const char* text));

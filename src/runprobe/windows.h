// The X11 display's top-level windows, as the check sees them.
#pragma once
#include <cstddef>

// True when a top-level window (a child of a root window, mapped or not)
// matches: its title (_NET_WM_NAME, else WM_NAME) against title_pat and its
// class (the second string of WM_CLASS) against class_pat, both patterns
// upper-cased, an empty pattern matching anything. No display (DISPLAY
// unset, or no server answers) means no windows; a display lost during the
// scan ends it with what was seen so far.
bool rp_window_exists(const char* title_pat, const char* class_pat);

// The title of window (an XID) into out, "" when there is none or no display.
void rp_window_title(unsigned long window, char* out, size_t n);

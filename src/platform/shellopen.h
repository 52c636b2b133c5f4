// The shell's "open" of a URL: an "open URL" event for the desktop, the URL
// printed, and the user's browser started when there is a display to show it
// on. A browser is never started as root: the agent runs as root on hostile
// input, and a browser has no business with those rights.
#pragma once

void plat_shell_open(const char* url);

// Message boxes: to standard error as "caption: text" and to the control socket.
#pragma once

// Shows the box and returns its id; never blocks.
int plat_msgbox(const char* caption, const char* text);

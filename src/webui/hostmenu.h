// The menu's LAN List: one entry per computer of the viewed interface, written
// into the menu script.
#pragma once

struct WebSession;
struct OpenFile;

int hostmenu_ssi(WebSession* s, OpenFile* f);

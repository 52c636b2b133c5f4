// The general preferences form (config.htm): config.cgi, and the state of
// its added switches for the page.
#pragma once

struct WebSession;

// Reads the preferences form, applies it, saves the parameters file and
// shows saveset.htm; or returns the first bad field's text.
const char* config_cgi(WebSession* s);

// The exec command "prefck": prints "checked" when the added switch named by
// word ("metrics" or "eventlog") is on.
void exec_prefck(WebSession* s, const char* word);

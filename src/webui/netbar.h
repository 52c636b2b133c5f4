// netbar.htm's two boxes: whether the pages show LAN traffic and the agent's own.
#pragma once

struct WebSession;

// A ticked box shows that traffic (clears its bit of the hide mask); the
// parameters file is not saved here.
const char* netbar_cgi(WebSession* s);

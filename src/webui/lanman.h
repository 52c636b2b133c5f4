// The LAN page (lanman.htm): the viewed interface's LAN, its router and the
// saved LANs, and the form that names the LAN, forgets it, or asks the
// router again (then lanmap.htm).
#pragma once

struct WebSession;
struct OpenFile;

int lanman_ssi(WebSession* s, OpenFile* f);
const char* lanman_cgi(WebSession* s);
// The page lanman.cgi answers with: the LAN map after asking the router,
// else the map.
const char* lanman_result(WebSession* s);

// The rule of a LAN name typed on the page ('+' read as a blank): null when
// it may be used, else the page's message.
const char* lan_name_rule(const char* name);

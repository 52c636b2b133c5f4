// comms.htm: the list of communities and its Update and Delete buttons.
#pragma once

struct WebSession;
struct OpenFile;

int commlist_ssi(WebSession* s, OpenFile* f);
// Fields update or delete: the community of that name; this system has no
// community either one can find, so both only show the list again.
const char* cm_opt_cgi(WebSession* s);

// The new-community form (addcomm.htm): the field echo of the form and
// addcomm.cgi.
#pragma once

struct WebSession;
struct OpenFile;

// Argument arg: "name", "url" or "priority" of the form as it was sent.
int commvar_ssi(WebSession* s, OpenFile* f);
const char* addcomm_cgi(WebSession* s);

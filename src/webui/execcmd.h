// The exec commands of the pages (<!--#exec cmd_argument="..." -->).
#pragma once

struct WebSession;

// Compares the argument by prefix: "version", "host", "update", "mode",
// "ipstat", "formtok". Anything else records a trap and prints nothing. Returns 0.
int webui_exec(WebSession* s, const char* argument);

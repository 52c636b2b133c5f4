// The problem report (bugreport.htm): sendbug.cgi sends the user's text, the
// settings file and both logs to the report server in one TCP stream.
#pragma once

struct WebSession;

// Returns the result text shown to the user, on success as on failure.
const char* sendbug_cgi(WebSession* s);

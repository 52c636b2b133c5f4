// The e-mail alert page (emailcfg.htm): the mail server, its login, the
// recipients and the switch. Which alerts are mailed is the e-mail column of
// the alert page.
#pragma once

struct WebSession;
struct OpenFile;

// The page's fields with the values in effect; never the password.
int email_ssi(WebSession* s, OpenFile* f);
// Checks every field, then applies them together, saves and shows
// saveset.htm. An empty password field keeps the password; an empty user
// drops the login and its password.
const char* emailcfg_cgi(WebSession* s);

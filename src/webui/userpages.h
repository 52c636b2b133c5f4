// The users page (usercfg.htm): the list of accounts, the name field, and
// the forms that add, change and delete an account.
#pragma once

struct WebSession;
struct OpenFile;

int userlist_ssi(WebSession* s, OpenFile* f);
int userdata_ssi(WebSession* s, OpenFile* f);
const char* usercfg_cgi(WebSession* s);
const char* deluser_cgi(WebSession* s);

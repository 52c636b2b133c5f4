// The connection pages: the list of tracked connections (connlist.htm), one
// connection in detail (connview.htm), and the kill of a TCP connection from
// either page.
#pragma once

struct WebSession;
struct OpenFile;

int connlist_ssi(WebSession* s, OpenFile* f);
int cnparms_ssi(WebSession* s, OpenFile* f);
int conn1_ssi(WebSession* s, OpenFile* f);
int show_killcn_ssi(WebSession* s, OpenFile* f);
const char* killcn_cgi(WebSession* s);

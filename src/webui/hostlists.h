// The host lists: machosts.htm's LAN computers (hostlist.ssi) and
// iphosts.htm's Internet addresses (inetlist.ssi).
#pragma once

struct WebSession;
struct OpenFile;

int hostlist_ssi(WebSession* s, OpenFile* f);
int inetlist_ssi(WebSession* s, OpenFile* f);

// The include routines and form handlers of the LAN map pages.
#pragma once

struct WebSession;
struct OpenFile;

int netrtr_ssi(WebSession* s, OpenFile* f);
int netmap_ssi(WebSession* s, OpenFile* f);
int showhost_ssi(WebSession* s, OpenFile* f);
int showip_ssi(WebSession* s, OpenFile* f);
int hostimg_ssi(WebSession* s, OpenFile* f);
int iflist_ssi(WebSession* s, OpenFile* f);
const char* viewnet_cgi(WebSession* s);
const char* del_hide_cgi(WebSession* s);

// connmap.cpp
int connmap_ssi(WebSession* s, OpenFile* f);
int recentlist_ssi(WebSession* s, OpenFile* f);

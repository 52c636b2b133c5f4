// The include routines and form handlers of the LAN map pages.
#pragma once
#include <cstdint>

struct WebSession;
struct OpenFile;
struct MacHost;

// The map's computers of interface v in the map's order (the router,
// broadcast and multicast hosts and hosts without their own IP host left
// out). The caller is a reader of the tables and frees *out with heap_free.
// The count, or MAP_NO_HOSTS when the interface has no MAC host at all, or
// MAP_NO_MEMORY.
struct MapHost {
    MacHost* mh;
    uint32_t addr;
    uint32_t hour;
};
constexpr int MAP_NO_HOSTS = -1;
constexpr int MAP_NO_MEMORY = -2;
int map_host_list(int v, MapHost** out);

// The map shows this many computers from the one its "first" argument names,
// with a link to the next ones, so a big LAN never goes out as one page.
constexpr int MAP_PAGE = 300;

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

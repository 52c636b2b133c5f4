// The ZuVedera page (zuvedera.htm): its switch, and the list of servers
// whose content it inserts into pages, with the form that turns the switch
// or one server on and off (then srcserver.htm). Nothing in this agent adds
// a server yet: the list starts empty and is not saved.
#pragma once
#include <cstddef>

struct WebSession;
struct OpenFile;

constexpr int SRC_SERVER_MAX = 16;
constexpr size_t SRC_SERVER_NAME_LEN = 32;

struct SrcServer {
    char name[SRC_SERVER_NAME_LEN + 1];  // empty: a free slot
    char addr[48];                       // address text
    int weight;
    bool active;
};

// Only the web server task reads and changes it.
extern SrcServer src_servers[SRC_SERVER_MAX];

int zuvederas_ssi(WebSession* s, OpenFile* f);
int getsrc_ssi(WebSession* s, OpenFile* f);
int msinfo_ssi(WebSession* s, OpenFile* f);
const char* myserv_cgi(WebSession* s);
// The page myserv.cgi answers with: the ZuVedera page after its switch, else
// the server list.
const char* myserv_result(WebSession* s);

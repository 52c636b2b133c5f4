// The saved LANs: the list of LANs the agent has been on, each known by its
// router's MAC address, the identification of the viewed interface's LAN,
// and the file "network.db" that keeps their computers.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>

constexpr size_t LAN_NAME_LEN = 32;
constexpr uint32_t LAN_TEMP = 0x01;  // the automatic "temp" LAN of an unrecorded network; never written

constexpr char LAN_FILE[] = "network.db";
constexpr char LAN_TEMP_NAME[] = "temp";

// LanState flag: the unrecorded-LAN alert has been raised for this interface.
constexpr uint32_t LS_UNRECORDED = 0x80;

// A record is never freed: a MAC host keeps a pointer to its LAN without a
// lock. A deleted LAN leaves the list and is marked gone.
struct Lan {
    Lan* next;
    char name[LAN_NAME_LEN + 1];
    uint8_t routermac[6];  // all zero when not known
    uint32_t routeraddr;
    std::atomic<uint32_t> flags;  // LAN_*
    std::atomic<bool> gone;
};

// The LAN of that name (case ignored), or none.
Lan* lan_find(const char* name);
// The LAN whose router is mac, or none. An all-zero mac finds none.
Lan* lan_find_router(const uint8_t mac[6]);
// A new LAN at the head of the list; none for a duplicate name ("Tried to
// created duplicate LAN name %s") or a name that does not fit.
Lan* lan_create(const char* name, const uint8_t mac[6], uint32_t addr, uint32_t flags);
// Renames the LAN; false for a duplicate name or one that does not fit.
bool lan_rename(Lan* lan, const char* name);
// Whether a LAN other than the one of router mac has this name (case
// ignored). With no router known (mac null), any LAN of that name counts.
bool lan_name_taken(const char* name, const uint8_t mac[6]);
// Names the LAN of router mac, from the LAN page: the LAN of that router, or
// a new one, loses its temporary mark and takes the name, and interface
// iface is on it, changed since the file was written. Its previous name goes
// into old (empty for a new or temporary LAN). 0; RC_FAILED for a name
// another LAN has or one that does not fit; RC_NOBUF when none could be made.
int lan_name_router(int iface, const uint8_t mac[6], uint32_t addr, const char* name, char old[LAN_NAME_LEN + 1]);
// Puts interface iface on the temporary LAN "temp" (made when missing) of
// router mac, as for an unrecorded network. 0, or RC_NOBUF.
int lan_to_temp(int iface, const uint8_t mac[6], uint32_t addr);
// Gives the LAN the router identity when it has none yet.
void lan_set_router(Lan* lan, const uint8_t mac[6], uint32_t addr);
// Calls fn for every LAN in the list, newest first, under the list's lock
// (fn must not call back into the list).
void lan_each(void (*fn)(const Lan* lan, void* ctx), void* ctx);
// Deletes a LAN, from the LAN page: empties the tables, removes its section
// from the file, takes it from the list and saves the parameters file.
// 0, or RC_NOACCESS when the file could not be rewritten (the LAN is gone
// from memory all the same).
int lan_delete(Lan* lan);

// Whether "network.db" has been read since start-up (or its reading has
// begun: a host line's router proposal must not start another).
extern std::atomic<bool> lan_file_read;

// Identifies the LAN of interface iface from its router: the saved LAN of
// that router, or the temporary LAN "temp" with the unrecorded-LAN alert
// once. Only when the router is known and the file has been read.
void lan_identify(int iface);

// The question "Restart for changed LAN" goes to the main thread, which asks
// it; the thread that found the change goes on at once.
constexpr long LAN_MSG_CHANGED = 0x4C414E;  // PM_USER's first value
void lan_changed_ask();
extern std::atomic<uint32_t> lan_changed_asks;  // posted so far, for the tests

// The host lines of "network.db".
constexpr size_t LAN_LINE_MIN = 50;
constexpr size_t LAN_LINE_MAX = 311;

struct MacHost;
struct LanHostLine {
    char name[LAN_NAME_LEN + 1];  // blanks as blanks
    uint8_t mac[6];
    uint32_t addr;
    int iface;
    int32_t lease;
    char image[64];
    uint32_t flags;
    uint32_t origin;
};
constexpr uint32_t LO_ROUTER = 0x100;  // origin: the host was its interface's router

// Parses one host line (without its line end). 0, or RC_BADVALUE with the
// reason on the trace output. iface_count bounds the interface number.
int tv_readhost(const char* line, LanHostLine* out, int iface_count);
// Writes the host line of h (with its line end) into out; its length, or 0
// when the host is not written (a broadcast address, no address).
size_t lan_host_line(const MacHost* h, char* out, size_t cap);

// Rewrites "network.db" with every LAN's hosts from memory; comments and
// the sections of LANs not in memory are kept. 0, RC_NODATA when the viewed
// interface's LAN is missing from the list, RC_NOACCESS when it cannot be
// written (the old file then stays whole).
int tv_writelan();
// Removes the section of the named LAN from the file. 0 or RC_NOACCESS.
int tv_dellanf(const char* name);

// One line of the file into buf (without its line end). Its length; -1 at
// the end of the file; -2 for a line longer than cap - 1, which is passed
// over whole rather than read as two.
int lan_getline(FILE* f, char* buf, size_t cap);
// The name of a section line "[name]" into out; false when the line has no
// ']' or the name does not fit.
bool lan_section_name(const char* line, char* out, size_t cap);

// The parameters file "orva.cfg": every setting that survives a restart, one
// "Name: value" line each.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "runtime/result.h"

constexpr const char PARAMS_FILE[] = "orva.cfg";
// The longest line read; the longest written is a whois server's, 269.
constexpr size_t PARAMS_LINE_MAX = 300;

// Bits of hide_mask: what the connection pages leave out.
constexpr uint32_t HIDE_OWN_WEB = 0x01;  // the GUI's own web traffic
constexpr uint32_t HIDE_LAN = 0x02;      // connections between computers of the LAN

// Bits of config_flags.
constexpr uint32_t CF_POP_FLAG = 0x0100;      // new POP mail-client records start flagged
constexpr uint32_t CF_CONTENT_SCAN = 0x0200;  // content (word) scanning on
constexpr uint32_t CF_CUT_OWN_ONLY = 0x0400;  // cut only connections whose first end is this computer
constexpr uint32_t CF_DELETE_IDLE_MAC = 0x0800;

// The ranges of the settings the preferences page edits too. Ticks in a
// day; the time-outs kept in ticks go up to 30 days.
constexpr int64_t DAY_TICKS = 24 * 3600 * 18;
constexpr int64_t MAX_TIMEOUT_TICKS = 30 * DAY_TICKS;
constexpr int64_t MAX_LOG_KB = 1024 * 1024;
constexpr int64_t MAX_MAC_IDLE_MIN = 365 * 24 * 60;  // a year

// Timeouts in ticks unless named otherwise.
struct Params {
    int32_t tcp_timeout = 32400;
    int32_t udp_timeout = 32400;
    int32_t icmp_timeout = 21600;
    int32_t max_conns = 10000;
    int32_t host_conns = 1000;
    int32_t alarm_conns = 1000;
    int32_t idle_host = 194400;
    int32_t alarm_interval = 360;
    uint32_t config_flags = 0x11C0;
    int32_t syn_threshold = 20;
    int32_t screen_refresh = 2160;
    uint32_t logging_mask = 0x0F;
    int32_t max_log_kb = 64;
    uint32_t hide_mask = 0x03;
    char sort_key = 'i';
    int32_t udp_idle_secs = 600;
    uint32_t update_interval = 240;
    int32_t mac_idle_min = 2880;
    bool zuvedera = false;
    // Attack detection: what a source may do within detect_window ticks
    // before it is reported, and the bounds of the host tables.
    int32_t detect_window = 180;    // 10 seconds
    int32_t scan_ports = 50;        // distinct ports of one host opened by one source
    int32_t scan_hosts = 50;        // distinct hosts opened on one port by one source
    int32_t flood_syns = 200;       // half-open connections toward one address and port
    int32_t mac_flood = 200;        // new MAC addresses on one interface
    int32_t max_mac_hosts = 4096;   // MAC hosts of one interface
    int32_t max_ip_hosts = 16384;   // IP hosts of all interfaces
};

extern Params params;

// A setting kept by a folder above this one, registered by that folder at
// start-up: the reader of its value (the text after "Name: "), the writer of
// its lines (null when another row of its group writes them), the reset to its
// default and the start of a reading of the file (either may be null). A row
// nobody registered is read past and not written.
struct ParamHandler {
    int (*read)(const char* value);
    void (*write)(FILE* f);
    void (*reset)();
    void (*begin)();
};
// 0, or RC_NOTFOUND when the file has no such row.
int params_register(const char* name, const ParamHandler& h);
// A registered reader that refuses its value says why with this (a short
// phrase, shown after the row's name and line) before it returns its error.
void params_refuse(const char* why);

// Every setting of the file back to its default: these values, no users, and
// the registered settings' own defaults (no whois servers, automatic
// interface, all alert deliveries on).
void params_reset();

// Reads the file; reading stops at the first bad line. Returns 0;
// RC_NOACCESS when it exists but cannot be opened; RC_BADLINE for a line that
// is too long, not text, names no parameter or has no colon; RC_BADVALUE for
// a value out of its range, not a number, or refused by its reader. A missing
// file is written with the settings in memory and reading succeeds.
int params_read(const char* file);
// Why the last reading failed, as one line naming the file and the line
// number; empty after a good reading.
const char* params_error();

// Rewrites the whole file. Returns 0 or RC_NOACCESS.
int params_save(const char* file);

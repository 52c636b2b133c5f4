// The event log "events.jsonl": one JSON object per line for log pipelines,
// each with "time" (RFC 3339, UTC) and "type". Lines are composed where the
// event happens, into an event of the alert pool (no allocation), and written
// by the alerts task only; the file is swapped out like the text log.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "alerts/logfile.h"
#include "runtime/trace.h"

constexpr const char EVENT_LOG_FILE[] = "events.jsonl";
constexpr const char EVENT_LOG_BACKUP[] = "events.jsonl.1";
constexpr int32_t EVENT_LOG_KB_DEFAULT = 1024;

// The "Event log" and "Event log size" settings.
extern std::atomic<bool> event_log_on;
extern std::atomic<int32_t> event_log_kb;  // the file is swapped out beyond this
extern LogFiles event_files;

// Events lost for want of a free pool event, or a file that could not be
// written; lines written.
extern std::atomic<uint64_t> event_log_dropped;
extern std::atomic<uint64_t> event_log_written;

// One line being composed: fields are added in order and the object is closed
// by json_end. A field that no longer fits is left out whole (a string is cut
// at a character), so the line always stays one valid object.
struct JsonLine {
    char text[TRACE_BUF];
    size_t n;
    bool cut;  // something was left out or shortened
};

// Opens the object with "time" (secs in UTC) and "type".
void json_begin(JsonLine* j, int64_t secs, const char* type);
// A string value from outside: escaped as JSON requires, and every byte that
// is not part of valid UTF-8 replaced by U+FFFD.
void json_str(JsonLine* j, const char* key, const char* value);
void json_strn(JsonLine* j, const char* key, const char* value, size_t len);
void json_uint(JsonLine* j, const char* key, uint64_t value);
void json_bool(JsonLine* j, const char* key, bool value);
void json_ip(JsonLine* j, const char* key, uint32_t addr);       // dotted, network order
void json_mac(JsonLine* j, const char* key, const uint8_t mac[6]);  // aa:bb:cc:dd:ee:ff
void json_end(JsonLine* j);  // "}\n"

// The escaped form of value into out (always ended by a zero byte, cut at a
// character); the length written.
size_t json_escape(char* out, size_t outlen, const char* value, size_t len);

// RFC 3339 in UTC: "2027-01-03T00:52:16Z".
void rfc3339_utc(int64_t secs, char out[24]);

// Queues a finished line for the alerts task; dropped (and counted) when the
// event log is off, or when no event is free or the log's lines already hold
// half the pool (the alerts keep the other half). Never blocks.
void evlog_queue(const JsonLine* j);
// Writes a line now; only the alerts task calls it.
bool evlog_write(const char* line);
// The alerts task's write of a line evlog_queue queued.
void evlog_written_queued(const char* line);

// The events of the other folders, each composed and queued at once.
// host_new, host_gone, host_name: a computer of the LAN.
void evlog_host(const char* type, const uint8_t mac[6], uint32_t addr, const char* name, int iface);
// conn_cut: list is the block list that matched ("address", "port", "url",
// "content"), reason its reason or entry, cut whether a forged segment left.
void evlog_cut(uint32_t local_addr, uint16_t local_port, uint32_t remote_addr, uint16_t remote_port,
               const char* list, const char* reason, bool cut);
// list_change: who changed a block list from the GUI, and what.
void evlog_list_change(const char* who, const char* page, const char* what);

// The "Event log" and "Event log size" rows of the parameters file.
void eventlog_params_register();

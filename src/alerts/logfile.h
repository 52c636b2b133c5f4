// The log files: "tarvik.log" and its one older generation "tarvikbk.log".
// Only the alerts task writes them, through a stream kept open between lines.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr long LOG_LIMIT = 100000;  // a longer file is swapped out before the next line

// A stream that belongs to the record it was opened through: a copy of the
// record (saved and put back) does not take it, so it is closed once.
struct KeptFile {
    FILE* f = nullptr;
    KeptFile() = default;
    KeptFile(const KeptFile&) {}
    KeptFile& operator=(const KeptFile&) { return *this; }
};

struct LogFiles {
    const char* name;
    const char* backup;
    char last_date[64];   // the date line last written
    int64_t last_stamp;   // tick of the last time stamp, -1 for none
    bool reported;        // a failure has been reported ...
    uint32_t report_tick; // ... at this tick
    bool refused;         // a link or strange file in its place has been reported
    // The stream kept open: a name that no longer names its file (swapped,
    // rotated, removed, replaced) is opened again.
    KeptFile kept;
};

extern LogFiles log_files;  // the agent's, in the program directory

// The current file's stream for appending (swapped out when too long), with
// the date line and the stamp written; null when it cannot be had. The
// stream stays the LogFiles' own (never closed by the caller), and only the
// writer of the log may use it.
FILE* tv_setlogfile();
FILE* log_open(LogFiles* lf, int64_t secs, uint32_t tick);

// Appends one finished line as it is (the event log's); false when dropped.
bool log_append(LogFiles* lf, const char* line, long limit, uint32_t tick);

// Writes one finished line; false when it was dropped.
bool log_write_line(const char* text);
bool log_write(LogFiles* lf, const char* text, int64_t secs, uint32_t tick);

// True on a thread that is writing the log: its own trace output must not be
// queued for the log again.
bool log_writing();

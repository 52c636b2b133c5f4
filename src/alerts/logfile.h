// The log files: "tarvik.log" and its one older generation "tarvikbk.log".
// Only the alerts task writes them, one open-append-close per line.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr long LOG_LIMIT = 100000;  // a longer file is swapped out before the next line

struct LogFiles {
    const char* name;
    const char* backup;
    char last_date[64];   // the date line last written
    int64_t last_stamp;   // tick of the last time stamp, -1 for none
    bool reported;        // a failure has been reported ...
    uint32_t report_tick; // ... at this tick
    bool refused;         // a link or strange file in its place has been reported
};

extern LogFiles log_files;  // the agent's, in the program directory

// Opens the current file for appending (swapping it out when too long) and
// writes the date line and the stamp; null when it cannot.
FILE* tv_setlogfile();
FILE* log_open(LogFiles* lf, int64_t secs, uint32_t tick);
// The open for appending alone, the file swapped out first when longer than
// limit bytes; shared with the event log, which stamps its own lines.
FILE* log_open_swapped(LogFiles* lf, long limit, uint32_t tick);

// Writes one finished line; false when it was dropped.
bool log_write_line(const char* text);
bool log_write(LogFiles* lf, const char* text, int64_t secs, uint32_t tick);

// True on a thread that is writing the log: its own trace output must not be
// queued for the log again.
bool log_writing();

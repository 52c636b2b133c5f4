// Trace output (diagnostics to the console and the log), traps, and the
// console output of commands.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/result.h"

void trap_at(const char* file, int line);
#define trap() trap_at(__FILE__, __LINE__)

// Formats a diagnostic line (at most 1511 characters; longer text is cut and
// trapped), shows it in the console and queues it to the log as literal text.
void trace_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A diagnostic that input from the network can set off: at most one line a
// minute per kind (a record of this per kind, zeroed), the rest only counted
// where the caller counts. True when a line may be written now.
struct TraceRate {
    uint32_t last;   // tick of the last line
    uint32_t epoch;  // 0: no line yet
};
bool trace_rate_allows(TraceRate* r);
// Every kind may write its next line at once (tables cleared, as in tests).
void trace_rates_reset();
// This kind may write its next line at once (it says something new).
inline void trace_rate_forget(TraceRate* r) { r->epoch = 0; }

// Output of console commands: formatted into 512 bytes (longer text is cut),
// shown in the console, never logged. ctx must be null. Returns the length
// written, or RC_FAILED when refused.
int console_printf(void* ctx, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Where the text goes. The log sink returns false when it has no free event;
// until one is set nothing is logged.
using TextSink = void (*)(const char* text, size_t n);
using LogSink = bool (*)(const char* text);
void trace_set_console_sink(TextSink sink);  // default: the platform console
void trace_set_log_sink(LogSink sink);

// Queues a log line (literal text) through the log sink; false when dropped.
bool trace_log_line(const char* text);

constexpr size_t TRACE_BUF = 1512;
constexpr size_t CONSOLE_BUF = 512;

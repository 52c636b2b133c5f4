#include "runtime/panic.h"

#include "platform/fault.h"
#include "runtime/trace.h"

#include <atomic>
#include <cstdio>

static std::atomic<bool> g_panicked{false};
static char g_message[128];

void panic(const char* msg)
{
    // Only the first panic is recorded; a later one faults at once.
    if (!g_panicked.exchange(true)) {
        trap();
        snprintf(g_message, sizeof g_message, "%s", msg);
        char line[160];
        snprintf(line, sizeof line, "Panic: message: %s\n", g_message);
        trace_log_line(line);
    }
    fault_raise(EXC_INT_DIVIDE_BY_ZERO);
}

bool panic_happened() { return g_panicked.load(); }

const char* panic_message() { return g_message; }

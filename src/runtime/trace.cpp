#include "runtime/trace.h"

#include "platform/console.h"
#include "runtime/clock.h"
#include "runtime/result.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
std::atomic<TextSink> g_console{plat_console_write};
std::atomic<LogSink> g_log{nullptr};

// A thread that traces from inside its own trace output (a trap while writing)
// drops the inner line; other threads wait their turn so no line is lost and
// none interleaves with another.
thread_local bool t_in_trace = false;
thread_local bool t_in_console = false;
std::mutex g_trace_mu;
}  // namespace

void trace_set_console_sink(TextSink sink) { g_console.store(sink ? sink : plat_console_write); }

void trace_set_log_sink(LogSink sink) { g_log.store(sink); }

bool trace_log_line(const char* text)
{
    LogSink log = g_log.load();
    return log && log(text);
}

void trap_at(const char* file, int line)
{
    // The file's own name only: the build's directories say nothing to a reader of the log.
    const char* base = strrchr(file, '/');
    trace_printf("warning: trap at file %s, line %d.\n", base ? base + 1 : file, line);
}

void trace_printf(const char* fmt, ...)
{
    if (t_in_trace)
        return;
    t_in_trace = true;
    char buf[TRACE_BUF];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    bool cut = n >= (int)sizeof buf;
    size_t len = n < 0 ? 0 : cut ? sizeof buf - 1 : (size_t)n;
    buf[len] = '\0';
    {
        std::lock_guard<std::mutex> lk(g_trace_mu);
        g_console.load()(buf, len);
        trace_log_line(buf);
    }
    t_in_trace = false;
    if (cut)
        trap();
}

int console_printf(void* ctx, const char* fmt, ...)
{
    if (ctx) {
        trap();  // output contexts are not supported
        return RC_FAILED;
    }
    if (t_in_console)
        return RC_FAILED;
    t_in_console = true;
    char buf[CONSOLE_BUF];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // Names learned from the network end up here: cut, never fatal.
    size_t len = n < 0 ? 0 : n >= (int)sizeof buf ? sizeof buf - 1 : (size_t)n;
    buf[len] = '\0';
    g_console.load()(buf, len);
    t_in_console = false;
    return (int)len;
}

namespace {
std::mutex g_rate_mu;
uint32_t g_rate_epoch = 1;
}  // namespace

bool trace_rate_allows(TraceRate* r)
{
    std::lock_guard<std::mutex> lk(g_rate_mu);
    uint32_t now = ticks.load(std::memory_order_relaxed);
    if (r->epoch == g_rate_epoch && now - r->last < TICKS_PER_MINUTE)
        return false;
    r->epoch = g_rate_epoch;
    r->last = now;
    return true;
}

void trace_rates_reset()
{
    std::lock_guard<std::mutex> lk(g_rate_mu);
    g_rate_epoch++;
}

#include "rorez/webcount.h"

#include "runtime/clock.h"
#include "runtime/trace.h"

#include <cstdint>

namespace {
constexpr uint32_t LINE_GAP_TICKS = 60 * 18;

const char* const TEXTS[WO_KINDS] = {
    "malformed requests", "requests with an unknown method", "stuck sessions ended",
    "requests not complete in time", "slow clients ended to make way",
    "receive errors", "send errors", "page lines longer than 500 characters",
};

struct Kind {
    unsigned long total;
    unsigned long since_line;
    uint32_t line_tick;
    bool lined;
};
Kind g_kinds[WO_KINDS];  // the web server's task alone touches these
}  // namespace

void wi_count(WebOdd kind)
{
    Kind& k = g_kinds[kind];
    k.total++;
    k.since_line++;
    uint32_t now = ticks.load();
    if (k.lined && now - k.line_tick < LINE_GAP_TICKS)
        return;
    trace_printf("web server: %lu %s\n", k.since_line, TEXTS[kind]);
    k.since_line = 0;
    k.line_tick = now;
    k.lined = true;
}

unsigned long wi_counted(WebOdd kind) { return g_kinds[kind].total; }

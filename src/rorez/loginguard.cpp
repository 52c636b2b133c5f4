#include "rorez/loginguard.h"

#include "alerts/alerts.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"

namespace {
constexpr int SLOTS = 64;
constexpr uint32_t LINE_GAP_TICKS = 60 * 18;

struct Source {
    uint32_t addr;
    unsigned failures;
    unsigned since_line;
    uint32_t last_tick;
    uint32_t line_tick;
    bool used;
    bool lined;
};
Source g_sources[SLOTS];  // the web server's task alone touches these

Source* find(uint32_t addr, uint32_t now)
{
    for (Source& s : g_sources) {
        if (s.used && s.addr == addr) {
            if (now - s.last_tick > LOGIN_FORGET_TICKS)
                s = Source{addr, 0, 0, now, 0, true, false};
            return &s;
        }
    }
    return nullptr;
}

// The address's slot, taking a free one or the one quiet the longest.
Source* take(uint32_t addr, uint32_t now)
{
    if (Source* s = find(addr, now))
        return s;
    Source* pick = &g_sources[0];
    for (Source& s : g_sources) {
        if (!s.used) {
            pick = &s;
            break;
        }
        if (now - s.last_tick > now - pick->last_tick)
            pick = &s;
    }
    *pick = Source{addr, 0, 0, now, 0, true, false};
    return pick;
}

uint32_t hold_for(unsigned failures)
{
    if (failures <= LOGIN_FREE_FAILURES)
        return 0;
    uint32_t t = LOGIN_FIRST_HOLD_TICKS;
    for (unsigned i = LOGIN_FREE_FAILURES + 1; i < failures && t < LOGIN_MAX_HOLD_TICKS; i++)
        t *= 2;
    return t < LOGIN_MAX_HOLD_TICKS ? t : LOGIN_MAX_HOLD_TICKS;
}
}  // namespace

uint32_t login_failed(uint32_t peer)
{
    uint32_t now = ticks.load();
    Source* s = take(peer, now);
    s->failures++;
    s->since_line++;
    s->last_tick = now;
    uint32_t hold = hold_for(s->failures);
    // The first failure, the first one held back, then one line a minute.
    if (!s->lined || s->failures == LOGIN_FREE_FAILURES + 1 || now - s->line_tick >= LINE_GAP_TICKS) {
        // The name tried is not logged: it is outside text, and often a password typed in the wrong field.
        tv_log(0, "Failed login from %s: %u wrong (%u since the last line), answers held %u ms\n",
               ip_text(peer).s, s->failures, s->since_line, (unsigned)(hold * 1000 / 18));
        s->since_line = 0;
        s->line_tick = now;
        s->lined = true;
    }
    return hold;
}

void login_succeeded(uint32_t peer)
{
    if (Source* s = find(peer, ticks.load()))
        s->failures = 0;
}

unsigned login_failures(uint32_t peer)
{
    Source* s = find(peer, ticks.load());
    return s ? s->failures : 0;
}

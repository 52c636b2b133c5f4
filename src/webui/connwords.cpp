#include "webui/connwords.h"

#include "netdb/conns.h"
#include "netdb/kinds.h"
#include "runtime/clock.h"

#include <cstdio>

namespace {
constexpr uint32_t IDLE_TICKS = 90;  // 5 seconds

// The trailing blanks are the names as the pages have always shown them.
const char* const ICMP_TYPES[16] = {
    "Ping reply",     "Bad format",          "Bad format", "Destination Unreachable",
    "Source quench ", "Redirect ",           "Bad format", "Bad format",
    "Ping request ",  "Bad format",          "Bad format", "Time exceeded ",
    "Parameter problem ", "Timestamp request ", "Timestamp request ", "Information request ",
};
}  // namespace

const char* conn_state_word(const Conn* c)
{
    if (c->flags.load() & (CN_RESET_LOCAL | CN_RESET_REMOTE))
        return "killed";
    if (c->kind != KIND_TCP)
        return ticks.load() - c->lastpkt.load() > IDLE_TICKS ? "IDLE" : "ACTIVE";
    return tcp_state_name(c->state.load());
}

const char* icmp_type_text(unsigned type) { return type < 16 ? ICMP_TYPES[type] : "Bad format"; }

const char* duration_short(uint32_t t, char* out, size_t outlen)
{
    if (t <= TICKS_PER_MINUTE)
        snprintf(out, outlen, "%lu sec.", (unsigned long)(t / TICKS_PER_SEC));
    else if (t > TICKS_PER_HOUR)
        snprintf(out, outlen, "%lu hours", (unsigned long)(t / TICKS_PER_HOUR));
    else
        snprintf(out, outlen, "%lu min.", (unsigned long)(t / TICKS_PER_MINUTE));
    return out;
}

const char* duration_long(uint32_t t, char* out, size_t outlen)
{
    size_t n = 0;
    auto put = [&](const char* fmt, uint32_t v) {
        if (n < outlen) {
            int w = snprintf(out + n, outlen - n, fmt, (unsigned long)v);
            n += w > 0 ? (size_t)w : 0;
        }
    };
    if (outlen)
        out[0] = '\0';
    if (t > TICKS_PER_HOUR) {
        put("%lu hours, ", t / TICKS_PER_HOUR);
        t %= TICKS_PER_HOUR;
    }
    if (t > TICKS_PER_MINUTE) {
        put("%lu min., ", t / TICKS_PER_MINUTE);
        t %= TICKS_PER_MINUTE;
    }
    put("%lu sec.", t / TICKS_PER_SEC);
    return out;
}

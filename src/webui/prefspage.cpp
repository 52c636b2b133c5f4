#include "webui/prefspage.h"

#include "alerts/eventlog.h"
#include "config/params.h"
#include "rorez/forms.h"
#include "rorez/rorez.h"
#include "runtime/clock.h"
#include "runtime/trace.h"
#include "webui/metrics.h"
#include "webui/pagestate.h"

#include <cstdint>
#include <cstring>

namespace {

// A required whole number of the field, within lo..hi in the page's unit:
// only digits, so "45x" or a number that would overflow its setting is
// refused instead of wrapping into a tiny time-out.
bool field_number(WebSession* s, const char* name, int64_t lo, int64_t hi, int64_t* out)
{
    const char* v = wi_formstring(s, name);
    if (!v)
        return false;
    int64_t n = 0;
    for (const char* p = v; *p; p++) {
        if (*p < '0' || *p > '9' || n > hi)
            return false;
        n = n * 10 + (*p - '0');
    }
    if (n < lo || n > hi)
        return false;
    *out = n;
    return true;
}

void set_bit(uint32_t* word, uint32_t bit, bool on) { *word = on ? (*word | bit) : (*word & ~bit); }

const char* const SORT_FIELDS[] = {"ipaddr", "port", "traffic", "starttime", "Idletime", "name"};
}  // namespace

const char* config_cgi(WebSession* s)
{
    int64_t tcp, udp, icmp, iphours, machours, refresh, logkb;
    if (!field_number(s, "tcptmo", 1, MAX_TIMEOUT_TICKS / TICKS_PER_MINUTE, &tcp))
        return "bad tcptmo";
    if (!field_number(s, "udptmo", 1, MAX_TIMEOUT_TICKS / TICKS_PER_MINUTE, &udp))
        return "bad udptmo";
    if (!field_number(s, "icmptmo", 1, MAX_TIMEOUT_TICKS / TICKS_PER_MINUTE, &icmp))
        return "bad icmptmo";
    if (!field_number(s, "iptmo", 1, MAX_TIMEOUT_TICKS / TICKS_PER_HOUR, &iphours))
        return "bad iptmo";
    if (!field_number(s, "mactmo", 1, MAX_MAC_IDLE_MIN / 60, &machours))
        return "bad mactmo";
    uint32_t logging = 0;
    if (wi_formbool(s, "logtcp"))
        logging |= 0x01;
    if (wi_formbool(s, "logudp"))
        logging |= 0x02;
    if (wi_formbool(s, "logicmp"))
        logging |= 0x04;
    if (wi_formbool(s, "log_ip"))
        logging |= 0x08;
    if (wi_formbool(s, "log_mac"))
        logging |= 0x10;
    const char* delmac = wi_formstring(s, "delmac");
    if (!delmac || (strcmp(delmac, "hide") != 0 && strcmp(delmac, "delete") != 0))
        return "bad delmac";

    // These take effect as they are read, before the fields after them are
    // checked.
    uint32_t hide = params.hide_mask;
    set_bit(&hide, HIDE_LAN, !wi_formbool(s, "show_local"));
    set_bit(&hide, HIDE_OWN_WEB, !wi_formbool(s, "show_tarvik"));
    params.hide_mask = hide;
    uint32_t flags = params.config_flags;
    set_bit(&flags, CF_CONTENT_SCAN, wi_formbool(s, "cc_toggle"));
    set_bit(&flags, CF_CUT_OWN_ONLY, wi_formbool(s, "hostonly"));
    params.config_flags = flags;
    localonly = wi_formbool(s, "localonly");

    const char* sort = wi_formstring(s, "sortfield");
    bool sort_ok = false;
    for (const char* f : SORT_FIELDS)
        sort_ok = sort_ok || (sort && strcmp(sort, f) == 0);
    if (!sort_ok)
        return "bad sortfield";
    if (!field_number(s, "refresh", 1, DAY_TICKS / TICKS_PER_SEC, &refresh))
        return "bad refresh";
    if (!field_number(s, "logsize", 1, MAX_LOG_KB, &logkb))
        return "bad logsize";

    params.tcp_timeout = (int32_t)(tcp * TICKS_PER_MINUTE);
    params.udp_timeout = (int32_t)(udp * TICKS_PER_MINUTE);
    params.icmp_timeout = (int32_t)(icmp * TICKS_PER_MINUTE);
    params.idle_host = (int32_t)(iphours * TICKS_PER_HOUR);
    params.mac_idle_min = (int32_t)(machours * 60);
    params.logging_mask = logging;
    flags = params.config_flags;
    set_bit(&flags, CF_DELETE_IDLE_MAC, delmac[0] == 'd');
    params.config_flags = flags;
    params.sort_key = sort[0];
    params.screen_refresh = (int32_t)(refresh * TICKS_PER_SEC);
    params.max_log_kb = (int32_t)logkb;
    metrics_on.store(wi_formbool(s, "metrics") != 0);
    event_log_on.store(wi_formbool(s, "eventlog") != 0);

    uint32_t protocols = 0;
    if (wi_formbool(s, "fp_tcp"))
        protocols |= FP_TCP;
    if (wi_formbool(s, "fp_udp"))
        protocols |= FP_UDP;
    if (wi_formbool(s, "fp_icmp"))
        protocols |= FP_ICMP;
    conn_protocols = protocols;

    if (params_save(PARAMS_FILE) != 0)
        return "The preferences are in effect until the agent stops, but they could not be saved";
    wi_redirect(s, "saveset.htm");
    return nullptr;
}

void exec_prefck(WebSession* s, const char* word)
{
    bool on;
    if (strcmp(word, "metrics") == 0)
        on = metrics_on.load();
    else if (strcmp(word, "eventlog") == 0)
        on = event_log_on.load();
    else {
        trap();
        return;
    }
    if (on)
        wi_putstring(s, "checked");
}

// The event log: JSON lines composed by the raisers, written by the alerts task.
#include "alerts/eventlog.h"

#include "alerts/events.h"
#include "config/params.h"
#include "platform/clock.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"
#include "runtime/timeutil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

std::atomic<bool> event_log_on{true};
std::atomic<int32_t> event_log_kb{EVENT_LOG_KB_DEFAULT};
LogFiles event_files = {EVENT_LOG_FILE, EVENT_LOG_BACKUP, "", -1, false, 0, false, {}};
std::atomic<uint64_t> event_log_dropped{0};
std::atomic<uint64_t> event_log_written{0};

namespace {
// Events of the pool that event-log lines may hold at once: a flood of new
// addresses from the network fills the log's share, never the alerts'.
constexpr uint32_t JSON_SHARE = ALERT_EVENTS / 2;
std::atomic<uint32_t> g_queued{0};
constexpr size_t CLOSING = 3;  // "}\n" and the zero byte, kept free for json_end
const char HEX[] = "0123456789abcdef";

// The length of the valid UTF-8 sequence at p (at most n bytes), 0 when the
// byte there does not begin one: no overlong forms, no surrogates, nothing
// above U+10FFFF (RFC 3629).
size_t utf8_len(const unsigned char* p, size_t n)
{
    unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (n < len || p[1] < lo || p[1] > hi)
        return 0;
    for (size_t i = 2; i < len; i++)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return len;
}

bool room(JsonLine* j, size_t need)
{
    if (j->n + need + CLOSING <= sizeof j->text)
        return true;
    j->cut = true;
    return false;
}

void raw(JsonLine* j, const char* s, size_t len)
{
    memcpy(j->text + j->n, s, len);
    j->n += len;
    j->text[j->n] = '\0';
}

// ,"key": -- false (nothing written) when the key and need more bytes do not fit.
bool key(JsonLine* j, const char* k, size_t need)
{
    size_t kl = strlen(k);
    if (!room(j, kl + 4 + need))
        return false;
    raw(j, ",\"", 2);
    raw(j, k, kl);
    raw(j, "\":", 2);
    return true;
}

int rd_onoff(const char* v, std::atomic<bool>* var)
{
    if (strcasecmp(v, "YES") == 0)
        var->store(true);
    else if (strcasecmp(v, "NO") == 0)
        var->store(false);
    else {
        params_refuse("the value must be YES or NO");
        return RC_BADVALUE;
    }
    return 0;
}

int rd_event_log(const char* v) { return rd_onoff(v, &event_log_on); }
// Like every added row, written only when it differs from its default: the
// file of an agent left as it came keeps its original lines.
void wr_event_log(FILE* f)
{
    if (!event_log_on.load())
        fprintf(f, "Event log: NO\n");
}
void reset_event_log() { event_log_on.store(true); }

int rd_event_log_size(const char* v)
{
    char* end;
    long kb = strtol(v, &end, 10);
    if (end == v || (*end && strcmp(end, "KB") != 0) || kb < 1 || kb > 1024 * 1024) {
        params_refuse("the size must be 1 to 1048576 KB");
        return RC_BADVALUE;
    }
    event_log_kb.store((int32_t)kb);
    return 0;
}
void wr_event_log_size(FILE* f)
{
    if (event_log_kb.load() != EVENT_LOG_KB_DEFAULT)
        fprintf(f, "Event log size: %dKB\n", (int)event_log_kb.load());
}
void reset_event_log_size() { event_log_kb.store(EVENT_LOG_KB_DEFAULT); }
}  // namespace

void rfc3339_utc(int64_t secs, char out[24])
{
    struct tm tm;
    if (plat_utctime(secs, &tm) != 0)
        memset(&tm, 0, sizeof tm);
    // Each field bounded to its width, so the text always fits.
    snprintf(out, 24, "%04u-%02u-%02uT%02u:%02u:%02uZ", (unsigned)(tm.tm_year + 1900) % 10000u,
             (unsigned)(tm.tm_mon + 1) % 100u, (unsigned)tm.tm_mday % 100u, (unsigned)tm.tm_hour % 100u,
             (unsigned)tm.tm_min % 100u, (unsigned)tm.tm_sec % 100u);
}

namespace {
// As json_escape; *used receives the input bytes taken.
size_t escape(char* out, size_t outlen, const char* value, size_t len, size_t* used)
{
    *used = 0;
    if (outlen == 0)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(value);
    size_t o = 0, i = 0;
    while (i < len) {
        char esc[8];
        size_t el;
        size_t take = 1;
        unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            esc[0] = '\\', esc[1] = (char)c, el = 2;
        } else if (c == '\n') {
            esc[0] = '\\', esc[1] = 'n', el = 2;
        } else if (c == '\r') {
            esc[0] = '\\', esc[1] = 'r', el = 2;
        } else if (c == '\t') {
            esc[0] = '\\', esc[1] = 't', el = 2;
        } else if (c < 0x20 || c == 0x7F) {
            memcpy(esc, "\\u00", 4);
            esc[4] = HEX[c >> 4], esc[5] = HEX[c & 15], el = 6;
        } else if (c < 0x80) {
            esc[0] = (char)c, el = 1;
        } else if ((take = utf8_len(p + i, len - i)) != 0) {
            memcpy(esc, p + i, take);
            el = take;
        } else {
            take = 1;
            memcpy(esc, "\xEF\xBF\xBD", 3);  // U+FFFD REPLACEMENT CHARACTER
            el = 3;
        }
        if (o + el >= outlen)
            break;
        memcpy(out + o, esc, el);
        o += el;
        i += take;
    }
    out[o] = '\0';
    *used = i;
    return o;
}
}  // namespace

size_t json_escape(char* out, size_t outlen, const char* value, size_t len)
{
    size_t used;
    return escape(out, outlen, value, len, &used);
}

void json_begin(JsonLine* j, int64_t secs, const char* type)
{
    char t[24];
    rfc3339_utc(secs, t);
    j->cut = false;
    j->n = (size_t)snprintf(j->text, sizeof j->text, "{\"time\":\"%s\",\"type\":\"%s\"", t, type);
}

void json_strn(JsonLine* j, const char* k, const char* value, size_t len)
{
    if (!key(j, k, 2))
        return;
    raw(j, "\"", 1);
    // What is left but the closing quote and the object's end.
    size_t avail = sizeof j->text - j->n - 1 - CLOSING;
    if (!value)
        value = "", len = 0;
    size_t used;
    size_t w = escape(j->text + j->n, avail + 1, value, len, &used);
    if (used < len)
        j->cut = true;
    j->n += w;
    raw(j, "\"", 1);
}

void json_str(JsonLine* j, const char* k, const char* value) { json_strn(j, k, value, value ? strlen(value) : 0); }

void json_uint(JsonLine* j, const char* k, uint64_t value)
{
    char v[24];
    int n = snprintf(v, sizeof v, "%llu", (unsigned long long)value);
    if (key(j, k, (size_t)n))
        raw(j, v, (size_t)n);
}

void json_bool(JsonLine* j, const char* k, bool value)
{
    const char* v = value ? "true" : "false";
    if (key(j, k, strlen(v)))
        raw(j, v, strlen(v));
}

void json_ip(JsonLine* j, const char* k, uint32_t addr) { json_str(j, k, ip_text(addr).s); }

void json_mac(JsonLine* j, const char* k, const uint8_t mac[6])
{
    MacText t = mac_text(mac, MacForm::Colons);
    json_str(j, k, t.s);
}

void json_end(JsonLine* j)
{
    // room() always kept these bytes free.
    raw(j, "}\n", 2);
}

void evlog_queue(const JsonLine* j)
{
    if (!event_log_on.load(std::memory_order_relaxed))
        return;
    AlertEvent* e = nullptr;
    if (g_queued.fetch_add(1) < JSON_SHARE)
        e = event_take_log();
    if (!e) {
        g_queued.fetch_sub(1);
        event_log_dropped.fetch_add(1, std::memory_order_relaxed);
        alerts_wake();
        return;
    }
    e->flags = EV_JSON;
    e->alert = nullptr;
    memcpy(e->text, j->text, j->n + 1);
    event_queue(e);
}

void evlog_written_queued(const char* line)
{
    evlog_write(line);
    g_queued.fetch_sub(1);
}

bool evlog_write(const char* line)
{
    if (!event_log_on.load())
        return false;
    long limit = (long)event_log_kb.load() * 1024;
    bool ok = log_append(&event_files, line, limit, ticks.load());
    (ok ? event_log_written : event_log_dropped).fetch_add(1, std::memory_order_relaxed);
    return ok;
}

void evlog_host(const char* type, const uint8_t mac[6], uint32_t addr, const char* name, int iface)
{
    if (!event_log_on.load(std::memory_order_relaxed))
        return;
    JsonLine j;
    json_begin(&j, wall_seconds(), type);
    json_mac(&j, "mac", mac);
    json_ip(&j, "ip", addr);
    json_str(&j, "name", name);
    json_uint(&j, "iface", (uint64_t)(iface < 0 ? 0 : iface));
    json_end(&j);
    evlog_queue(&j);
}

void evlog_cut(uint32_t local_addr, uint16_t local_port, uint32_t remote_addr, uint16_t remote_port,
               const char* list, const char* reason, bool cut)
{
    if (!event_log_on.load(std::memory_order_relaxed))
        return;
    JsonLine j;
    json_begin(&j, wall_seconds(), "conn_cut");
    json_ip(&j, "local_ip", local_addr);
    json_uint(&j, "local_port", local_port);
    json_ip(&j, "remote_ip", remote_addr);
    json_uint(&j, "remote_port", remote_port);
    json_str(&j, "list", list);
    json_str(&j, "reason", reason);
    json_bool(&j, "cut", cut);
    json_end(&j);
    evlog_queue(&j);
}

void evlog_list_change(const char* who, const char* page, const char* what)
{
    if (!event_log_on.load(std::memory_order_relaxed))
        return;
    JsonLine j;
    json_begin(&j, wall_seconds(), "list_change");
    json_str(&j, "user", who);
    json_str(&j, "page", page);
    json_str(&j, "what", what);
    json_end(&j);
    evlog_queue(&j);
}

void eventlog_params_register()
{
    params_register("Event log", {rd_event_log, wr_event_log, reset_event_log, nullptr});
    params_register("Event log size", {rd_event_log_size, wr_event_log_size, reset_event_log_size, nullptr});
}

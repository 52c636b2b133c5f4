#include "config/params.h"

#include "config/users.h"
#include "platform/openin.h"
#include "platform/savefile.h"
#include "runtime/agentinfo.h"
#include "runtime/hexdigit.h"
#include "runtime/result.h"
#include "runtime/trace.h"
#include "runtime/wipe.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

Params params;

namespace {
enum ValueKind { PV_INT, PV_HEX, PV_CHAR, PV_ULONG, PV_HANDLER };

struct ParamRow {
    const char* pattern;  // begins with the name and its colon
    ValueKind kind;
    void* var;
    int (*read)(const char* value);
    void (*write)(FILE* f);
    int64_t lo = 0, hi = 0;  // the values a plain row accepts
};

// Counts of connections and hosts beyond this would not fit in memory anyway.
constexpr int64_t MAX_COUNT = 1000000;

// Why the last reading failed, and the reason a handler of this file gave.
char g_error[192];
char g_reason[96];

// Where reading stands in the three-line groups of users.
struct ReadState {
    int groups, passwords, perms;
    char name[USER_NAME_MAX + 1];
    char pass[USER_NAME_MAX + 1];
} g_rd;

// At most this many characters of a line are shown in a message.
constexpr size_t SHOWN_MAX = 16;

// The text of a line fit for a message: its first characters up to n (at
// most SHOWN_MAX; a password line's name only), other bytes than printable ASCII as '?'. The file may be a
// copy of anything, so a message never carries more of it.
void shown(char out[SHOWN_MAX + 1], const char* text, size_t n)
{
    // A mistyped password line is named, never shown.
    if (strncasecmp(text, "Userpass", 8) == 0)
        n = 8;
    else if (strncasecmp(text, "Email password", 14) == 0)
        n = 14;
    size_t i = 0;
    for (; i < n && i < SHOWN_MAX && text[i]; i++) {
        unsigned char c = (unsigned char)text[i];
        out[i] = c >= 0x20 && c < 0x7F ? (char)c : '?';
    }
    out[i] = '\0';
}

int rd_username(const char* v)
{
    if (strlen(v) > USER_NAME_MAX) {
        char name[SHOWN_MAX + 1];
        shown(name, v, SHOWN_MAX);
        trace_printf("User name \"%s\" too long\n", name);
        snprintf(g_reason, sizeof g_reason, "user name longer than %zu characters", USER_NAME_MAX);
        return RC_BADVALUE;
    }
    if (g_rd.groups > g_rd.perms) {
        trace_printf("Missing password or permission for user %s\n", g_rd.name);
        snprintf(g_reason, sizeof g_reason, "the user before has no Userpass or Permissions line");
        return RC_BADVALUE;
    }
    g_rd.groups++;
    snprintf(g_rd.name, sizeof g_rd.name, "%s", v);
    secret_wipe(g_rd.pass, sizeof g_rd.pass);
    return 0;
}

int rd_userpass(const char* v)
{
    if (strlen(v) > USER_NAME_MAX) {
        trace_printf("Password of user %s too long\n", g_rd.name);
        snprintf(g_reason, sizeof g_reason, "password longer than %zu characters", USER_NAME_MAX);
        return RC_BADVALUE;
    }
    g_rd.passwords++;
    if (g_rd.passwords != g_rd.groups) {
        trace_printf("NV password without matching user\n");
        snprintf(g_reason, sizeof g_reason, "Userpass without its Username line before it");
        return RC_BADVALUE;
    }
    snprintf(g_rd.pass, sizeof g_rd.pass, "%s", v);
    return 0;
}

uint32_t parse_perms(const char* v)
{
    while (*v == ' ' || *v == '\t')
        v++;
    uint32_t n = 0;
    for (; *v; v++) {
        char c = *v;
        if (c == 'x')
            continue;
        int d = hex_digit(c);
        if (d < 0)
            break;
        n = (n << 4) | (uint32_t)d;
    }
    return n;
}

int rd_permissions(const char* v)
{
    g_rd.perms++;
    if (g_rd.perms != g_rd.groups) {
        trace_printf("NV permissions without matching user\n");
        snprintf(g_reason, sizeof g_reason, "Permissions without its Username line before it");
        return RC_BADVALUE;
    }
    // Without its own password line the account would inherit the empty
    // password or the previous account's.
    if (g_rd.passwords != g_rd.groups) {
        trace_printf("Missing password or permission for user %s\n", g_rd.name);
        snprintf(g_reason, sizeof g_reason, "user %s has no Userpass line", g_rd.name);
        return RC_BADVALUE;
    }
    uint32_t perms = parse_perms(v);
    char digest[DIGEST_TEXT_LEN + 1];
    // A value of any other length is the password itself; the next save
    // writes its digest instead.
    if (strlen(g_rd.pass) == DIGEST_TEXT_LEN)
        snprintf(digest, sizeof digest, "%s", g_rd.pass);
    else
        password_digest(g_rd.pass, perms, digest);
    secret_wipe(g_rd.pass, sizeof g_rd.pass);
    int rc = user_add(g_rd.name, digest, perms);
    if (rc != 0)
        snprintf(g_reason, sizeof g_reason, "more than %d users", MAX_USERS);
    return rc;
}

void wr_users(FILE* f)
{
    fputs("\n", f);
    for (const User& u : users) {
        if (u.name[0] == '\0')
            continue;
        fprintf(f, "Username: %s\n", u.name);
        fprintf(f, "Userpass: %s\n", u.digest);
        fprintf(f, "Permissions: %xh\n", u.perms);
        fputs("\n", f);
    }
}

int rd_zuvedera(const char* v)
{
    params.zuvedera = strcmp(v, "YES") == 0;
    return 0;
}

void wr_zuvedera(FILE* f) { fprintf(f, "ZuVedera active: %s\n", params.zuvedera ? "YES" : "NO"); }

// Read and written in this order. The rows of settings kept above this folder
// get their reader and writer from params_register.
ParamRow ROWS[] = {
    {"TCP timeout: %d\n", PV_INT, &params.tcp_timeout, nullptr, nullptr, 1, MAX_TIMEOUT_TICKS},
    {"UDP timeout: %d\n", PV_INT, &params.udp_timeout, nullptr, nullptr, 1, MAX_TIMEOUT_TICKS},
    {"ICMP timeout: %d\n", PV_INT, &params.icmp_timeout, nullptr, nullptr, 1, MAX_TIMEOUT_TICKS},
    {"Max conns: %d\n", PV_INT, &params.max_conns, nullptr, nullptr, 1, MAX_COUNT},
    {"Host conns: %d\n", PV_INT, &params.host_conns, nullptr, nullptr, 1, MAX_COUNT},
    {"Alarm conns: %d\n", PV_INT, &params.alarm_conns, nullptr, nullptr, 1, MAX_COUNT},
    {"Idle host: %d\n", PV_INT, &params.idle_host, nullptr, nullptr, 1, MAX_TIMEOUT_TICKS},
    {"Alarm interval: %d\n", PV_INT, &params.alarm_interval, nullptr, nullptr, 1, MAX_TIMEOUT_TICKS},
    {"Config flags: %xh\n", PV_HEX, &params.config_flags, nullptr, nullptr, 0, 0xFFFF},
    {"SYN threshold: %d\n", PV_INT, &params.syn_threshold, nullptr, nullptr, 1, MAX_COUNT},
    // Ticks; a refresh more often than every second only loads the agent.
    {"Screen refresh: %d\n", PV_INT, &params.screen_refresh, nullptr, nullptr, 18, DAY_TICKS},
    {"Logging mask: %xh\n", PV_HEX, &params.logging_mask, nullptr, nullptr, 0, 0x1F},
    {"Max Log size: %dKB\n", PV_INT, &params.max_log_kb, nullptr, nullptr, 1, MAX_LOG_KB},
    {"Hide mask: %xh\n", PV_HEX, &params.hide_mask, nullptr, nullptr, 0, HIDE_OWN_WEB | HIDE_LAN},
    {"Sort parameter: %c\n", PV_CHAR, &params.sort_key, nullptr, nullptr, 0, 0},
    // Seconds, compared in ticks: 30 days.
    {"UDP Idle timeout: %d\n", PV_INT, &params.udp_idle_secs, nullptr, nullptr, 1, 30 * 24 * 3600},
    {"Update interval: %lu\n", PV_ULONG, &params.update_interval, nullptr, nullptr, 1, MAX_COUNT},
    {"Username: %s\n", PV_HANDLER, nullptr, rd_username, wr_users},
    {"Userpass: %s\n", PV_HANDLER, nullptr, rd_userpass, nullptr},
    {"Permissions: %xh\n", PV_HANDLER, nullptr, rd_permissions, nullptr},
    {"Alertmask: %s\n", PV_HANDLER, nullptr, nullptr, nullptr},
    {"Whois server: %s\n", PV_HANDLER, nullptr, nullptr, nullptr},
    {"Whois port: %u\n", PV_HANDLER, nullptr, nullptr, nullptr},
    {"Whois type: %s\n", PV_HANDLER, nullptr, nullptr, nullptr},
    {"View iface: %s\n", PV_HANDLER, nullptr, nullptr, nullptr},
    // Minutes: a year.
    {"MAC idle min: %d\n", PV_INT, &params.mac_idle_min, nullptr, nullptr, 1, MAX_MAC_IDLE_MIN},
    {"ZuVedera active: %s\n", PV_HANDLER, nullptr, rd_zuvedera, wr_zuvedera},
    // Added rows: the settings of later features, after the original ones.
    {"Peer key: %s\n", PV_HANDLER, nullptr, nullptr, nullptr},
    // Attack detection and the bounds of the host tables; a window of a
    // second at least, a table of a few hosts at least.
    {"Detect window: %d\n", PV_INT, &params.detect_window, nullptr, nullptr, 18, DAY_TICKS},
    {"Scan ports: %d\n", PV_INT, &params.scan_ports, nullptr, nullptr, 2, 65536},
    {"Scan hosts: %d\n", PV_INT, &params.scan_hosts, nullptr, nullptr, 2, MAX_COUNT},
    {"Flood SYNs: %d\n", PV_INT, &params.flood_syns, nullptr, nullptr, 2, MAX_COUNT},
    {"MAC flood: %d\n", PV_INT, &params.mac_flood, nullptr, nullptr, 2, MAX_COUNT},
    {"Max MAC hosts: %d\n", PV_INT, &params.max_mac_hosts, nullptr, nullptr, 16, MAX_COUNT},
    {"Max IP hosts: %d\n", PV_INT, &params.max_ip_hosts, nullptr, nullptr, 16, MAX_COUNT},
    {"Metrics page: %s\n", PV_HANDLER, nullptr, nullptr, nullptr},
    {"Event log: %s\n", PV_HANDLER, nullptr, nullptr, nullptr},
    {"Event log size: %s\n", PV_HANDLER, nullptr, nullptr, nullptr},
    // Alerts by mail; empty until the e-mail page sets them.
    {"Email server: %s\n", PV_HANDLER, nullptr, nullptr, nullptr},
    {"Email user: %s\n", PV_HANDLER, nullptr, nullptr, nullptr},
    {"Email password: %s\n", PV_HANDLER, nullptr, nullptr, nullptr},
    {"Email recipients: %s\n", PV_HANDLER, nullptr, nullptr, nullptr},
    {"Email enabled: %s\n", PV_HANDLER, nullptr, nullptr, nullptr},
    {"Email period: %s\n", PV_HANDLER, nullptr, nullptr, nullptr},
};
static_assert(sizeof ROWS / sizeof ROWS[0] == 44, "the file has 44 parameters");


// The registered resets and starts of reading, one per registered setting at most.
constexpr int MAX_REGISTERED = 27;
void (*g_resets[MAX_REGISTERED])();
void (*g_begins[MAX_REGISTERED])();
int g_registered = 0;

// The row named exactly key: a key that only begins a name ("T", "Max") is
// no row, or a typo would set another setting.
ParamRow* find_row(const char* key, size_t len)
{
    for (ParamRow& r : ROWS) {
        if (strncmp(r.pattern, key, len) == 0 && r.pattern[len] == ':')
            return &r;
    }
    return nullptr;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

// What the file writes after a plain row's number ("KB", "h"): taken from the
// pattern, so reading and writing keep one form.
void unit_of(const char* pattern, const char** unit, size_t* len)
{
    const char* p = strchr(pattern, '%') + 1;
    while (*p == 'l')
        p++;
    p++;  // the conversion letter
    *unit = p;
    *len = strcspn(p, "\n");
}

// A plain row's number: blanks, an optional sign (decimal) or "0x" (hex),
// digits, the row's unit (it may be left out), blanks. False when the text is
// not that; a number too large for any row is kept as the largest it can hold.
bool parse_number(const char* v, bool hex, const char* unit, size_t unit_len, int64_t* out)
{
    while (*v == ' ' || *v == '\t')
        v++;
    bool neg = false;
    if (!hex && (*v == '-' || *v == '+'))
        neg = *v++ == '-';
    if (hex && v[0] == '0' && (v[1] == 'x' || v[1] == 'X'))
        v += 2;
    int64_t n = 0;
    const char* digits = v;
    for (;; v++) {
        int d = hex ? hex_digit(*v) : (*v >= '0' && *v <= '9' ? *v - '0' : -1);
        if (d < 0)
            break;
        if (n < INT64_MAX / 32)
            n = n * (hex ? 16 : 10) + d;
    }
    if (v == digits)
        return false;
    if (unit_len && strncasecmp(v, unit, unit_len) == 0)
        v += unit_len;
    while (*v == ' ' || *v == '\t')
        v++;
    if (*v != '\0')
        return false;
    *out = neg ? -n : n;
    return true;
}

// The sort keys of the connection list.
constexpr const char SORT_KEYS[] = "iptsIn";

// Reads a plain row's value (the text after its colon); 0, or RC_BADVALUE
// with the reason in g_reason.
int read_plain(const ParamRow* r, const char* v)
{
    if (r->kind == PV_CHAR) {
        while (*v == ' ' || *v == '\t')
            v++;
        if (v[0] == '\0' || v[strspn(v + 1, " \t") + 1] != '\0' || !strchr(SORT_KEYS, v[0])) {
            snprintf(g_reason, sizeof g_reason, "the value must be one letter of %s", SORT_KEYS);
            return RC_BADVALUE;
        }
        *static_cast<char*>(r->var) = v[0];
        return 0;
    }
    const char* unit;
    size_t unit_len;
    unit_of(r->pattern, &unit, &unit_len);
    bool hex = r->kind == PV_HEX;
    int64_t n = 0;
    if (!parse_number(v, hex, unit, unit_len, &n) || n < r->lo || n > r->hi) {
        if (hex)
            snprintf(g_reason, sizeof g_reason, "the value must be a hexadecimal number from %llxh to %llxh",
                     (long long)r->lo, (long long)r->hi);
        else
            snprintf(g_reason, sizeof g_reason, "the value must be a number from %lld to %lld",
                     (long long)r->lo, (long long)r->hi);
        return RC_BADVALUE;
    }
    if (r->kind == PV_INT)
        *static_cast<int32_t*>(r->var) = (int32_t)n;
    else
        *static_cast<uint32_t*>(r->var) = (uint32_t)n;
    return 0;
}

void write_plain(FILE* f, const ParamRow* r)
{
    switch (r->kind) {
    case PV_INT: fprintf(f, r->pattern, (int)*static_cast<const int32_t*>(r->var)); break;
    case PV_HEX: fprintf(f, r->pattern, (unsigned)*static_cast<const uint32_t*>(r->var)); break;
    case PV_CHAR: fprintf(f, r->pattern, (int)*static_cast<const char*>(r->var)); break;
    case PV_ULONG: fprintf(f, r->pattern, (unsigned long)*static_cast<const uint32_t*>(r->var)); break;
    case PV_HANDLER: break;
    }
}
#pragma GCC diagnostic pop

enum LineRead { LINE_OK, LINE_END, LINE_TOO_LONG, LINE_NOT_TEXT };

// One line without its line feed and trailing carriage returns. A longer
// line is read to its end and refused whole: a tail read as a line of its own
// would set whatever it names. A line with a control character or a NUL is
// not text: a binary file, or a file that is not this one.
LineRead next_line(FILE* f, char (&line)[PARAMS_LINE_MAX + 1])
{
    size_t n = 0;
    bool any = false, too_long = false, not_text = false;
    int c;
    while ((c = getc(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (c < 0x20 && c != '\t' && c != '\r')
            not_text = true;
        if (c == 0x7F)
            not_text = true;
        if (n < PARAMS_LINE_MAX)
            line[n++] = (char)c;
        else
            too_long = true;
    }
    if (!any)
        return LINE_END;
    while (n > 0 && line[n - 1] == '\r')
        n--;
    line[n] = '\0';
    if (memchr(line, '\r', n))
        not_text = true;
    if (not_text)
        return LINE_NOT_TEXT;
    return too_long ? LINE_TOO_LONG : LINE_OK;
}

bool blank(const char* s) { return s[strspn(s, " \t")] == '\0'; }

int read_lines(FILE* f, const char* file)
{
    char line[PARAMS_LINE_MAX + 1];
    int lineno = 0;
    int rc = 0;
    for (;;) {
        LineRead lr = next_line(f, line);
        if (lr == LINE_END)
            break;
        lineno++;
        if (lr == LINE_TOO_LONG) {
            snprintf(g_error, sizeof g_error, "%s, line %d: the line is longer than %zu characters", file, lineno,
                     PARAMS_LINE_MAX);
            rc = RC_BADLINE;
            break;
        }
        if (lr == LINE_NOT_TEXT) {
            snprintf(g_error, sizeof g_error, "%s, line %d: the line holds bytes that are not text", file, lineno);
            rc = RC_BADLINE;
            break;
        }
        if (line[0] == '#' || line[0] == ';' || blank(line))
            continue;
        const char* colon = strchr(line, ':');
        size_t klen = colon ? (size_t)(colon - line) : strlen(line);
        char key[SHOWN_MAX + 1];
        shown(key, line, klen);  // the name only: a value may be a password
        const ParamRow* r = find_row(line, klen);
        if (!r) {
            trace_printf("unsupport parameter \"%s\" in file %s, line %d\n", key, file, lineno);
            snprintf(g_error, sizeof g_error, "%s, line %d: no such parameter \"%s\"", file, lineno, key);
            rc = RC_BADLINE;
            break;
        }
        if (!colon) {
            trace_printf("Missing colon in \"%s\" in file %s, line %d\n", key, file, lineno);
            snprintf(g_error, sizeof g_error, "%s, line %d: %s has no colon", file, lineno, key);
            rc = RC_BADLINE;
            break;
        }
        const char* v = colon + 1;
        g_reason[0] = '\0';
        int err;
        if (r->kind == PV_HANDLER) {
            while (*v == ' ')
                v++;
            err = r->read ? r->read(v) : 0;  // nobody keeps it in this program: passed over
        } else {
            err = read_plain(r, v);
        }
        if (err != 0) {
            if (g_reason[0] == '\0')
                snprintf(g_reason, sizeof g_reason, "its value is refused");
            trace_printf("Error %d reading parameter %s in file %s, line %d\n", err, key, file, lineno);
            snprintf(g_error, sizeof g_error, "%s, line %d: %s: %s", file, lineno, key, g_reason);
            rc = RC_BADVALUE;
            break;
        }
    }
    if (rc != 0)
        trace_printf("%s\n", g_error);
    secret_wipe(line, sizeof line);
    secret_wipe(&g_rd, sizeof g_rd);
    return rc;
}
}  // namespace

int params_register(const char* name, const ParamHandler& h)
{
    ParamRow* r = find_row(name, strlen(name));
    if (!r || r->kind != PV_HANDLER || g_registered == MAX_REGISTERED) {
        trap();  // the file's rows are fixed here; a name not among them is a slip of the caller
        return RC_NOTFOUND;
    }
    r->read = h.read;
    r->write = h.write;
    g_resets[g_registered] = h.reset;
    g_begins[g_registered] = h.begin;
    g_registered++;
    return 0;
}

void params_reset()
{
    params = Params{};
    users_clear();
    for (int i = 0; i < g_registered; i++)
        if (g_resets[i])
            g_resets[i]();
}

const char* params_error() { return g_error; }

void params_refuse(const char* why) { snprintf(g_reason, sizeof g_reason, "%s", why); }

int params_read(const char* file)
{
    g_error[0] = '\0';
    memset(&g_rd, 0, sizeof g_rd);
    for (int i = 0; i < g_registered; i++)
        if (g_begins[i])
            g_begins[i]();
    // Never through a planted link: another file's lines would be taken in.
    FILE* f = plat_fopen_own(file, "r");
    if (!f) {
        if (errno == ENOENT) {
            // A first start, or a file removed to start afresh: not a failure.
            trace_printf("parameters file %s not found, writing the defaults\n", file);
            params_save(file);
            return 0;
        }
        int e = errno;
        if (plat_open_refused(e))
            trace_printf("parameters file %s is a link or not a regular file: not read\n", file);
        trace_printf("unable to open parameters file %s\n", file);
        snprintf(g_error, sizeof g_error, "%s cannot be opened: %s", file, strerror(e));
        return RC_NOACCESS;
    }
    int rc = read_lines(f, file);
    fclose(f);
    return rc;
}

int params_save(const char* file)
{
    // The settings pages, the view switch and the saved-LAN code save from
    // their own threads: one writer at a time, each with its own temporary file.
    static std::mutex save_mu;
    std::lock_guard<std::mutex> lk(save_mu);
    FILE* f = plat_save_begin(file);
    if (!f) {
        trace_printf("unable to open parameters file %s\n", file);
        return RC_NOACCESS;
    }
    fprintf(f, "# %s configuration file\n#\n\n", display_name);
    for (const ParamRow& r : ROWS) {
        if (r.kind != PV_HANDLER)
            write_plain(f, &r);
        else if (r.write)
            r.write(f);
    }
    fputs("\n\n", f);
    if (plat_save_commit(f, file) != 0) {
        trace_printf("unable to write parameters file %s\n", file);
        return RC_NOACCESS;
    }
    return 0;
}

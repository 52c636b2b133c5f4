#include "config/params.h"

#include "config/users.h"
#include "platform/openin.h"
#include "platform/savefile.h"
#include "runtime/agentinfo.h"
#include "runtime/hexdigit.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
};

// Where reading stands in the three-line groups of users.
struct ReadState {
    int groups, passwords, perms;
    char name[USER_NAME_MAX + 1];
    char pass[USER_NAME_MAX + 1];
} g_rd;

void wipe(void* p, size_t n)
{
    volatile char* v = static_cast<volatile char*>(p);
    while (n--)
        *v++ = 0;
}

int rd_username(const char* v)
{
    if (strlen(v) > USER_NAME_MAX) {
        trace_printf("User name \"%s\" too long\n", v);
        return RC_BADVALUE;
    }
    if (g_rd.groups > g_rd.perms) {
        trace_printf("Missing password or permission for user %s\n", g_rd.name);
        return RC_BADVALUE;
    }
    g_rd.groups++;
    snprintf(g_rd.name, sizeof g_rd.name, "%s", v);
    wipe(g_rd.pass, sizeof g_rd.pass);
    return 0;
}

int rd_userpass(const char* v)
{
    if (strlen(v) > USER_NAME_MAX) {
        trace_printf("Password of user %s too long\n", g_rd.name);
        return RC_BADVALUE;
    }
    g_rd.passwords++;
    if (g_rd.passwords != g_rd.groups) {
        trace_printf("NV password without matching user\n");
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
        return RC_BADVALUE;
    }
    // Without its own password line the account would inherit the empty
    // password or the previous account's.
    if (g_rd.passwords != g_rd.groups) {
        trace_printf("Missing password or permission for user %s\n", g_rd.name);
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
    wipe(g_rd.pass, sizeof g_rd.pass);
    return user_add(g_rd.name, digest, perms);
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
    {"TCP timeout: %d\n", PV_INT, &params.tcp_timeout, nullptr, nullptr},
    {"UDP timeout: %d\n", PV_INT, &params.udp_timeout, nullptr, nullptr},
    {"ICMP timeout: %d\n", PV_INT, &params.icmp_timeout, nullptr, nullptr},
    {"Max conns: %d\n", PV_INT, &params.max_conns, nullptr, nullptr},
    {"Host conns: %d\n", PV_INT, &params.host_conns, nullptr, nullptr},
    {"Alarm conns: %d\n", PV_INT, &params.alarm_conns, nullptr, nullptr},
    {"Idle host: %d\n", PV_INT, &params.idle_host, nullptr, nullptr},
    {"Alarm interval: %d\n", PV_INT, &params.alarm_interval, nullptr, nullptr},
    {"Config flags: %xh\n", PV_HEX, &params.config_flags, nullptr, nullptr},
    {"SYN threshold: %d\n", PV_INT, &params.syn_threshold, nullptr, nullptr},
    {"Screen refresh: %d\n", PV_INT, &params.screen_refresh, nullptr, nullptr},
    {"Logging mask: %xh\n", PV_HEX, &params.logging_mask, nullptr, nullptr},
    {"Max Log size: %dKB\n", PV_INT, &params.max_log_kb, nullptr, nullptr},
    {"Hide mask: %xh\n", PV_HEX, &params.hide_mask, nullptr, nullptr},
    {"Sort parameter: %c\n", PV_CHAR, &params.sort_key, nullptr, nullptr},
    {"UDP Idle timeout: %d\n", PV_INT, &params.udp_idle_secs, nullptr, nullptr},
    {"Update interval: %lu\n", PV_ULONG, &params.update_interval, nullptr, nullptr},
    {"Username: %s\n", PV_HANDLER, nullptr, rd_username, wr_users},
    {"Userpass: %s\n", PV_HANDLER, nullptr, rd_userpass, nullptr},
    {"Permissions: %xh\n", PV_HANDLER, nullptr, rd_permissions, nullptr},
    {"Alertmask: %s\n", PV_HANDLER, nullptr, nullptr, nullptr},
    {"Whois server: %s\n", PV_HANDLER, nullptr, nullptr, nullptr},
    {"Whois port: %u\n", PV_HANDLER, nullptr, nullptr, nullptr},
    {"Whois type: %s\n", PV_HANDLER, nullptr, nullptr, nullptr},
    {"View iface: %s\n", PV_HANDLER, nullptr, nullptr, nullptr},
    {"MAC idle min: %d\n", PV_INT, &params.mac_idle_min, nullptr, nullptr},
    {"ZuVedera active: %s\n", PV_HANDLER, nullptr, rd_zuvedera, wr_zuvedera},
};
static_assert(sizeof ROWS / sizeof ROWS[0] == 27, "the file has 27 parameters");

// The registered resets and starts of reading, one per registered setting at most.
constexpr int MAX_REGISTERED = 27;
void (*g_resets[MAX_REGISTERED])();
void (*g_begins[MAX_REGISTERED])();
int g_registered = 0;

ParamRow* find_row(const char* key, size_t len)
{
    for (ParamRow& r : ROWS) {
        if (strncmp(r.pattern, key, len) == 0)
            return &r;
    }
    return nullptr;
}

// A password line is named, never shown.
const char* shown(const char* line) { return strncmp(line, "Userpass", 8) == 0 ? "Userpass" : line; }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
int scan_plain(const ParamRow* r, const char* line)
{
    int n = 0;
    switch (r->kind) {
    case PV_INT: {
        int v = 0;
        if ((n = sscanf(line, r->pattern, &v)) == 1)
            *static_cast<int32_t*>(r->var) = v;
        break;
    }
    case PV_HEX: {
        unsigned v = 0;
        if ((n = sscanf(line, r->pattern, &v)) == 1)
            *static_cast<uint32_t*>(r->var) = v;
        break;
    }
    case PV_CHAR: {
        char v = 0;
        if ((n = sscanf(line, r->pattern, &v)) == 1)
            *static_cast<char*>(r->var) = v;
        break;
    }
    case PV_ULONG: {
        unsigned long v = 0;
        if ((n = sscanf(line, r->pattern, &v)) == 1)
            *static_cast<uint32_t*>(r->var) = (uint32_t)v;
        break;
    }
    case PV_HANDLER: break;
    }
    if (n != 1) {
        int plen = (int)strcspn(r->pattern, "\n");
        trace_printf("params scanf error, input \"%s\", pattern \"%.*s\"\n", line, plen, r->pattern);
        trap();
        return RC_BADLINE;
    }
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

int read_lines(FILE* f, const char* file)
{
    char line[128];
    int lineno = 0;
    int rc = 0;
    while (fgets(line, sizeof line, f)) {
        lineno++;
        if (line[0] == '\n' || line[0] == '\r' || line[0] == '#' || line[0] == ';')
            continue;
        line[strcspn(line, "\r\n")] = '\0';
        const char* colon = strchr(line, ':');
        size_t klen = colon ? (size_t)(colon - line) : strlen(line);
        const ParamRow* r = find_row(line, klen);
        if (!r) {
            trace_printf("unsupport parameter \"%s\" in file %s, line %d\n", shown(line), file, lineno);
            continue;
        }
        int err;
        if (r->kind == PV_HANDLER) {
            if (!colon) {
                trace_printf("Missing colon in \"%s\" in file %s, line %d\n", shown(line), file, lineno);
                rc = RC_BADLINE;
                break;
            }
            const char* v = colon + 1;
            while (*v == ' ')
                v++;
            err = r->read ? r->read(v) : 0;  // nobody keeps it in this program: passed over
        } else {
            err = scan_plain(r, line);
        }
        if (err != 0) {
            trace_printf("Error %d reading parameter %s in file %s, line %d\n", err, shown(line), file, lineno);
            rc = RC_BADVALUE;
            break;
        }
    }
    wipe(line, sizeof line);
    wipe(&g_rd, sizeof g_rd);
    return rc;
}
}  // namespace

int params_register(const char* name, const ParamHandler& h)
{
    ParamRow* r = find_row(name, strlen(name));
    if (!r || r->kind != PV_HANDLER || r->pattern[strlen(name)] != ':' || g_registered == MAX_REGISTERED) {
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

int params_read(const char* file)
{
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
        if (plat_open_refused(errno))
            trace_printf("parameters file %s is a link or not a regular file: not read\n", file);
        trace_printf("unable to open parameters file %s\n", file);
        return RC_NOACCESS;
    }
    int rc = read_lines(f, file);
    fclose(f);
    return rc;
}

int params_save(const char* file)
{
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

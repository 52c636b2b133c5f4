// Writing "network.db": every section regenerated from memory, under a
// temporary name that is renamed over the file only once it is complete and
// on disk, so the file is never seen half written, whatever stops the agent.
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/lans.h"
#include "netdb/lanstate.h"
#include "netif/nets.h"
#include "platform/openin.h"
#include "platform/savefile.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace {
// One rewrite of the file at a time (the housekeeping, the LAN page).
std::mutex g_write_mu;

constexpr size_t READ_CAP = 1024;

struct Written {
    const Lan* lan[64];
    int n;
};

bool was_written(const Written* w, const Lan* l)
{
    for (int i = 0; i < w->n; i++)
        if (w->lan[i] == l)
            return true;
    return false;
}

// The host lines of one LAN. False when one could not be written whole.
bool write_hosts(FILE* out, const Lan* lan)
{
    TablesReader r;
    char line[LAN_LINE_MAX + 2];
    for (int b = 0; b < machost_buckets; b++) {
        for (MacHost* h = machost_table[b].load(); h; h = h->next.load()) {
            if (h->lan != lan || h->gone.load())
                continue;
            size_t n = lan_host_line(h, line, sizeof line);
            if (n && fwrite(line, 1, n, out) != n) {
                trap();
                return false;
            }
        }
    }
    return true;
}

bool write_section(FILE* out, const Lan* lan, Written* w)
{
    if (w->n < (int)(sizeof w->lan / sizeof w->lan[0]))
        w->lan[w->n++] = lan;
    fprintf(out, "\n[%s]\n", lan->name);
    return write_hosts(out, lan) && fputs("\n", out) >= 0;
}

// The old file, opened without following a link; none when it is missing.
// False when it is there and cannot be opened.
bool open_old(FILE** f)
{
    *f = plat_fopen_own(LAN_FILE, "r");
    if (*f || errno == ENOENT)
        return true;
    trace_printf("Error opening old LAN file %s\n", LAN_FILE);
    return false;
}

int commit(FILE* out)
{
    int rc = plat_save_commit(out, LAN_FILE);
    if (rc != 0) {
        trace_printf("Error writing LAN file %s: %s\n", LAN_FILE, strerror(-rc));
        return RC_NOACCESS;
    }
    return 0;
}
}  // namespace

int lan_getline(FILE* f, char* buf, size_t cap)
{
    if (!fgets(buf, (int)cap, f))
        return -1;
    size_t n = strlen(buf);
    if (n > 0 && buf[n - 1] == '\n') {
        buf[--n] = '\0';
        return (int)n;
    }
    if (feof(f))
        return (int)n;
    // Too long: the rest of it is not another line.
    int c;
    while ((c = fgetc(f)) != EOF && c != '\n') {
    }
    return -2;
}

bool lan_section_name(const char* line, char* out, size_t cap)
{
    const char* end = strchr(line + 1, ']');
    if (line[0] != '[' || !end)
        return false;
    size_t n = (size_t)(end - line - 1);
    if (n == 0 || n >= cap)
        return false;
    memcpy(out, line + 1, n);
    out[n] = '\0';
    return true;
}

int tv_writelan()
{
    trace_printf("tv_writelan called...\n");  // its own line: the next one is not glued on
    int v = viewed_iface.load();
    if (v < 0 || v >= MAXNETS) {
        trap();
        return RC_NODATA;
    }
    LanState* ls = &lanstate[v];
    if (!(ls->flags.load() & LS_LAN_KNOWN)) {
        trace_printf("tv_writelan: LAN not identified yet.\n");
        return 0;
    }
    char cur_name[sizeof ls->lanname];
    snprintf(cur_name, sizeof cur_name, "%s", ls->lanname);
    Lan* cur = lan_find(cur_name);
    if (!cur) {
        trap();
        return RC_NODATA;
    }
    if (cur->flags.load() & LAN_TEMP)
        return 0;

    std::lock_guard<std::mutex> lk(g_write_mu);
    FILE* in;
    if (!open_old(&in))
        return RC_NOACCESS;
    FILE* out = plat_save_begin(LAN_FILE);
    if (!out) {
        trace_printf("Error opening new LAN file %s\n", LAN_FILE);
        if (in)
            fclose(in);
        return RC_NOACCESS;
    }
    Written w = {};
    bool ok = true;
    // A section of a LAN not in memory (added since the file was read) keeps
    // its lines; the sections of LANs in memory are written from memory.
    bool keep_old = false;
    char line[READ_CAP], name[LAN_NAME_LEN + 1];
    int n;
    while (ok && in && (n = lan_getline(in, line, sizeof line)) != -1) {
        if (n == -2 || n <= 1)
            continue;
        if (line[0] == '#') {
            ok = fprintf(out, "%s\n", line) >= 0;
            continue;
        }
        if (line[0] == '[') {
            if (!lan_section_name(line, name, sizeof name)) {
                trace_printf("tv_writelan: bad section line skipped: %.40s\n", line);
                keep_old = false;
                continue;
            }
            Lan* l = lan_find(name);
            if (l && (l->flags.load() & LAN_TEMP))
                l = nullptr;
            keep_old = !l;
            if (l && !was_written(&w, l))
                ok = write_section(out, l, &w);
            else if (!l)
                ok = fprintf(out, "\n%s\n", line) >= 0;
            continue;
        }
        if (keep_old)
            ok = fprintf(out, "%s\n", line) >= 0;
    }
    if (in)
        fclose(in);
    if (ok && !was_written(&w, cur))
        ok = write_section(out, cur, &w);
    if (!ok) {
        plat_save_abandon(out);
        return RC_NOACCESS;
    }
    return commit(out);
}

int tv_dellanf(const char* name)
{
    std::lock_guard<std::mutex> lk(g_write_mu);
    FILE* in;
    if (!open_old(&in)) {
        trace_printf("tv_dellanf: Error opening old LAN file %s\n", LAN_FILE);
        return RC_NOACCESS;
    }
    if (!in)
        return 0;
    FILE* out = plat_save_begin(LAN_FILE);
    if (!out) {
        trace_printf("tv_dellanf: Error opening new LAN file %s\n", LAN_FILE);
        fclose(in);
        return RC_NOACCESS;
    }
    bool skipping = false, ok = true;
    char line[READ_CAP], sect[LAN_NAME_LEN + 1];
    int n;
    while (ok && (n = lan_getline(in, line, sizeof line)) != -1) {
        if (n == -2)
            continue;
        if (line[0] == '[')
            skipping = lan_section_name(line, sect, sizeof sect) && strcasecmp(sect, name) == 0;
        if (!skipping)
            ok = fprintf(out, "%s\n", line) >= 0;
    }
    fclose(in);
    if (!ok) {
        plat_save_abandon(out);
        return RC_NOACCESS;
    }
    int rc = commit(out);
    if (rc == 0)
        trace_printf("tv_dellanf: removed lan %s from LAN file %s\n", name, LAN_FILE);
    return rc;
}

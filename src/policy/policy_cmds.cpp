#include "policy/policy_cmds.h"

#include "policy/blocklist.h"
#include "policy/cdbfile.h"
#include "policy/content.h"
#include "runtime/addrtext.h"
#include "runtime/heap.h"
#include "runtime/result.h"
#include "runtime/timeutil.h"
#include "runtime/trace.h"

#include <cstdio>
#include <cstring>

namespace {
// Lines gathered under the index lock and printed after it, so a slow
// console never holds up the capture threads.
struct Lines {
    char* p;
    size_t len;
    size_t cap;
};

void line_add(Lines* l, const char* text)
{
    size_t n = strlen(text);
    if (l->len + n + 1 > l->cap) {
        size_t cap = l->cap ? l->cap * 2 : 4096;
        while (l->len + n + 1 > cap)
            cap *= 2;
        char* p = static_cast<char*>(heap_alloc(cap));
        if (!p)
            return;
        if (l->p) {
            memcpy(p, l->p, l->len);
            heap_free(l->p);
        }
        l->p = p;
        l->cap = cap;
    }
    memcpy(l->p + l->len, text, n + 1);
    l->len += n;
}

void list_ip(BlockEntry* e, void* ctx, int depth)
{
    BlockedIp* ip = static_cast<BlockedIp*>(e);
    char line[CONSOLE_BUF];
    int n = snprintf(line, sizeof line, "%*s%s", depth, "", ip_text(ip->addr).s);
    if (ip->owner)
        snprintf(line + n, sizeof line - (size_t)n, "     (%s)\n", ip->owner->name);
    else
        snprintf(line + n, sizeof line - (size_t)n, "\n");
    line_add(static_cast<Lines*>(ctx), line);
}

// The first word of args and the rest after its blanks.
const char* next_word(const char* s, char* word, size_t len)
{
    size_t n = 0;
    while (*s && *s != ' ') {
        if (n + 1 < len)
            word[n++] = *s;
        s++;
    }
    word[n] = '\0';
    while (*s == ' ')
        s++;
    return s;
}
}  // namespace

int cmd_cipaddrs(void*, const char*)
{
    console_printf(nullptr, "List of restricted IP addresses\n");
    Lines l{};
    blocklist_walk(BK_IPADDR, list_ip, &l);
    for (char* p = l.p; p && *p;) {
        char* nl = strchr(p, '\n');
        size_t n = nl ? (size_t)(nl - p) + 1 : strlen(p);
        console_printf(nullptr, "%.*s", (int)n, p);
        p += n;
    }
    heap_free(l.p);
    return 0;
}

int cmd_dbread(void*, const char* args)
{
    if (!args || !*args) {
        console_printf(nullptr, "please specifiy name of DB file to read\n");
        return RC_FAILED;
    }
    for (Community* c = communities; c; c = c->next) {
        if (c->file[0] && strcmp(c->file, args) == 0) {
            int rc = tv_readcdb(c);
            if (rc == 0)
                console_printf(nullptr, "Database file done.\n");
            else
                console_printf(nullptr, "Database file error %d.\n", rc);
            return rc;
        }
    }
    console_printf(nullptr, "DB file name must belong to a database space. Choices are:\n");
    for (Community* c = communities; c; c = c->next) {
        if (c->file[0])
            console_printf(nullptr, "   %s\n", c->file);
    }
    return RC_FAILED;
}

int cmd_dbwrite(void*, const char*)
{
    int result = 0;
    for (Community* c = communities; c; c = c->next) {
        if (!c->file[0])
            continue;
        int rc = tv_writecdb(c);
        if (rc == 0) {
            console_printf(nullptr, "Wrote database file %s.\n", c->file);
        } else {
            console_printf(nullptr, "Error %d writing database file %s.\n", rc, c->file);
            result = rc;
        }
    }
    return result;
}

int cmd_dbreq(void*, const char* args)
{
    const char* file = args ? args : "";
    Community* c = community_by_file(file);
    if (!c) {
        console_printf(nullptr, "Bad community file name %s\n", file);
        return RC_FAILED;
    }
    console_printf(nullptr, "%s\n", community_request_update(c));
    return 0;
}

int cmd_dbserver(void*, const char* args)
{
    char url[COMMUNITY_URL_MAX + 1], name[COMMUNITY_NAME_MAX + 1];
    next_word(next_word(args ? args : "", url, sizeof url), name, sizeof name);
    if (!url[0] || !name[0]) {
        console_printf(nullptr, "Please enter URL & name for community server\n");
        return RC_FAILED;
    }
    if (!community_create(url, name)) {
        console_printf(nullptr, "Community create error\n");
        return RC_FAILED;
    }
    return 0;
}

int cmd_dbstate(void*, const char*)
{
    int64_t now = wall_seconds();
    for (Community* c = communities; c; c = c->next) {
        console_printf(nullptr, "Update status for file %s\n", c->file);
        char when[32];
        if (c->last_update == 0 || time_text(c->last_update, when, 25) != 0)
            console_printf(nullptr, "community never updated.\n");
        else
            console_printf(nullptr, "last full update: %s\n", when);
        console_printf(nullptr, "version of last:  %lu\n", (unsigned long)c->revision);
        int64_t next = 0;
        if (c->update_interval != 0 && c->last_update != 0) {
            next = c->last_update + c->update_interval / 18 - now;
            if (next < 0)
                next = 0;
        }
        console_printf(nullptr, "Seconds to next:  %lu\n", (unsigned long)next);
    }
    return 0;
}

int cmd_content(void*, const char* args)
{
    if (!args || !*args) {
        console_printf(nullptr, "Please specify name of file to filter\n");
        return RC_FAILED;
    }
    FILE* f = fopen(args, "rb");
    if (!f) {
        console_printf(nullptr, "Can't open file %s\n", args);
        return RC_NOOPEN;
    }
    WordScore ws{};
    char piece[200];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, f)) > 0)
        content_scan(&ws, piece, (int)n);
    fclose(f);
    console_printf(nullptr, "weight: %ld in %ld words\n", (long)ws.score, (long)ws.words);
    return 0;
}

// The blocked browser: what the blocked page shows of the connection that was
// cut (conninfo.ssi) and the handler of its two buttons (blockpage.cgi).
#include "webui/blockedpage.h"

#include "netdb/conns.h"
#include "netdb/guard.h"
#include "policy/blocklist.h"
#include "policy/community.h"
#include "rorez/forms.h"
#include "runtime/addrtext.h"
#include "runtime/lock.h"
#include "runtime/result.h"
#include "runtime/trace.h"
#include "webui/connref.h"
#include "webui/pagestate.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
// What cut it, as the blocked page names it.
void put_blocked_what(WebSession* s, BlockEntry* e)
{
    switch (e->bi.status & BK_KIND_MASK) {
    case BK_IPADDR: {
        BlockedIp* ip = static_cast<BlockedIp*>(e);
        if (ip->owner) {
            wi_puthtml(s, ip->owner->name);
        } else {
            wi_printf(s, "IP %s", ip_text(ip->addr).s);
        }
        break;
    }
    case BK_PORT: wi_printf(s, "Port %u", (unsigned)static_cast<BlockedPort*>(e)->port); break;
    case BK_NAME: wi_puthtml(s, static_cast<BlockedName*>(e)->name); break;
    case BK_PATH: {
        char text[PATTERN_TEXT_LEN];
        wi_puthtml(s, tv_patterntext(static_cast<UrlPattern*>(e), text));
        break;
    }
    case BK_WORD: wi_puthtml(s, static_cast<BlockWord*>(e)->word); break;
    default: trap(); break;
    }
}

// The page address the browser may be sent back to once unblocked: only a
// plain web address, never a script or another scheme.
bool plain_web_address(const char* v)
{
    size_t skip;
    if (strncasecmp(v, "http://", 7) == 0)
        skip = 7;
    else if (strncasecmp(v, "https://", 8) == 0)
        skip = 8;
    else
        return false;
    if (v[skip] == '\0')
        return false;
    for (const unsigned char* p = (const unsigned char*)v; *p; p++)
        if (*p <= ' ' || *p >= 0x7F)
            return false;
    return true;
}
}  // namespace

BlockEntry* conn_cut_entry(Conn* c)
{
    if (!c || c->blockkind == 0)
        return nullptr;
    return static_cast<BlockEntry*>(c->blockentry.load());
}

const char* entry_reason_name(const BlockEntry* e)
{
    const Reason* r = e ? e->bi.reason : nullptr;
    return r ? r->name : reason_other()->name;
}

int conninfo_ssi(WebSession* s, OpenFile*)
{
    const char* arg = wi_formstring(s, "arg");
    if (!arg) {
        trap();
        return RC_FAILED;
    }
    TablesReader r;
    Conn* c = conn_arg_ref(s);
    if (!c) {
        wi_printf(s, "\"><font color=#FF0000> Web connection info not found - timed out? </font>");
        return RC_FAILED;
    }
    switch (arg[0]) {
    case 'b':
    case 'm': {
        LockHold lk(lk_blockindex);
        BlockEntry* e = conn_cut_entry(c);
        if (!e)
            break;
        if (arg[0] == 'b')
            put_blocked_what(s, e);
        else
            wi_puthtml(s, entry_reason_name(e));
        break;
    }
    case 'c': wi_printf(s, "%s", NO_COMMUNITY_TEXT); break;
    case 'p': wi_printf(s, "%llu", (unsigned long long)c->id); break;
    case 'u': {
        char url[CONN_URL_LEN];
        memcpy(url, c->url, sizeof url);
        url[sizeof url - 1] = '\0';
        wi_puthtml(s, url);
        break;
    }
    default: trap(); return RC_FAILED;
    }
    return 0;
}

const char* blockpage_cgi(WebSession* s)
{
    uint32_t raddr;
    unsigned long long id;
    {
        TablesReader r;
        Conn* c = conn_arg_ref(s);
        // The form is open to anyone: only the browser whose connection was
        // cut may set where it goes on, and to anyone else a connection it
        // does not own answers as a missing one does.
        if (!c || (s->peer != c->local.addr && s->peer != wi_loopback()))
            return "Connection info timed out";
        raddr = c->remote.addr;
        id = c->id;
        char url[CONN_URL_LEN] = {};
        const char* page = wi_formstring(s, "blocked_page");
        if (page && plain_web_address(page)) {
            snprintf(url, sizeof url, "%s", page);
        } else {
            snprintf(url, sizeof url, "http://%s", ip_text(raddr).s);
        }
        memcpy(c->url, url, sizeof url);
    }
    const char* req = wi_formstring(s, "request");
    if (!req)
        return "bad request;";
    const char* page;
    if (req[0] == 'i')
        page = "hostinfo.htm";
    else if (req[0] == 'u')
        page = "unblock.htm";
    else
        return "unknown request";
    snprintf(urlbuf, sizeof urlbuf, "%s?host=%s&conn=%llu", page, ip_text(raddr).s, id);
    wi_redirect(s, urlbuf);
    return nullptr;
}

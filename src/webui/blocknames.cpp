// The blocked-name pages: the list with its filters, the filter echoes, the
// community chooser, the edit form's fields and the form that adds, renames,
// edits and deletes a name.
#include "policy/blocklist.h"
#include "rorez/forms.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"
#include "runtime/heap.h"
#include "runtime/result.h"
#include "runtime/trace.h"
#include "webui/blockcells.h"
#include "webui/blockpages.h"
#include "webui/pagestate.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
// The page's community field: "--All--" (or empty) selects all.
void take_community(WebSession* s)
{
    const char* v = page_field(s, "community");
    if (!v)
        return;
    liststate.community = nullptr;
    if (!*v || strcmp(v, "--All--") == 0)
        return;
    for (Community* c = communities; c; c = c->next) {
        if (strcmp(c->name, v) == 0) {
            liststate.community = c;
            return;
        }
    }
}

void take_filters(WebSession* s)
{
    if (const char* type = page_field(s, "type")) {
        // Any value but a reason's ("all", empty) lists every reason again.
        if (strcasecmp(type, "all") == 0)
            liststate.reason = REASONS_ALL;
        else if (type[0] == 's' || type[0] == 'S')
            liststate.reason = 6;  // Spyware
        else if (type[0] == 'a' || type[0] == 'A')
            liststate.reason = 4;  // Ads
        else
            liststate.reason = REASONS_ALL;
    }
    if (const char* match = page_field(s, "match"))
        snprintf(liststate.match, sizeof liststate.match, "%s", match);
    take_community(s);
}

bool name_passes(const BlockedName* n)
{
    if (liststate.reason != REASONS_ALL && (!n->bi.reason || (uint32_t)n->bi.reason->id != liststate.reason))
        return false;
    if (liststate.community && n->bi.community != liststate.community)
        return false;
    size_t m = strlen(liststate.match);
    return strncmp(n->name, liststate.match, m) == 0;
}

struct NameWalk {
    WebSession* s;
    uint32_t rows;
    const BlockedName* next;
};

bool name_row(BlockEntry* e, void* ctx)
{
    auto* w = static_cast<NameWalk*>(ctx);
    auto* n = static_cast<BlockedName*>(e);
    if (!name_passes(n))
        return true;
    if (w->rows >= liststate.pagesize) {
        w->next = n;
        return false;
    }
    w->rows++;
    WebSession* s = w->s;
    const char* cls = row_class();
    tv_blockstate(&n->bi);
    wi_printf(s, "<tr class=\"blocking\" height=1 ><td height=1 colspan=8 ></td></tr>");
    wi_printf(s, "<tr class=\"%s\" ><td title=\"Domain being blocked, Click to Edit\" ><a href='editurl.htm?url=", cls);
    wi_puturl(s, n->name);
    wi_printf(s, "'>");
    wi_puthtml(s, n->name);
    wi_printf(s, "</a></td>\n<td title=\"Reason for blocking this domain\" >");
    if (n->bi.reason)
        wi_puthtml(s, n->bi.reason->name);
    wi_printf(s, "</a></td>\n<td title=\"IP address(es) used by this domain\" ><font size=-1>");
    if (n->ips)
        wi_printf(s, "%s", ip_text(n->ips->addr).s);
    else
        wi_printf(s, "(unknown)");
    wi_printf(s, "</font></td>\n");
    community_cell(s, "Community this URL came from");
    hit_cells(s, n->ips ? &n->ips->bi : &n->bi);
    state_cell(s, &n->bi, "domain");
    wi_printf(s, "<td class=\"buttons bblocking\" ><a href='unblkip.htm?host=");
    wi_puturl(s, n->name);
    wi_printf(s, "'>%s</a></td></tr>\n", block_link_text(&n->bi));
    for (BlockedIp* ip = n->ips ? n->ips->nextip : nullptr; ip; ip = ip->nextip) {
        wi_printf(s,
                  "<tr class=\"%s\" ><td align=center >&quot;</td><td></td><td title=\"More IP address(es) used by "
                  "this domain\"><font size=-1>",
                  cls);
        wi_printf(s, "%s", ip_text(ip->addr).s);
        wi_printf(s, "</font></td>");
        hit_cells(s, &ip->bi);
        wi_printf(s, "<td></td><td></td></tr>\n");
    }
    return true;
}

const Reason* reason_field(WebSession* s)
{
    return reason_or_other(wi_formstring(s, "reason"));  // "Other" when absent or not in the table
}

// Re-files a name entry under another name: a new entry takes over its
// state and its addresses, then the old one goes.
BlockedName* rename_entry(BlockedName* old, const char* name)
{
    struct Moved {
        uint32_t addr, origin, timeout, hits, lasthit;
        uint16_t port;
        BlockInfo bi;
    };
    uint32_t count = 0;
    {
        ListLock held(true);
        for (BlockedIp* ip = old->ips; ip; ip = ip->nextip)
            count++;
    }
    Moved* moved = count ? static_cast<Moved*>(heap_alloc(sizeof(Moved) * count)) : nullptr;
    if (count && !moved)
        return nullptr;
    BlockedName* n = tv_newname(name, community_local());
    if (!n) {
        heap_free(moved);
        return nullptr;
    }
    n->bi.reason = old->bi.reason ? old->bi.reason : reason_other();
    n->bi.status = (n->bi.status & BK_KIND_MASK) | (old->bi.status & ~BK_KIND_MASK);
    n->bi.timer = old->bi.timer;
    n->bi.hits = old->bi.hits;
    n->bi.lasthit = old->bi.lasthit;
    n->ttl = old->ttl;
    uint32_t k = 0;
    {
        ListLock held(true);
        for (BlockedIp* ip = old->ips; ip && k < count; ip = ip->nextip)
            moved[k++] = {ip->addr, ip->origin, ip->timeout, ip->bi.hits, ip->bi.lasthit, ip->port, ip->bi};
    }
    tv_delname(old);
    for (uint32_t i = 0; i < k; i++) {
        BlockedIp* ip = tv_newip(moved[i].addr, &moved[i].bi, moved[i].origin, community_local());
        if (!ip)
            continue;
        ip->timeout = moved[i].timeout;
        ip->port = moved[i].port;
        ip->bi.hits = moved[i].hits;
        ip->bi.lasthit = moved[i].lasthit;
        tv_linkip(n, ip);
    }
    heap_free(moved);
    tv_setreason(n, n->bi.reason);  // the community file must keep the new name
    return n;
}

char errtext[1400];
}  // namespace

int urllist_ssi(WebSession* s, OpenFile*)
{
    take_filters(s);
    const char* from = page_field(s, "lastentry");
    if (from && !*from)
        from = nullptr;
    NameWalk w{s, 0, nullptr};
    row_restart();
    {
        ListLock held(true);
        blocklist_walk_from(BK_NAME, from, name_row, &w);
        if (w.next) {
            wi_printf(s, "<td align=center colspan=8 ><input type=button name=\"more\" value=\"Next %u Entries\" ",
                      liststate.pagesize);
            wi_printf(s, " onClick=\"document.location='urls.htm?lastentry=");
            wi_puturl(s, w.next->name);
            wi_printf(s, "'\"  class=\"buttons bblocking\" ></td>\n");
        }
    }
    if (w.rows == 0)
        wi_printf(s, "<td align=center colspan=8 >No matching items found.</td>");
    return 0;
}

int listdef_ssi(WebSession* s, OpenFile*)
{
    const char* what = wi_formstring(s, "deftype");
    if (!what) {
        trap();
        return RC_FAILED;
    }
    // The page echoes its filters before it lists: take them now.
    take_filters(s);
    if (strcmp(what, "name") == 0) {
        wi_puthtml(s, liststate.match);
    } else if (strcmp(what, "comm") == 0) {
        wi_printf(s, "%s", liststate.community ? NO_COMMUNITY_TEXT : "--All--");
    } else if (strcmp(what, "reason") == 0) {
        const Reason* r = liststate.reason == REASONS_ALL ? nullptr : reason_byid((int)liststate.reason);
        if (r)
            wi_puthtml(s, r->name);
    } else {
        trap();
        return RC_FAILED;
    }
    return 0;
}

int commsel_ssi(WebSession* s, OpenFile*)
{
    take_community(s);
    wi_printf(s, "<select name=\"community\"  class=\"pulldowns\" >\n");
    wi_printf(s, "<option value=\"--All--\" %s> All Communities</option>\n", liststate.community ? "" : "selected");
    for (Community* c = communities; c; c = c->next) {
        wi_printf(s, "<option value=\"");
        wi_puthtml(s, c->name);
        wi_printf(s, "\" %s > %s</option>\n", liststate.community == c ? "selected" : "", NO_COMMUNITY_TEXT);
    }
    wi_printf(s, "</select>");
    return 0;
}

int url_bkinfo_ssi(WebSession* s, OpenFile*)
{
    const char* arg = wi_formstring(s, "arg");
    if (!arg) {
        trap();
        return RC_FAILED;
    }
    const char* url = wi_formstring(s, "url");
    if (!url)
        return 0;  // a new name: the form starts empty
    BlockedName* n = tv_findname(url);
    if (!n) {
        wi_printf(s, "(FORM ERROR)");
        return 0;
    }
    switch (arg[0]) {
    case 'i': {
        ListLock held(true);
        if (n->ips)
            wi_printf(s, "%s", ip_text(n->ips->addr).s);
        else
            wi_printf(s, "(unknown)");
        break;
    }
    case 'n': wi_puthtml(s, url); break;
    case 'r': wi_printf(s, "(none)"); break;
    case 't':
        if (tv_blockstate(&n->bi) == 2)
            wi_printf(s, "%u", minutes_left_up(&n->bi));
        break;
    default: trap(); return RC_FAILED;
    }
    return 0;
}

const char* editurl_cgi(WebSession* s)
{
    const char* urlname = wi_formstring(s, "urlname");
    if (!urlname)
        return "bad urlname";
    if (strlen(urlname) > NAME_MAX_LEN)
        return "name too long";
    bool edit = wi_formstring(s, "editurl") != nullptr;
    BlockedName* n = tv_findname(urlname);
    if (!n && !edit) {
        // A name not listed, or deleted since the page was shown.
        char a[600];
        wi_html_escape(a, sizeof a, urlname);
        snprintf(errtext, sizeof errtext, "%s is not in the list", a);
        return errtext;
    }
    if (edit) {
        if (!n) {
            // The form writes "(...)" where it had no entry to show.
            const char* oldname = wi_formstring(s, "oldname");
            if (oldname && oldname[0] != '(') {
                BlockedName* old = tv_findname(oldname);
                if (!old)
                    return "DNS entry not found";
                n = rename_entry(old, urlname);
                if (!n)
                    return "Out of memory";
            } else {
                n = tv_newname(urlname, community_local());
                if (!n)
                    return "Out of memory";
                tv_setreason(n, reason_field(s));
            }
        } else if (strcasecmp(n->name, urlname) != 0) {
            char a[600], b[600];
            wi_html_escape(a, sizeof a, urlname);
            wi_html_escape(b, sizeof b, n->name);
            snprintf(errtext, sizeof errtext,
                     "The URL you selected \"%s\" is already covered by the blocklist entry \"%s\". ", a, b);
            return errtext;
        }
        if (wi_formstring(s, "timer")) {
            long minutes;
            if (wi_formint(s, "timer", &minutes) != 0 || minutes < -1 || minutes > ACCESS_MINUTES_MAX)
                return "bad timer";
            tv_setaccess(n, (int)minutes);
        }
        if (wi_formstring(s, "reason")) {
            const Reason* r = reason_field(s);
            if (r != n->bi.reason)
                tv_setreason(n, r);
        }
        // The form's "replace" field changes nothing.
    }
    if (wi_formstring(s, "delurl")) {
        tv_delname(n);
        n = nullptr;
    } else if (!edit && wi_formstring(s, "editip")) {
        uint32_t first = 0;
        {
            ListLock held(true);
            if (n->ips)
                first = n->ips->addr;
        }
        if (!first)
            return "Blocked URL Entry has no IP addresses to edit.";
        snprintf(urlbuf, sizeof urlbuf, "editbip.htm?ip=%s", ip_text(first).s);
        wi_redirect(s, urlbuf);
        return nullptr;
    }
    wi_redirect(s, "urls.htm");
    return nullptr;
}

// The URL-pattern pages (the list, the edit form's fields, the form that adds
// a pattern) and the blocked-port list.
#include "policy/blocklist.h"
#include "rorez/forms.h"
#include "runtime/clock.h"
#include "runtime/result.h"
#include "runtime/trace.h"
#include "webui/blockcells.h"
#include "webui/blockpages.h"
#include "webui/portnames.h"

#include <cstring>

namespace {
void path_row(BlockEntry* e, void* ctx, int)
{
    auto* s = static_cast<WebSession*>(ctx);
    auto* p = static_cast<UrlPattern*>(e);
    char text[PATTERN_TEXT_LEN];
    tv_patterntext(p, text);
    wi_printf(s, "<tr class=\"blocking\" height=1 ><td height=1 colspan=8 ></td></tr>");
    wi_printf(s,
              "<tr class=\"%s\" ><td title=\"URLs containing this text are blocked. Asteriscs (*) are 'wildcards'.\" "
              "><a href='unblk_path.htm?path=",
              row_class());
    wi_puturl(s, text);
    wi_printf(s, "' > ");
    wi_puthtml(s, text);
    wi_printf(s, "</a></td>");
    wi_printf(s, "<td title=\"Reason for blocking this type of file\" >");
    wi_puthtml(s, p->bi.reason ? p->bi.reason->name : reason_other()->name);
    wi_printf(s, "</td>");
    community_cell(s, "Community this pattern came from");
    hit_cells(s, &p->bi);
    state_cell(s, &p->bi, "file name text");
    wi_printf(s, "<td  class=\"buttons bblocking\" ><a href='unblk_path.htm?path=");
    wi_puturl(s, text);
    wi_printf(s, "' >%s</a></td></tr>\n", block_link_text(&p->bi));
}

struct PortWalk {
    WebSession* s;
    const char* prot;  // of the index being walked
};

void port_row(BtNode* node, void* ctx, int)
{
    auto* w = static_cast<PortWalk*>(ctx);
    WebSession* s = w->s;
    auto* p = static_cast<BlockedPort*>(static_cast<BlockEntry*>(node->payload));
    const char* prot = w->prot;
    const char* service = port_name(p->port);
    const char* dir = (p->flags & BP_LOCAL) && (p->flags & BP_REMOTE) ? "Both"
                      : (p->flags & BP_LOCAL)                         ? "Outgoing"
                                                                      : "Incoming";
    wi_printf(s, "<tr class=\"blocking\" height=1 ><td height=1 colspan=9 ></td></tr>");
    wi_printf(s, "<tr class=\"%s\" height=21 ><td>%u</td><td>%s</td>\n", row_class(), p->port, prot);
    wi_printf(s, "<td>");
    wi_puthtml(s, service ? service : "Unknown");
    wi_printf(s, "</td><td>%s</td>\n", dir);
    community_cell(s, "Community this Port block came from");
    wi_printf(s, "<td title=\"Reason for blocking this type of file\" >");
    if (p->bi.reason)
        wi_puthtml(s, p->bi.reason->name);
    wi_printf(s, "</td>");
    hit_cells(s, &p->bi);
    state_cell(s, &p->bi, "file name text");
    wi_printf(s, "</tr>\n");
}
}  // namespace

UrlPattern* pattern_lookup(const char* text)
{
    if (!text)
        return nullptr;
    ListLock held(false);
    return tv_findpattern(text);
}

int ftlist_ssi(WebSession* s, OpenFile*)
{
    row_restart();
    blocklist_walk(BK_PATH, path_row, s);
    return 0;
}

int ft_bkinfo_ssi(WebSession* s, OpenFile*)
{
    const char* arg = wi_formstring(s, "arg");
    if (!arg) {
        trap();  // the page's directive names the field
        return RC_FAILED;
    }
    const char* path = wi_formstring(s, "path");
    UrlPattern* p = pattern_lookup(path);
    if (!p)
        return RC_FAILED;  // the browser names a pattern not listed
    switch (arg[0]) {
    case 'n': {
        char text[PATTERN_TEXT_LEN];
        wi_puthtml(s, tv_patterntext(p, text));
        break;
    }
    case 'o': wi_puthtml(s, path); break;
    case 't':
        if (tv_blockstate(&p->bi) == 2)
            wi_printf(s, "%u", (uint32_t)(p->bi.timer - ticks.load()) / 1080);
        break;
    default: trap(); return RC_FAILED;
    }
    return 0;
}

const char* editft_cgi(WebSession* s)
{
    const char* name = wi_formstring(s, "name");
    if (!name)
        return "bad name";
    const char* rname = wi_formstring(s, "reason");  // "Other" when absent
    if (pattern_lookup(name))
        return "This file name already exists in the database.           If you want to change it, please delete "
               "the existing           entry first.";
    UrlPattern* p = tv_newpath(name, community_local());
    if (!p)
        return "alloc error";
    tv_setreason(p, reason_or_other(rname));
    wi_redirect(s, "bfiletp.htm");
    return nullptr;
}

int bportlist_ssi(WebSession* s, OpenFile*)
{
    const char* prot = wi_formstring(s, "prot");
    bool udp = !prot || prot[0] != 't';
    bool tcp = !prot || prot[0] != 'u';
    row_restart();
    ListLock held(false);
    if (udp) {
        PortWalk w{s, "UDP"};
        bt_walk(blocklists.udpports, port_row, &w, 0);
    }
    if (tcp) {
        PortWalk w{s, "TCP"};
        bt_walk(blocklists.tcpports, port_row, &w, 0);
    }
    return 0;
}

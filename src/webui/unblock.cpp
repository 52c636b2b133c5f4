// The unblock forms: the host and port cells of unblkip.htm, the explanation
// of a block on unblock.htm (blk_reason.ssi), and unblock.cgi, which blocks,
// whitelists, times or removes the entry the form names.
#include "webui/unblock.h"

#include "netdb/conns.h"
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "policy/blocklist.h"
#include "policy/blockset.h"
#include "rorez/forms.h"
#include "runtime/addrtext.h"
#include "runtime/lock.h"
#include "runtime/result.h"
#include "runtime/trace.h"
#include "webui/blockedpage.h"
#include "webui/connref.h"
#include "webui/hostdisplay.h"
#include "webui/portnames.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr int TIMED_MINUTES_RANGE = 2048;

// pre, the escaped text, post.
void put_around(WebSession* s, const char* pre, const char* text, const char* post)
{
    wi_putstring(s, pre);
    wi_puthtml(s, text);
    wi_putstring(s, post);
}

enum HostCell { CELL_IP, CELL_HOST, CELL_NAME };

// The field host: an address, a MAC address text (its host's address on the
// viewed interface), or else a domain name taken as it is.
int show_host(WebSession* s, HostCell cell)
{
    const char* v = wi_formstring(s, "host");
    if (!v)
        return RC_FAILED;  // the browser's request lacks it
    TablesReader r;
    uint32_t addr = 0;
    bool have_addr = false;
    const char* name = nullptr;
    if (strlen(v) == 17 && v[2] == '-') {
        MacHost* mh;
        IpHost* ih;
        host_arg(s, &mh, &ih);
        if (ih) {
            addr = ih->addr;
            have_addr = true;
            name = iphost_display_name(ih);
        }
    } else if (!ipparse(v, &addr)) {
        have_addr = true;
        if (IpHost* ih = iphost_findany(addr))
            name = iphost_display_name(ih);
    } else {
        name = v;
    }
    switch (cell) {
    case CELL_IP:
        if (have_addr)
            wi_printf(s, "%s", ip_text(addr).s);
        break;
    case CELL_NAME: wi_puthtml(s, name ? name : "(unknown)"); break;
    case CELL_HOST:
        if (name && name[0] != '(')
            wi_puthtml(s, name);
        else if (have_addr)
            wi_printf(s, "%s", ip_text(addr).s);
        break;
    }
    return 0;
}

enum PortCell { CELL_PORT, CELL_APP, CELL_PROT };

int show_port(WebSession* s, PortCell cell)
{
    long port;
    if (wi_formint(s, "port", &port) != 0 || port < 0 || port > 65535)
        return RC_FAILED;  // the browser's request lacks it or sent no port
    const char* service = port_name((uint16_t)port);
    if (cell == CELL_PORT || (cell == CELL_PROT && !service))
        wi_printf(s, "%ld", port);
    else
        wi_puthtml(s, service ? service : "(unknown)");
    return 0;
}

// The explanation of a live connection's cut; false when its entry is not
// one the unblock form deals with.
bool explain_cut(WebSession* s, Conn* c, BlockEntry* e)
{
    const char* reason = entry_reason_name(e);
    switch (e->bi.status & BK_KIND_MASK) {
    case BK_IPADDR: {
        BlockedIp* ip = static_cast<BlockedIp*>(e);
        if (ip->owner) {
            put_around(s, "Site <b>", ip->owner->name, "</b> is blocked due to: <b>");
        } else {
            wi_putstring(s, "IP address <b>");
            wi_printf(s, "%s", ip_text(ip->addr).s);
            wi_putstring(s, "</b> is blocked due to: <b>");
        }
        put_around(s, "", reason, "</b>\n");
        return true;
    }
    case BK_NAME:
        put_around(s, "Server <b>", static_cast<BlockedName*>(e)->name, "</b> is blocked due to: <b>");
        put_around(s, "", reason, "</b>\n");
        return true;
    case BK_PATH: {
        char url[CONN_URL_LEN];
        memcpy(url, c->url, sizeof url);
        url[sizeof url - 1] = '\0';
        put_around(s, "Page <b>", url, "</b> is blocked because it contains <b>'");
        put_around(s, "", static_cast<UrlPattern*>(e)->text, "'</b>");
        put_around(s, ", which is often used for <b>", reason, "</b>\n");
        return true;
    }
    default: return false;
    }
}

// The entry the form's fields name; the caller holds the index lock.
BlockEntry* field_entry(const char* blkhost, const char* blkpath, const char* blkname)
{
    uint32_t addr;
    if (blkhost && !ipparse(blkhost, &addr)) {
        if (BlockedIp* ip = set_findip(&blocklists, addr))
            return ip;
    }
    if (blkpath) {
        if (UrlPattern* p = tv_findpattern(blkpath))
            return p;
    }
    if (blkname)
        return tv_findname(blkname);
    return nullptr;
}

void remove_entry(BlockEntry* e)
{
    switch (e->bi.status & BK_KIND_MASK) {
    case BK_IPADDR: del_ipe(static_cast<BlockedIp*>(e), true); break;
    case BK_NAME: tv_delname(static_cast<BlockedName*>(e)); break;
    case BK_PATH: tv_delpath(static_cast<UrlPattern*>(e)); break;
    case BK_PORT: tv_delport(static_cast<BlockedPort*>(e)); break;
    case BK_WORD: tv_delword(static_cast<BlockWord*>(e)); break;
    default: trap(); break;
    }
}
}  // namespace

int show_blip_ssi(WebSession* s, OpenFile*) { return show_host(s, CELL_IP); }
int show_blhost_ssi(WebSession* s, OpenFile*) { return show_host(s, CELL_HOST); }
int show_blname_ssi(WebSession* s, OpenFile*) { return show_host(s, CELL_NAME); }
int show_blport_ssi(WebSession* s, OpenFile*) { return show_port(s, CELL_PORT); }
int show_blapp_ssi(WebSession* s, OpenFile*) { return show_port(s, CELL_APP); }
int show_blprot_ssi(WebSession* s, OpenFile*) { return show_port(s, CELL_PROT); }

int blk_reason_ssi(WebSession* s, OpenFile*)
{
    TablesReader r;
    LockHold lk(lk_blockindex);
    Conn* c = conn_arg_ref(s);
    if (BlockEntry* e = conn_cut_entry(c)) {
        if (explain_cut(s, c, e))
            return 0;
    }
    const char* host = wi_formstring(s, "host");
    uint32_t addr;
    if (host && !ipparse(host, &addr)) {
        if (BlockedIp* ip = set_findip(&blocklists, addr)) {
            put_around(s, "Server <b>", ip->owner ? ip->owner->name : host, "</b> is blocked due to: <b>");
            put_around(s, "", entry_reason_name(ip), "</b>\n");
        } else {
            wi_putstring(s, "Unable to find current information on server <b>");
            wi_printf(s, "%s", ip_text(addr).s);
            wi_putstring(s, "</b>.");
        }
        wi_putstring(s, "<input type=hidden name='blkhost' value='");
        wi_printf(s, "%s", ip_text(addr).s);
        wi_putstring(s, "' >");
        return 0;
    }
    const char* path = wi_formstring(s, "path");
    if (path) {
        if (UrlPattern* p = tv_findpattern(path)) {
            put_around(s, "The URL contains the text <b>\"", p->text, "\"</b>\n");
            put_around(s, "<input type=hidden name='blkpath' value='", path, "' >");
        }
    }
    return 0;
}

const char* unblock_result(WebSession* s)
{
    const char* referral = wi_formstring(s, "referral");
    if (referral && strstr(referral, "unblock.htm"))
        return "unblocked.htm";
    if (wi_formstring(s, "blkhost"))
        return "bipaddr.htm";
    if (wi_formstring(s, "blkpath"))
        return "bfiletp.htm";
    return "urls.htm";
}

const char* unblock_cgi(WebSession* s)
{
    const char* timing = wi_formstring(s, "timing");
    if (!timing)
        return "bad timing";
    long minutes;
    if (wi_formint(s, "minutes", &minutes) != 0)
        return "no 'minutes' field";
    bool remove = false;
    int access = 0;
    if (strcmp(timing, "block") == 0) {
        access = 0;
    } else if (strcmp(timing, "perm") == 0) {
        access = -1;
    } else if (strcmp(timing, "remove") == 0) {
        remove = true;
    } else if (strcmp(timing, "timed") == 0) {
        long m = minutes % TIMED_MINUTES_RANGE;
        access = (int)(m < 0 ? m + TIMED_MINUTES_RANGE : m);
    } else {
        return "unblock.cgi: no data";
    }
    const char* blkhost = wi_formstring(s, "blkhost");
    const char* blkpath = wi_formstring(s, "blkpath");
    const char* blkname = wi_formstring(s, "blkname");
    {
        TablesReader r;
        LockHold lk(lk_blockindex);
        BlockEntry* e = nullptr;
        Conn* c = conn_arg_ref(s);
        if (BlockEntry* cut = conn_cut_entry(c)) {
            switch (c->blockkind) {
            case 1:
            case 3:
            case 4: e = cut; break;
            case 2: break;  // the form's own fields say what to change
            case 5:
            case 7: trap(); break;  // no connection is cut for these
            default: return "unknown reason";
            }
        }
        if (!e)
            e = field_entry(blkhost, blkpath, blkname);
        if (!e)
            return "unblock.cgi: no data";
        if (remove)
            remove_entry(e);
        else
            tv_setaccess(e, access);
    }
    wi_redirect(s, unblock_result(s));
    return nullptr;
}

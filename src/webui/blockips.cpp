// The blocked-address pages: the list with its byte filters, the edit form's
// fields, and the forms that add, edit and filter addresses.
#include "policy/blocklist.h"
#include "rorez/forms.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"
#include "runtime/result.h"
#include "runtime/trace.h"
#include "webui/blockcells.h"
#include "webui/blockpages.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
const uint8_t* octets(const uint32_t& addr) { return reinterpret_cast<const uint8_t*>(&addr); }

struct IpWalk {
    WebSession* s;
    uint32_t rows;
    const BlockedIp* next;  // the first entry of the next page
};

bool ip_passes(const BlockedIp* ip)
{
    if (liststate.community && ip->bi.community != liststate.community)
        return false;
    const uint8_t* b = octets(ip->addr);
    for (int i = 0; i < 4; i++) {
        if (liststate.bytes[i] < BYTE_ANY && liststate.bytes[i] != b[i])
            return false;
    }
    return true;
}

bool ip_row(BlockEntry* e, void* ctx)
{
    auto* w = static_cast<IpWalk*>(ctx);
    auto* ip = static_cast<BlockedIp*>(e);
    if (!ip_passes(ip))
        return true;
    if (w->rows >= liststate.pagesize) {
        w->next = ip;
        return false;
    }
    w->rows++;
    WebSession* s = w->s;
    IpText a = ip_text(ip->addr);
    tv_blockstate(&ip->bi);  // clears a timer found expired
    wi_printf(s, "<tr class=\"blocking\" height=1 ><td height=1 colspan=8 ></td></tr>");
    wi_printf(s,
              "<tr class=\"%s\" ><td title=\"IP address being blocked\" > <a href=\"editbip.htm?ip=%s\" "
              "><font size=-1>",
              row_class(), a.s);
    wi_printf(s, " %s </font></a></td>", a.s);
    if (ip->bi.reason) {
        wi_printf(s, "<td title=\"Reason these IPs are blocked\" > ");
        wi_puthtml(s, ip->bi.reason->name);
        wi_printf(s, " </a></td>\n");
    } else {
        wi_printf(s, "<td></td>\n");
    }
    if (ip->owner) {
        wi_printf(s, "<td title=\"Domain (site) using these addresses\" ><a  href=\"editurl.htm?url=");
        wi_puturl(s, ip->owner->name);
        wi_printf(s, "\" > &nbsp; ");
        wi_puthtml(s, ip->owner->name);
        wi_printf(s, " &nbsp; </td></a>");
    } else {
        wi_printf(s, "<td title=\"No domain name info for these addresses\" >- - -</td>");
    }
    community_cell(s, "Community this Port block came from");
    hit_cells(s, &ip->bi);
    // Addresses learned from DNS answers come and go with their time-out,
    // which is what matters about them.
    if (ip->origin & BO_DNS) {
        const char* unit;
        uint32_t n = block_duration(ip->timeout, &unit);
        wi_printf(s, "<td title=\"IP Addess set by DNS, time out shown.\" >%u <font size=-2 > %s </font) </td>", n,
                  unit);
    } else {
        state_cell(s, &ip->bi, "IP address");
    }
    wi_printf(s, "<td class=\"buttons bblocking\" ><a href='unblkip.htm?host=%s' >%s</td></tr>\n", a.s,
              block_link_text(&ip->bi));
    return true;
}

// The timer field of an edit form: minutes, -1 for whitelisted. false for a
// value that is not a number or lies outside what a timer can hold.
bool form_minutes(WebSession* s, const char* field, long* minutes)
{
    if (wi_formint(s, field, minutes) != 0)
        return false;
    return *minutes >= -1 && *minutes <= ACCESS_MINUTES_MAX;
}

const Reason* reason_named(const char* name)
{
    for (const Reason& r : reasons) {
        if (strcasecmp(r.name, name) == 0)
            return &r;
    }
    return nullptr;
}

// The address entry of the local community for addr: the one just added,
// or the one already listed, which the form then works on.
BlockedIp* local_ip(uint32_t addr, const BlockInfo* copy)
{
    BlockedIp* ip = tv_newip(addr, copy, BO_RUN, community_local());
    return ip ? ip : tv_findip(addr);
}

char errname[NAME_MAX_LEN * 6 + 1];
char errtext[sizeof errname + 64];
}  // namespace

int biplist_ssi(WebSession* s, OpenFile*)
{
    uint32_t from = 0;
    const char* nextip = wi_formstring(s, "nextip");
    bool bounded = nextip && !ipparse(nextip, &from);
    IpWalk w{s, 0, nullptr};
    row_restart();
    {
        ListLock held(true);
        blocklist_walk_from(BK_IPADDR, bounded ? &from : nullptr, ip_row, &w);
        if (w.next) {
            wi_printf(s, "<td align=center colspan=8 ><input type=button name=\"more\" value=\"Next %u Entries\" ",
                      liststate.pagesize);
            wi_printf(s,
                      " onClick=\"document.location='bipaddr.htm?nextip=%s'\"  class=\"buttons bblocking\" "
                      "></td>\n",
                      ip_text(w.next->addr).s);
        }
    }
    if (w.rows == 0)
        wi_printf(s, "<td align=center colspan=8 >No matching items found.</td>");
    return 0;
}

int ipfilter_ssi(WebSession* s, OpenFile*)
{
    long n;
    if (wi_formint(s, "byte", &n) != 0 || n < 1 || n > 4) {
        trap();
        return RC_FAILED;
    }
    int v = liststate.bytes[n - 1];
    if (v >= BYTE_ANY)
        wi_printf(s, " ");
    else
        wi_printf(s, "%d", v);
    return 0;
}

const char* set_defip_cgi(WebSession* s)
{
    static const char* const fields[4] = {"ipbyte1", "ipbyte2", "ipbyte3", "ipbyte4"};
    for (int i = 0; i < 4; i++) {
        long v;
        // Only a byte can filter: anything else leaves the byte open.
        if (wi_formint(s, fields[i], &v) != 0 || v < 0 || v > 255)
            v = BYTE_ANY;
        liststate.bytes[i] = (int)v;
    }
    wi_redirect(s, "bipaddr.htm");
    return nullptr;
}

int cip_ssi(WebSession* s, OpenFile*)
{
    const char* arg = wi_formstring(s, "arg");
    if (!arg) {
        trap();
        return RC_FAILED;
    }
    const char* text = wi_formstring(s, "ip");
    uint32_t addr = 0;
    if (!text) {
        // A new address: the form starts empty.
        if (arg[0] == 't')
            wi_printf(s, "none");
        return 0;
    }
    if (ipparse(text, &addr)) {
        wi_printf(s, "(unknown)");
        return 0;
    }
    BlockedIp* ip = tv_findip(addr);
    switch (arg[0]) {
    case 'd': {
        ListLock held(true);
        if (ip && ip->owner)
            wi_puthtml(s, ip->owner->name);
        else
            wi_printf(s, "(none)");
        break;
    }
    case 'i': wi_printf(s, "%s", ip_text(addr).s); break;
    case 't':
        if (ip && tv_blockstate(&ip->bi) == 2)
            wi_printf(s, "%u", (uint32_t)(ip->bi.timer - ticks.load()) / 1080);
        else
            wi_printf(s, "none");
        break;
    default: trap(); return RC_FAILED;
    }
    return 0;
}

const char* setcip_cgi(WebSession* s)
{
    uint32_t addr;
    if (const char* err = wi_formip(s, "ipaddr", &addr))
        return err;
    if (addr == 0)
        return "msg";
    const char* reason = wi_formstring(s, "reason");
    if (!reason)
        return "No motive button was checked";
    long minutes = 0;
    if (wi_formstring(s, "timer") && !form_minutes(s, "timer", &minutes))
        return "bad timer";
    // The form shows "(none)" for an address without a site name.
    const char* dnsname = wi_formstring(s, "dnsname");
    bool named = dnsname && (unsigned char)dnsname[0] > ' ' && dnsname[0] != '(';
    BlockedName* n = named ? tv_findname(dnsname) : nullptr;
    // An address stays with the site that already uses it; refused before
    // anything changes.
    if (named) {
        bool taken = false;
        if (BlockedIp* listed = tv_findip(addr)) {
            ListLock held(true);
            taken = listed->owner && listed->owner != n;
            if (taken)
                wi_html_escape(errname, sizeof errname, listed->owner->name);
        }
        if (taken) {
            snprintf(errtext, sizeof errtext, "This address already belongs to the site \"%s\".", errname);
            return errtext;
        }
    }
    BlockedIp* ip = local_ip(addr, nullptr);
    if (!ip)
        return "out of memory";
    tv_setaccess(ip, (int)minutes);
    tv_setreason(ip, reason_or_other(reason));  // "Other" when not in the table
    if (named) {
        if (!n) {
            n = tv_newname(dnsname, community_local());
            if (!n)
                return "out of memory";
            tv_setreason(n, ip->bi.reason);
            n->bi.status = (n->bi.status & ~BS_WHITELIST) | (ip->bi.status & BS_WHITELIST);
            n->bi.timer = ip->bi.timer;
        }
        if (tv_linkip(n, ip) != 0)
            trap();  // owned by no other name a moment ago
    }
    wi_redirect(s, "bipaddr.htm");
    return nullptr;
}

const char* bl_ip_result(WebSession* s) { return wi_formstring(s, "bad_name") ? "urls.htm" : "bipaddr.htm"; }

const char* bl_ip_cgi(WebSession* s)
{
    uint32_t addr = 0;
    const char* iperr = wi_formip(s, "bad_ip", &addr);
    const char* name = wi_formstring(s, "bad_name");
    if (iperr && !name)
        return iperr;
    bool have_ip = !iperr && addr != 0;
    const char* rname = wi_formstring(s, "reason");
    const Reason* r = reason_named(rname ? rname : "other");
    if (!r)
        return "motives";
    BlockInfo copy{};
    copy.reason = r;
    if (!name) {
        if (!have_ip)
            return "msg";
        BlockedIp* ip = local_ip(addr, &copy);
        if (!ip)
            return "out of memory";
        tv_setreason(ip, r);
        tv_setaccess(ip, 0);
        wi_redirect(s, bl_ip_result(s));
        return nullptr;
    }
    BlockedName* n = tv_findname(name);
    if (!n)
        n = tv_newname(name, community_local());
    if (!n)
        return "out of memory";
    tv_setreason(n, r);
    tv_setaccess(n, 0);
    if (have_ip) {
        BlockedIp* ip = local_ip(addr, &copy);
        if (!ip)
            return "out of memory";
        tv_setreason(ip, r);
        bool owned;
        {
            ListLock held(true);
            owned = ip->owner != nullptr;
        }
        // An address another site already uses stays with that site.
        if (!owned) {
            tv_linkip(n, ip);
            tv_setaccess(n, 0);
        }
    }
    wi_redirect(s, bl_ip_result(s));
    return nullptr;
}

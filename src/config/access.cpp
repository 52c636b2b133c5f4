#include "config/access.h"

#include "config/users.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <cstring>
#include <iterator>

namespace {
struct PageRow {
    const char* file;
    uint32_t mask;  // 0: any valid user
};

// Looked up in this order; the first row with the name counts. A handler
// asks for the bit of the page that offers it: config.cgi and viewnet.cgi
// change the preferences (editpref), del_hide.cgi forgets a computer from
// delmac.htm (killconn); the user page lists every account (edituser).
const PageRow ROWS[] = {
    {"addcomm.cgi", 0x0100},   {"addcomm.htm", 0x0100},   {"addword.cgi", 0x0200},   {"alertcfg.cgi", 0x1000},
    {"alertcfg.htm", 0x1000},  {"bfiletp.htm", 0x0100},   {"bipaddr.htm", 0x0100},   {"blockbar.htm", 0},
    {"blocklog.htm", 0x0004},  {"bl_ip.cgi", 0x0100},     {"bl_port.cgi", 0x0100},   {"bl_name.cgi", 0x0100},
    {"blklog.htm", 0x0004},    {"bport.htm", 0x0004},     {"cm_opt.cgi", 0},         {"comms.htm", 0x0004},
    {"commbar.htm", 0},        {"config.cgi", 0x0040},    {"config.htm", 0x0020},    {"connlist.htm", 0x000A},
    {"connmap.htm", 0x000A},   {"connview.htm", 0x2000},  {"content.htm", 0x0200},   {"delmac.htm", 0x2000},
    {"del_hide.cgi", 0x2000},  {"deluser.cgi", 0x8000},   {"editbip.htm", 0x0100},   {"editft.cgi", 0x0100},
    {"editft.htm", 0x0100},    {"editurl.cgi", 0x0100},   {"editurl.htm", 0x0004},   {"editword.cgi", 0x0100},
    {"emailcfg.cgi", 0x0100},  {"email.htm", 0x0400},     {"emailbar.htm", 0},       {"emailcfg.htm", 0x0020},
    {"helpbar.htm", 0},        {"helpmain.htm", 0},       {"hostinfo.htm", 0x0020},  {"hostname.cgi", 0x0040},
    {"index.htm", 0x0001},     {"iphosts.htm", 0x0001},   {"killcn.cgi", 0x2000},    {"lanman.cgi", 0x0100},
    {"lanman.htm", 0x0100},    {"logo.htm", 0},           {"logo2.htm", 0},          {"machost.htm", 0x0001},
    {"machosts.htm", 0x0001},  {"menus.htm", 0},          {"zuvedera.htm", 0x0020},  {"netbar.htm", 0},
    {"netbar.cgi", 0x0001},    {"netcfg.cgi", 0x0100},    {"netcfg.htm", 0x0010},    {"netmap.htm", 0x0001},
    {"prefbar.htm", 0},        {"pixsel.htm", 0x0040},    {"recent.htm", 0x000A},    {"saveset.htm", 0},
    {"setcip.cgi", 0x0100},    {"set_defip.cgi", 0x0100}, {"setnet.htm", 0x0040},    {"unbkform.htm", 0x0100},
    {"unblkip.htm", 0x0100},   {"unblk_path.htm", 0x0100}, {"unblock.cgi", 0x0100},  {"unblock.cgi", 0x0100},
    {"unblock.htm", 0x0100},   {"unblocked.htm", 0x0100}, {"urls.htm", 0x0004},      {"usercfg.cgi", 0x8000},
    {"usercfg.htm", 0x8000},   {"viewnet.cgi", 0x0040},   {"virus.htm", 0x0004},
    // Added rows, after the original ones.
    {"metrics", PERM_METRICS},
    // The problem report sends the logs off the computer: the page and its
    // handler need a login that may change the preferences.
    {"bugreport.htm", 0x0040}, {"sendbug.cgi", 0x0040},
    // The ZuVedera form saves the parameters file; its result pages and the
    // LAN page's router page are shown to whom may see the pages they follow.
    {"myserv.cgi", 0x0040}, {"srcserver.htm", 0x0020}, {"lanmap.htm", 0x0100},
    // The upload of pixsel.htm writes into the install directory: the
    // permission of that page.
    {"imgload.cgi", 0x0040},
};
static_assert(sizeof ROWS / sizeof ROWS[0] == 82, "the table has 75 rows and the added ones");

// Reached by a browser whose connection was cut, which has no login for
// this agent.
const char* const BLOCKED_BROWSER_PAGES[] = {"blankpage.htm", "iframebk.htm", "blockpage.cgi"};
const char* const PUBLIC_EXTENSIONS[] = {".gif", ".jpg", ".png", ".ico", ".css", ".js"};
// Scripts whose text the server fills in: the menu's items carry the LAN
// list (computer names and Ethernet addresses), so they open to a valid user,
// like the menu page that loads them, not to anyone.
const char* const FILLED_SCRIPTS[] = {"velmora_menu_var.js"};

bool listed(const char* const* list, size_t n, const char* file)
{
    for (size_t i = 0; i < n; i++)
        if (strcmp(list[i], file) == 0)
            return true;
    return false;
}

bool ends_with(const char* s, const char* tail)
{
    size_t n = strlen(s), t = strlen(tail);
    return n > t && strcmp(s + n - t, tail) == 0;
}
}  // namespace

int page_mask(const char* file, uint32_t* mask)
{
    for (const PageRow& r : ROWS) {
        if (r.file[0] == file[0] && strcmp(r.file, file) == 0) {
            *mask = r.mask;
            return 0;
        }
    }
    return RC_NOTFOUND;
}

bool page_public(const char* file)
{
    if (listed(BLOCKED_BROWSER_PAGES, std::size(BLOCKED_BROWSER_PAGES), file))
        return true;
    // A table row always asks for a login, whatever the name.
    uint32_t mask;
    if (page_mask(file, &mask) == 0 || listed(FILLED_SCRIPTS, std::size(FILLED_SCRIPTS), file))
        return false;
    for (const char* ext : PUBLIC_EXTENSIONS)
        if (ends_with(file, ext))
            return true;
    return false;
}

int page_access(const char* file, const char* user, const char* password, const User** refused)
{
    if (page_public(file))
        return 1;
    const User* u = user_login(user, password);
    if (!u)
        return 0;
    uint32_t mask;
    if (listed(FILLED_SCRIPTS, std::size(FILLED_SCRIPTS), file)) {
        mask = 0;
    } else if (page_mask(file, &mask) != 0) {
        trap();  // a page, handler or include file nobody is given
        return 0;
    }
    if (mask == 0 || (mask & u->perms) != 0)
        return 1;
    if (refused)
        *refused = u;
    return 0;
}

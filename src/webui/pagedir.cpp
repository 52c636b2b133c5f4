#include "webui/pagedir.h"

#include "alerts/alerts.h"
#include "config/access.h"
#include "config/formtoken.h"
#include "config/users.h"
#include "rorez/forms.h"
#include "rorez/reuse.h"
#include "rorez/ssi.h"
#include "runtime/result.h"
#include "runtime/trace.h"
#include "webui/alertpage.h"
#include "webui/assets.h"
#include "webui/blockcells.h"
#include "webui/bugreport.h"
#include "webui/blockedpage.h"
#include "webui/blockpages.h"
#include "webui/commpage.h"
#include "webui/comms.h"
#include "webui/connpages.h"
#include "webui/emailpage.h"
#include "webui/execcmd.h"
#include "webui/hostinfo.h"
#include "webui/hostlists.h"
#include "webui/hostmenu.h"
#include "webui/hostname.h"
#include "webui/lanman.h"
#include "webui/listsave.h"
#include "webui/metrics.h"
#include "webui/netbar.h"
#include "webui/netmap.h"
#include "webui/pictures.h"
#include "webui/pixsel.h"
#include "webui/prefspage.h"
#include "webui/ssivars.h"
#include "webui/unblock.h"
#include "webui/userpages.h"
#include "webui/viruspage.h"
#include "webui/wordpages.h"
#include "webui/zuvedera.h"

#include <cstdio>
#include <cstring>

namespace {
const char* form_gate(WebSession* s);

#define PAGE(n) {n, EMF_PAGE, nullptr, nullptr, 0, nullptr}
#define PLAIN(n) {n, EMF_PLAIN, nullptr, nullptr, 0, nullptr}
#define SSI(n, fn) {n, EMF_INCLUDE, fn, nullptr, 0, nullptr}
#define CGI(n, fn) {n, EMF_FORMPAGE, nullptr, fn, 0, nullptr}
#define CGI_TO(n, fn, result) {n, EMF_FORMPAGE, nullptr, fn, 0, result}
#define CGI_CHOOSES(n, fn, result_of) {n, EMF_FORMPAGE, nullptr, fn, 0, nullptr, 0, result_of}
#define CGI_OPEN(n, fn) {n, EMF_FORM, nullptr, fn, 0, nullptr}
#define CGI_UPLOAD(n, fn, result, max) {n, EMF_FORMPAGE, nullptr, fn, 0, result, max}
#define PUSH(n) {n, EMF_PUSH, nullptr, nullptr, 0, nullptr}

// Everything but the include variables, which come from their own table
// between the include routines and the form handlers.
const PageDef HEAD[] = {
    // Pages.
    PAGE("addcomm.htm"), PAGE("alertcfg.htm"), PAGE("bfiletp.htm"), PAGE("bipaddr.htm"), PLAIN("blankpage.htm"),
    PAGE("blockbar.htm"), PLAIN("blocklog.htm"), PAGE("bport.htm"), PAGE("bugreport.htm"), PAGE("comms.htm"),
    PAGE("commbar.htm"), PAGE("config.htm"), PAGE("connlist.htm"), PAGE("connmap.htm"), PAGE("connview.htm"),
    PAGE("content.htm"), PAGE("delmac.htm"), PAGE("editbip.htm"), PAGE("editft.htm"), PAGE("editurl.htm"),
    PAGE("email.htm"), PAGE("emailbar.htm"), PAGE("emailcfg.htm"), PLAIN("helpbar.htm"), PAGE("helpmain.htm"),
    PAGE("hostinfo.htm"), PLAIN("iframebk.htm"), PAGE("index.htm"), PAGE("iphosts.htm"), PAGE("lanman.htm"),
    PLAIN("logo.htm"), PLAIN("logo2.htm"), PAGE("machost.htm"), PAGE("machosts.htm"), PAGE("menus.htm"),
    PAGE("zuvedera.htm"), PAGE("netbar.htm"), PAGE("netcfg.htm"), PAGE("netfilt.htm"), PAGE("netmap.htm"),
    PAGE("pixsel.htm"), PAGE("prefbar.htm"), PAGE("recent.htm"), PLAIN("saveset.htm"), PAGE("setnet.htm"),
    PAGE("unbkform.htm"), PAGE("unblkip.htm"), PAGE("unblk_path.htm"), PAGE("unblock.htm"), PAGE("unblocked.htm"),
    PAGE("urls.htm"), PAGE("usercfg.htm"), PAGE("virus.htm"),
    // Scripts and style sheets.
    PLAIN("menu_com.js"), PLAIN("velmora_menu_var.js"), PLAIN("tooltip.js"), PLAIN("velmora-style-main.css"),
    PLAIN("space-styles.css"), PLAIN("tooltip.css"),
    // Frame and menu art.
    PLAIN("blocking-menu-arc.gif"), PLAIN("blue-curve.gif"), PLAIN("community-menu-arc.gif"),
    PLAIN("email-menu-arc.gif"), PLAIN("help-menu-arc.gif"), PLAIN("menu-rounded.gif"),
    PLAIN("network-menu-arc.gif"), PLAIN("network-right-arc.gif"), PLAIN("vmlogo2.gif"), PLAIN("logo_lt.gif"),
    PLAIN("logo_rt.gif"), PLAIN("preferences-menu-arc.gif"), PLAIN("spacer.gif"), PLAIN("tri4.gif"),
    // Section buttons.
    PLAIN("bn-block-off.gif"), PLAIN("bn-block-on.gif"), PLAIN("bn-blue-off.gif"), PLAIN("bn-blue-on.gif"),
    PLAIN("bn-comm-off.gif"), PLAIN("bn-comm-on.gif"), PLAIN("bn-email-off.gif"), PLAIN("bn-email-on.gif"),
    PLAIN("bn-help-off.gif"), PLAIN("bn-help-on.gif"), PLAIN("bn-netw-off.gif"), PLAIN("bn-netw-on.gif"),
    PLAIN("bn-pref-off.gif"), PLAIN("bn-pref-on.gif"),
    // Map drawing.
    PLAIN("horiz-anim.gif"), PLAIN("vert-anim.gif"), PLAIN("node-animUP.gif"), PLAIN("node-animDOWN.gif"),
    PLAIN("right-end.gif"), PLAIN("left-end.gif"), PLAIN("youhere.gif"), PLAIN("favicon.ico"),
    // Action buttons and traffic LEDs.
    PLAIN("btnview.gif"), PLAIN("btnkill.gif"), PLAIN("btnbl.gif"), PLAIN("greyled.gif"), PLAIN("led0.gif"),
    PLAIN("led1.gif"), PLAIN("led2.gif"), PLAIN("led3.gif"), PLAIN("led4.gif"), PLAIN("led5.gif"), PLAIN("led6.gif"),
    PLAIN("led7.gif"), PLAIN("led8.gif"), PLAIN("led9.gif"), PLAIN("led10.gif"), PLAIN("led11.gif"),
    PLAIN("led12.gif"), PLAIN("led13.gif"), PLAIN("led14.gif"), PLAIN("led15.gif"),
    // Computer pictures.
    PLAIN("unknown.gif"), PLAIN("pc.gif"), PLAIN("laptop.gif"), PLAIN("linux.gif"), PLAIN("ipblock.gif"),
    PLAIN("mailbox1.gif"), PLAIN("mailbox2.gif"), PLAIN("msworm.gif"), PLAIN("mspopmsg.gif"), PLAIN("rte.jpg"),
    PLAIN("lan1.gif"), PLAIN("inet1.gif"), PLAIN("inetbot.gif"), PLAIN("inetmid.gif"), PLAIN("inettop.gif"),
    PLAIN("iphost.gif"), PLAIN("bcast.gif"),
    // Connection states.
    PLAIN("cnkilled.gif"), PLAIN("cnclose.gif"), PLAIN("cnidle.gif"), PLAIN("cnred.gif"), PLAIN("cnorange.gif"),
    PLAIN("cnyellow.gif"), PLAIN("cngreen.gif"), PLAIN("cnltblue.gif"), PLAIN("cnblue.gif"), PLAIN("cnpurple.gif"),
    PLAIN("cnpink.gif"), PLAIN("vcblue.gif"), PLAIN("vcgreen.gif"), PLAIN("vcltblue.gif"), PLAIN("vcorange.gif"),
    PLAIN("vcpink.gif"), PLAIN("vcpurple.gif"), PLAIN("vcred.gif"), PLAIN("vcyellow.gif"),
    // Faces.
    PLAIN("greenface.gif"), PLAIN("yellowface.gif"), PLAIN("redface.gif"), PLAIN("qmark.gif"), PLAIN("snail.gif"),
    // Include routines; the pages they belong to are built later.
    SSI("hostlist.ssi", hostlist_ssi), SSI("inetlist.ssi", inetlist_ssi), SSI("connlist.ssi", connlist_ssi),
    SSI("commlist.ssi", commlist_ssi), SSI("commvar.ssi", commvar_ssi), SSI("ftlist.ssi", ftlist_ssi),
    SSI("cnparms.ssi", cnparms_ssi), SSI("conn1.ssi", conn1_ssi), SSI("show_killcn.ssi", show_killcn_ssi),
    SSI("urllist.ssi", urllist_ssi), SSI("biplist.ssi", biplist_ssi), SSI("url_bkinfo.ssi", url_bkinfo_ssi),
    SSI("ft_bkinfo.ssi", ft_bkinfo_ssi), SSI("netmap.ssi", netmap_ssi), SSI("hostimg.ssi", hostimg_ssi),
    SSI("netrtr.ssi", netrtr_ssi), SSI("connmap.ssi", connmap_ssi), SSI("showhost.ssi", showhost_ssi),
    SSI("showip.ssi", showip_ssi), SSI("show_blip.ssi", show_blip_ssi),
    SSI("show_blhost.ssi", show_blhost_ssi), SSI("show_blname.ssi", show_blname_ssi),
    SSI("show_blport.ssi", show_blport_ssi), SSI("show_blapp.ssi", show_blapp_ssi),
    SSI("show_blprot.ssi", show_blprot_ssi), SSI("show_mac.ssi", show_mac_ssi),
    SSI("alertchk.ssi", alertchk_ssi), SSI("email.ssi", email_ssi), SSI("cip.ssi", cip_ssi),
    SSI("my_ip.ssi", my_ip_ssi), SSI("blk_reason.ssi", blk_reason_ssi), SSI("pcllist.ssi", pcllist_ssi),
    SSI("pcluser.ssi", pcluser_ssi), SSI("list_motives.ssi", list_motives_ssi),
    SSI("recentlist.ssi", recentlist_ssi), SSI("viruslist.ssi", viruslist_ssi),
    SSI("lastupdate.ssi", lastupdate_ssi), SSI("listwords.ssi", listwords_ssi),
    SSI("worddata.ssi", worddata_ssi), SSI("hostmenu.ssi", hostmenu_ssi), SSI("userlist.ssi", userlist_ssi),
    SSI("userdata.ssi", userdata_ssi), SSI("lanman.ssi", lanman_ssi), SSI("whois.ssi", whois_ssi),
    SSI("cmntyinfo.ssi", cmntyinfo_ssi), SSI("gethost.ssi", gethost_ssi), SSI("iflist.ssi", iflist_ssi),
    SSI("commsel.ssi", commsel_ssi), SSI("listdef.ssi", listdef_ssi), SSI("bportlist.ssi", bportlist_ssi),
    SSI("ipfilter.ssi", ipfilter_ssi), SSI("imglist.ssi", imglist_ssi), SSI("zuvederas.ssi", zuvederas_ssi),
    SSI("getsrc.ssi", getsrc_ssi), SSI("msinfo.ssi", msinfo_ssi), SSI("conninfo.ssi", conninfo_ssi),
};

const PageDef TAIL[] = {
    // Form handlers. Those that edit the block lists answer once the file
    // holds the change (saving_lists).
    CGI_TO("killcn.cgi", killcn_cgi, "connlist.htm"), CGI_TO("del_hide.cgi", del_hide_cgi, "netmap.htm"),
    CGI_TO("addcomm.cgi", addcomm_cgi, "comms.htm"),
    CGI_TO("cm_opt.cgi", cm_opt_cgi, "comms.htm"), CGI_OPEN("blockpage.cgi", blockpage_cgi),
    CGI_TO("netbar.cgi", netbar_cgi, "netbar.htm"), CGI_TO("set_defip.cgi", set_defip_cgi, "bipaddr.htm"),
    // config.cgi also sets metrics_on and event_log_on (webui/metrics.h,
    // alerts/eventlog.h) from the preferences page.
    CGI_TO("config.cgi", config_cgi, "saveset.htm"), CGI_TO("setcip.cgi", saving_lists<setcip_cgi>, "bipaddr.htm"),
    CGI_CHOOSES("bl_ip.cgi", saving_lists<bl_ip_cgi>, bl_ip_result), CGI_TO("editurl.cgi", saving_lists<editurl_cgi>, "urls.htm"),
    CGI_TO("editft.cgi", saving_lists<editft_cgi>, "bfiletp.htm"), CGI_TO("alertcfg.cgi", alertcfg_cgi, "saveset.htm"),
    CGI_TO("emailcfg.cgi", emailcfg_cgi, "saveset.htm"), CGI_TO("usercfg.cgi", usercfg_cgi, "usercfg.htm"), CGI_TO("deluser.cgi", deluser_cgi, "usercfg.htm"),
    CGI_CHOOSES("unblock.cgi", saving_lists<unblock_cgi>, unblock_result), CGI_TO("editword.cgi", saving_lists<editword_cgi>, "content.htm"),
    CGI_TO("addword.cgi", saving_lists<addword_cgi>, "content.htm"), CGI("sendbug.cgi", sendbug_cgi), CGI_CHOOSES("lanman.cgi", lanman_cgi, lanman_result),
    CGI_TO("viewnet.cgi", viewnet_cgi, "netmap.htm"), CGI_TO("hostname.cgi", hostname_cgi, "machost.htm"),
    CGI_UPLOAD("imgload.cgi", imgload_cgi, "pixsel.htm", PICTURE_MAX),
    // myserv.cgi writes the parameters file: behind a login and the token.
    CGI_CHOOSES("myserv.cgi", myserv_cgi, myserv_result),
    // Push pages.
    PUSH("pushconn.htm"), PUSH("blkopen.htm"),
};

constexpr unsigned HEAD_N = sizeof HEAD / sizeof HEAD[0];
constexpr unsigned VARS_N = SSI_VAR_LAST - SSI_VAR_FIRST + 1;
constexpr unsigned TAIL_N = sizeof TAIL / sizeof TAIL[0];
static_assert(HEAD_N + VARS_N + TAIL_N == PAGE_DIR_SIZE, "the directory has 287 entries");

PageDef g_defs[PAGE_DIR_SIZE];
EmFile g_dir[PAGE_DIR_SIZE];

// Result pages of handlers that the fixed directory lacks, linked after it.
const char* const EXTRA_PAGES[] = {"lanmap.htm", "srcserver.htm"};
constexpr unsigned EXTRA_N = sizeof EXTRA_PAGES / sizeof EXTRA_PAGES[0];
EmFile g_extra[EXTRA_N];

void build_defs()
{
    unsigned n = 0;
    for (const PageDef& d : HEAD)
        g_defs[n++] = d;
    for (unsigned v = SSI_VAR_FIRST; v <= SSI_VAR_LAST; v++)
        g_defs[n++] = {ssi_variable_name(v), EMF_VARIABLE, nullptr, nullptr, v, nullptr};
    for (const PageDef& d : TAIL)
        g_defs[n++] = d;
}

const PageDef* def_of(const EmFile* e)
{
    if (e < g_dir || e >= g_dir + PAGE_DIR_SIZE)
        return nullptr;
    return &g_defs[e - g_dir];
}

// Also the pages added beyond the fixed directory, which follow it.
const EmFile* entry_named(const char* name)
{
    for (const EmFile* e = g_dir; e; e = e->next)
        if (strcmp(e->name, name) == 0)
            return e;
    return nullptr;
}

// Every form handler of the directory runs through here. A handler behind a
// login acts only on a form that carries the token its page was given: the
// browser sends the login with any request, also one that another site's
// page makes it send, and such a request may carry neither Origin nor
// Referer. The handlers the blocked browser reaches without a login have no
// token to check.
const char* form_gate(WebSession* s)
{
    const EmFile* e = em_entry_of(s->files);
    const PageDef* d = def_of(e);
    if (!d || !d->form) {
        trap();
        return "internal error";
    }
    if (e->flags == EMF_FORMPAGE && !form_token_valid(webui_session_user(s), wi_formstring(s, FORM_TOKEN_FIELD)))
        return "request from another site refused";
    // A user who may not see the page a handler answers with is refused
    // before the handler changes anything.
    const char* page = d->result_of ? d->result_of(s) : d->result;
    if (page) {
        const EmFile* result = entry_named(page);
        if (!result || !webui_session_access(s, result)) {
            wi_fclose(s->files);
            s->target = page;  // the realm names the page that was refused
            wi_senderror(s, 401);
            return nullptr;
        }
    }
    return webui_run_form(s, d->form);
}

// The page check of a request, with the refusal of a valid user logged.
int access_check(const EmFile* file, const char* user, const char* password)
{
    const User* refused = nullptr;
    int ok = page_access(file->name, user, password, &refused);
    if (refused)
        tv_log(0, "Valid user %s (password OK) failed to access file %s\n", refused->name, file->name);
    return ok;
}

// The compiled-in text of a page entry; false, with a trace line, when none.
bool attach_asset(EmFile* e)
{
    const EmAsset* a = em_find_asset(e->name);
    if (!a) {
        trace_printf("webui: no asset for %s\n", e->name);
        return false;
    }
    e->data = a->data;
    e->length = a->length;
    return true;
}

int print_variable(WebSession* s, unsigned number) { return ssi_variable_print(s, number); }
}  // namespace

const PageDef* page_defs()
{
    if (!g_defs[0].name)
        build_defs();
    return g_defs;
}

int webui_register()
{
    em_set_assets(webui_assets, webui_asset_count);
    const PageDef* defs = page_defs();
    int rc = 0;
    for (unsigned i = 0; i < PAGE_DIR_SIZE; i++) {
        const PageDef& d = defs[i];
        EmFile& e = g_dir[i];
        e = EmFile{};
        snprintf(e.name, sizeof e.name, "%s", d.name);
        e.flags = d.flags;
        e.body_max = d.body_max;
        e.next = i + 1 < PAGE_DIR_SIZE ? &g_dir[i + 1] : nullptr;
        switch (d.flags) {
        case EMF_PLAIN:
        case EMF_PAGE:
            if (!attach_asset(&e))
                rc = RC_FAILED;
            break;
        case EMF_VARIABLE: e.length = d.number; break;
        case EMF_INCLUDE: e.include = d.include; break;
        case EMF_FORM:
        case EMF_FORMPAGE: e.form = form_gate; break;
        default: break;  // push pages have neither data nor a routine here
        }
    }
    // Pages added beyond the fixed directory follow it.
    g_dir[PAGE_DIR_SIZE - 1].next = &g_extra[0];
    for (unsigned i = 0; i < EXTRA_N; i++) {
        EmFile& e = g_extra[i];
        e = EmFile{};
        snprintf(e.name, sizeof e.name, "%s", EXTRA_PAGES[i]);
        e.flags = EMF_PAGE;
        if (!attach_asset(&e))
            rc = RC_FAILED;
        e.next = i + 1 < EXTRA_N ? &g_extra[i + 1] : metrics_entry();
    }
    em_set_directory(g_dir);
    wi_set_varprint(print_variable);
    wi_set_exec(webui_exec);
    // The two pages that list every computer and every connection, built
    // once for a burst of the same request.
    static const char* const REUSABLE[] = {"netmap.htm", "connlist.htm"};
    wi_set_reusable(REUSABLE, 2);
    return rc;
}

void webui_register_access() { em_set_access_check(access_check); }

const char* webui_run_form(WebSession* s, EmForm handler)
{
    const EmFile* self = em_entry_of(s->files);
    const char* err = handler(s);
    if (err)
        return err;
    if (s->state != WS_SERVE || !s->files)
        return nullptr;
    const EmFile* result = em_entry_of(s->files);
    if (result && result != self && !webui_session_access(s, result)) {
        wi_fclose(s->files);
        wi_senderror(s, 401);
    }
    return nullptr;
}

const User* webui_session_user(WebSession* s)
{
    char user[WI_CRED_MAX + 1], password[WI_CRED_MAX + 1];
    wi_basicauth(s->authorization, user, password);
    const User* u = user_login(user, password);
    memset(password, 0, sizeof password);
    return u;
}

int webui_session_access(WebSession* s, const EmFile* file)
{
    char user[WI_CRED_MAX + 1], password[WI_CRED_MAX + 1];
    wi_basicauth(s->authorization, user, password);
    int ok = access_check(file, user, password);
    memset(password, 0, sizeof password);
    return ok;
}

#include "webui/pagedir.h"
#include "pagerun.h"

#include "../rorez/testdir.h"
#include "../rorez/websess.h"
#include "../runtime/capture.h"
#include "../tempdir.h"
#include "../textfile.h"
#include "alerts/alerts.h"
#include "alerts/logfile.h"
#include "config/params.h"
#include "config/users.h"
#include "rorez/forms.h"
#include "runtime/agentinfo.h"
#include "webui/execcmd.h"
#include "webui/pagestate.h"
#include "webui/ssivars.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {
// Everything a session queued so far.
std::string variable(unsigned number)
{
    WebSession* s = wi_newsess();
    EXPECT_EQ(ssi_variable_print(s, number), 0) << number;
    std::string out = page_queued(s);
    wi_delsess(s);
    return out;
}

std::string variable(const char* name)
{
    for (unsigned n = SSI_VAR_FIRST; n <= SSI_VAR_LAST; n++)
        if (strcmp(ssi_variable_name(n), name) == 0)
            return variable(n);
    ADD_FAILURE() << "no variable " << name;
    return "";
}

std::string exec(const char* arg, bool with_args = false)
{
    WebSession* s = wi_newsess();
    if (with_args)
        wi_parseargs(s, "host=00-11-22-33-44-55");
    EXPECT_EQ(webui_exec(s, arg), 0);
    std::string out = page_queued(s);
    wi_delsess(s);
    return out;
}

const EmAsset* asset(const char* name)
{
    const EmAsset* a = em_find_asset(name);
    EXPECT_NE(a, nullptr) << name;
    return a;
}

std::string text_of(const char* name)
{
    const EmAsset* a = asset(name);
    return a ? std::string((const char*)a->data, a->length) : "";
}

TEST(WebuiDirectory, EntriesKindsAndOrder)
{
    const PageDef* d = page_defs();
    std::map<unsigned, int> kinds;
    std::set<std::string> names;
    for (unsigned i = 0; i < PAGE_DIR_SIZE; i++) {
        kinds[d[i].flags]++;
        EXPECT_LT(strlen(d[i].name), 32u) << d[i].name;
        names.insert(d[i].name);
    }
    // bugreport.htm carries the form token, so the server fills it in.
    EXPECT_EQ(kinds[EMF_PLAIN], 110);
    EXPECT_EQ(kinds[EMF_PAGE], 46);
    EXPECT_EQ(kinds[EMF_INCLUDE], 56);
    EXPECT_EQ(kinds[EMF_VARIABLE], 48);
    EXPECT_EQ(kinds[EMF_FORMPAGE], 24);  // sendbug.cgi, myserv.cgi and imgload.cgi need a login
    EXPECT_EQ(kinds[EMF_FORM], 1);
    EXPECT_EQ(kinds[EMF_PUSH], 2);
    EXPECT_EQ(names.size(), (size_t)PAGE_DIR_SIZE);  // no name twice

    auto at = [&](const char* name) {
        for (unsigned i = 0; i < PAGE_DIR_SIZE; i++)
            if (strcmp(d[i].name, name) == 0)
                return (int)i;
        return -1;
    };
    EXPECT_EQ(at("addcomm.htm"), 0);
    EXPECT_EQ(at("virus.htm"), 52);
    EXPECT_EQ(at("menu_com.js"), 53);
    EXPECT_EQ(at("snail.gif"), 155);
    EXPECT_EQ(at("hostlist.ssi"), 156);
    EXPECT_EQ(at("conninfo.ssi"), 211);
    EXPECT_EQ(at("tcptmo"), 212);
    EXPECT_EQ(at("lo_checked"), 259);
    EXPECT_EQ(at("killcn.cgi"), 260);
    EXPECT_EQ(at("myserv.cgi"), 284);
    EXPECT_EQ(at("blkopen.htm"), 286);
    EXPECT_EQ(d[at("tcptmo")].number, 213u);
    EXPECT_EQ(d[at("cklogtcp")].number, 230u);
    EXPECT_EQ(d[at("lo_checked")].number, 260u);
    EXPECT_EQ(d[at("blockpage.cgi")].flags, (unsigned)EMF_FORM);
    EXPECT_EQ(d[at("sendbug.cgi")].flags, (unsigned)EMF_FORMPAGE);
    EXPECT_EQ(d[at("myserv.cgi")].flags, (unsigned)EMF_FORMPAGE);
    EXPECT_EQ(d[at("blankpage.htm")].flags, (unsigned)EMF_PLAIN);
    EXPECT_EQ(d[at("index.htm")].flags, (unsigned)EMF_PAGE);
}

TEST(WebuiDirectory, RegistersWithEveryAsset)
{
    OutputCapture capture;
    EXPECT_EQ(webui_register(), 0) << OutputCapture::console();
    unsigned n = 0;
    const EmFile* last = nullptr;
    std::map<std::string, const EmFile*> entries;
    for (const EmFile* e = em_directory(); e; e = e->next, n++) {
        last = e;
        entries[e->name] = e;
    }
    // The fixed directory, then the pages added beyond it.
    EXPECT_EQ(n, PAGE_DIR_SIZE + 3);
    // The result pages of lanman.cgi and myserv.cgi, with their text.
    for (const char* page : {"lanmap.htm", "srcserver.htm"}) {
        ASSERT_TRUE(entries.count(page)) << page;
        EXPECT_EQ(entries[page]->flags, (unsigned)EMF_PAGE) << page;
        EXPECT_GT(entries[page]->length, 0u) << page;
    }
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->name, "metrics");
    em_set_directory(nullptr);
    wi_set_varprint(nullptr);
    wi_set_exec(nullptr);
}

// The quoted texts that follow each occurrence of key (the key ends just
// before the opening quote).
std::vector<std::string> quoted_after(const std::string& text, const std::string& key)
{
    std::vector<std::string> out;
    for (size_t p = text.find(key); p != std::string::npos; p = text.find(key, p + 1)) {
        size_t q = p + key.size();
        if (q >= text.size() || (text[q] != '"' && text[q] != '\''))
            continue;
        size_t e = text.find(text[q], q + 1);
        if (e != std::string::npos)
            out.push_back(text.substr(q + 1, e - q - 1));
    }
    return out;
}

// Quoted file names inside scripts, such as 'netmap.htm' or "tri4.gif".
std::vector<std::string> script_names(const std::string& text)
{
    static const char* const exts[] = {".htm", ".cgi", ".gif", ".jpg", ".js", ".css"};
    std::vector<std::string> out;
    for (size_t q = 0; q < text.size(); q++) {
        if (text[q] != '\'' && text[q] != '"')
            continue;
        size_t e = q + 1;
        while (e < text.size() && (isalnum((unsigned char)text[e]) || text[e] == '_' || text[e] == '-' || text[e] == '.'))
            e++;
        std::string name = text.substr(q + 1, e - q - 1);
        if (e < text.size() && (text[e] == text[q] || text[e] == '?'))
            for (const char* ext : exts)
                if (name.size() > strlen(ext) && name.ends_with(ext) && name.find('.') == name.size() - strlen(ext))
                    out.push_back(name);
    }
    return out;
}

std::string before_args(const std::string& name) { return name.substr(0, name.find_first_of("?# ")); }

// What the pages name must exist: every include, every exec command, every
// local link, script, style sheet and picture.
TEST(WebuiDirectory, PagesNameOnlyWhatExists)
{
    const PageDef* d = page_defs();
    std::set<std::string> names;
    for (unsigned i = 0; i < PAGE_DIR_SIZE; i++)
        names.insert(d[i].name);
    const std::set<std::string> commands = {"version", "host", "update", "mode", "ipstat", "formtok", "prefck", "ipv6cut"};
    int pages = 0, includes = 0, refs = 0;
    for (unsigned i = 0; i < PAGE_DIR_SIZE; i++) {
        std::string name = d[i].name;
        if (d[i].flags != EMF_PAGE && d[i].flags != EMF_PLAIN)
            continue;
        if (!(name.ends_with(".htm") || name.ends_with(".js") || name.ends_with(".css")))
            continue;
        pages++;
        std::string text = text_of(d[i].name);
        for (const std::string& inc : quoted_after(text, "<!--#include file=")) {
            EXPECT_TRUE(names.count(before_args(inc))) << name << " includes " << inc;
            includes++;
        }
        for (const std::string& cmd : quoted_after(text, "<!--#exec cmd_argument="))
            EXPECT_TRUE(commands.count(cmd.substr(0, cmd.find(' ')))) << name << " runs " << cmd;
        for (const char* attr : {"href=", "src=", "action="}) {
            for (const std::string& target : quoted_after(text, attr)) {
                if (target.empty() || target[0] == '#' || target.starts_with("javascript:") ||
                    target.starts_with("http") || target.starts_with("<!--#") || target.starts_with("data:"))
                    continue;
                EXPECT_TRUE(names.count(before_args(target))) << name << " refers to " << target;
                refs++;
            }
        }
        for (const std::string& n : script_names(text))
            EXPECT_TRUE(names.count(n)) << name << " names " << n;
        EXPECT_EQ(text.find("<!--#echo"), std::string::npos) << name;
    }
    EXPECT_EQ(pages, 59);
    EXPECT_GT(includes, 120);
    EXPECT_GT(refs, 100);
}

// Every page of frame space hands itself to the menu, guarded so that it
// also works outside the frameset.
TEST(WebuiDirectory, ContentPagesCallGo)
{
    const std::string go =
        "onLoad=\"javascript:{ if(parent.frames[0]&&parent.frames['navig'].Go) parent.frames['navig'].Go()}\"";
    // Not in frame space: the frameset, its fixed frames, fragments, windows of
    // their own, and the pages a blocked browser sees (perhaps inside another
    // site's frame).
    const std::set<std::string> others = {"index.htm", "menus.htm", "logo.htm", "logo2.htm", "unbkform.htm",
                                          "blocklog.htm", "pixsel.htm", "blankpage.htm", "iframebk.htm",
                                          "unblocked.htm", "zuvedera.htm"};
    const PageDef* d = page_defs();
    for (unsigned i = 0; i < PAGE_DIR_SIZE; i++) {
        std::string name = d[i].name;
        if ((d[i].flags != EMF_PAGE && d[i].flags != EMF_PLAIN) || !name.ends_with(".htm") || others.count(name))
            continue;
        EXPECT_NE(text_of(d[i].name).find(go), std::string::npos) << name;
    }
    EXPECT_NE(text_of("zuvedera.htm").find("parent.frames['navig'].Go()"), std::string::npos);
}

TEST(WebuiDirectory, FramesetAndMenus)
{
    std::string index = text_of("index.htm");
    EXPECT_NE(index.find("<title>Orvagent - Main</title>"), std::string::npos);
    for (const char* frame : {"name=\"vmlogo\" src=\"logo.htm\"", "name=\"navig\" src=\"menus.htm\"",
                              "name=\"logo2\" src=\"logo2.htm\"", "name=\"topbar\" src=\"netbar.htm\"",
                              "name=\"space\" src=\"netmap.htm\"", "cols=\"106,*\"", "rows=\"56,*\"", "rows=\"47,*\"",
                              "cols=\"114,*\""})
        EXPECT_NE(index.find(frame), std::string::npos) << frame;
    std::string menus = text_of("menus.htm");
    size_t go = menus.find("function Go()"), var = menus.find("velmora_menu_var.js"), com = menus.find("menu_com.js");
    EXPECT_TRUE(go < var && var < com) << menus;
    std::string vars = text_of("velmora_menu_var.js");
    for (const char* item : {"Menu1 = new Array(\"Network\", \"javascript:menulink('netmap.htm', 'netbar.htm')\"",
                             "Menu1_5 = new Array(\"TCP Connections\", \"javascript:menulink('connlist.htm?prot=tcp', 'netbar.htm')\"",
                             "Menu4_6 = new Array(\"My Server\", \"javascript:menulink('zuvedera.htm', 'prefbar.htm')\"",
                             "Menu6_5_1 = new Array(\"Suspend\", \"javascript:menulink('content.htm?op=suspend', 'blockbar.htm')\", \"\", 0, 24, 85)",
                             "Menu6_4_1 = new Array(\"Add\", \"javascript:menulink('bport.htm', 'blockbar.htm')\", \"\", 0, 24, 65)",
                             "<!--#include file=\"hostmenu.ssi\" -->", "var DissapearDelay = 1000;", "'tri4.gif'"})
        EXPECT_NE(vars.find(item), std::string::npos) << item;
    // The bars show the version banner.
    for (const char* bar : {"netbar.htm", "emailbar.htm", "helpbar.htm", "prefbar.htm", "commbar.htm", "blockbar.htm"})
        EXPECT_NE(text_of(bar).find("<!--#exec cmd_argument=\"version\" -->"), std::string::npos) << bar;
}

struct VarCase {
    const char* name;
    std::function<void()> set;
    const char* want;
};

TEST(WebuiVariables, Values)
{
    params_reset();
    char saved_name[sizeof computer_name];
    memcpy(saved_name, computer_name, sizeof computer_name);
    const VarCase cases[] = {
        {"tcptmo", [] {}, "30"},
        {"tcptmo", [] { params.tcp_timeout = 48600; }, "45"},
        {"udptmo", [] {}, "30"},
        {"icmptmo", [] {}, "20"},
        {"iptmo", [] {}, "3"},
        {"logsize", [] {}, "64"},
        {"refresh", [] {}, "120"},
        {"mactmo", [] {}, "48"},
        {"numsigs", [] {}, "0"},
        {"tarvikname", [] { computer_name[0] = '\0'; }, "(unnamed)"},
        {"tarvikname", [] { snprintf(computer_name, sizeof computer_name, "a<b>&c"); }, "a&lt;b&gt;&amp;c"},
        {"progname", [] {}, "Orvagent"},
        {"ms_enab", [] {}, "0"},
        {"ms_enab", [] { params.zuvedera = true; }, "1"},
        {"urlbuf", [] { snprintf(urlbuf, sizeof urlbuf, "machost.htm?host=\"x\""); }, "machost.htm?host=&quot;x&quot;"},
        {"cklogtcp", [] {}, "checked"},
        {"cklogmac", [] {}, ""},
        {"cklogmac", [] { params.logging_mask = 0x10; }, "checked"},
        {"cksortip", [] {}, "checked"},
        {"cksortid", [] {}, ""},
        {"cksortid", [] { params.sort_key = 'I'; }, "checked"},
        {"ckhidemac", [] {}, "checked"},
        {"ckdelmac", [] {}, ""},
        {"ckdelmac", [] { params.config_flags |= 0x0800; }, "checked"},
        {"ckhidemac", [] { params.mac_idle_min = 0; }, ""},
        {"ck_router", [] { params.config_flags = 0x0004; }, "checked"},
        {"ck_dns1", [] { params.config_flags = 0x0004; }, ""},
        {"fp_allck", [] {}, "checked"},
        {"fp_allck", [] { conn_protocols = FP_TCP | FP_UDP; }, ""},
        {"fp_udpck", [] { conn_protocols = FP_TCP | FP_UDP; }, "checked"},
        {"fp_tarvik", [] {}, ""},
        {"hidetarvik", [] {}, "checked"},
        {"fp_local", [] { params.hide_mask = 0x01; }, "checked"},
        {"hidelocal", [] { params.hide_mask = 0x01; }, ""},
        {"cc_enab", [] {}, "enable"},
        {"cc_enab", [] { params.config_flags |= 0x0200; }, "disable"},
        {"cc_checked", [] { params.config_flags |= 0x0200; }, "checked"},
        {"ho_checked", [] { params.config_flags = 0x0400; }, "checked"},
        {"lo_checked", [] {}, ""},
        {"lo_checked", [] { localonly = 1; }, "checked"},
    };
    for (const VarCase& c : cases) {
        params_reset();
        conn_protocols = FP_ALL;
        localonly = 0;
        snprintf(computer_name, sizeof computer_name, "box");
        c.set();
        EXPECT_EQ(variable(c.name), c.want) << c.name;
    }
    params_reset();
    conn_protocols = FP_ALL;
    localonly = 0;
    urlbuf[0] = '\0';
    memcpy(computer_name, saved_name, sizeof computer_name);

    WebSession* s = wi_newsess();
    EXPECT_EQ(ssi_variable_print(s, 212), WI_EVALUE);
    EXPECT_EQ(ssi_variable_print(s, 261), WI_EVALUE);
    EXPECT_EQ(page_queued(s), "");
    wi_delsess(s);
    EXPECT_EQ(ssi_variable_name(212), nullptr);
    EXPECT_STREQ(ssi_variable_name(260), "lo_checked");
}

TEST(WebuiExec, Commands)
{
    OutputCapture capture;
    make_version_banner();
    EXPECT_EQ(exec("version"), version_banner);
    EXPECT_NE(std::string(version_banner).find("Marolin Orvameter Beta"), std::string::npos);
    EXPECT_EQ(exec("update"), "No updates.");
    EXPECT_EQ(exec("host name"), "");        // no request arguments
    EXPECT_EQ(exec("mode"), "HOSTONLY");     // the start mode
    EXPECT_EQ(OutputCapture::console().find("trap"), std::string::npos);
    EXPECT_EQ(exec("frobnicate"), "");
    EXPECT_NE(OutputCapture::console().find("warning: trap at file"), std::string::npos);
}

// The result page a handler names is checked like a request.
const char* to_config(WebSession* s)
{
    wi_redirect(s, "config.htm");
    return nullptr;
}
const char* gated(WebSession* s) { return webui_run_form(s, to_config); }
const char* refusing(WebSession* s) { return webui_run_form(s, [](WebSession*) -> const char* { return "No view option"; }); }

std::string basic(const std::string& user, const std::string& password)
{
    static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string in = user + ":" + password, out;
    for (size_t i = 0; i < in.size(); i += 3) {
        unsigned v = (unsigned char)in[i] << 16;
        if (i + 1 < in.size())
            v |= (unsigned char)in[i + 1] << 8;
        if (i + 2 < in.size())
            v |= (unsigned char)in[i + 2];
        out += b64[(v >> 18) & 63];
        out += b64[(v >> 12) & 63];
        out += i + 1 < in.size() ? b64[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? b64[v & 63] : '=';
    }
    return "Authorization: Basic " + out + "\r\n";
}

TEST(WebuiForms, ResultPageIsCheckedLikeARequest)
{
    OutputCapture capture;
    // The refusal goes to a log of the test's own.
    TempDir tmp("webui_test");
    std::string log_name = tmp.file("tarvik.log"), backup = tmp.file("tarvikbk.log");
    alerts_run_pending();
    LogFiles saved = log_files;
    log_files.name = log_name.c_str();
    log_files.backup = backup.c_str();
    users_clear();
    char digest[DIGEST_TEXT_LEN + 1];
    password_digest("pw", 0x0001, digest);
    ASSERT_EQ(user_add("viewer", digest, 0x0001), 0);
    password_digest("pw", 0x0021, digest);
    ASSERT_EQ(user_add("prefs", digest, 0x0021), 0);
    password_digest("pw", 0x2000, digest);
    ASSERT_EQ(user_add("cutter", digest, 0x2000), 0);  // del_hide.cgi asks for killconn
    {
        TestDir dir;
        dir.form("netbar.cgi", gated);
        dir.form("del_hide.cgi", refusing);
        dir.page("config.htm", "<p>settings</p>");
        dir.install();
        webui_register_access();
        const std::string head = "POST /netbar.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n";

        Response ok = request(head + basic("prefs", "pw") + "\r\n");
        EXPECT_EQ(ok.status, "HTTP/1.1 200 OK");
        EXPECT_EQ(ok.body, "<p>settings</p>");

        Response no = request(head + basic("viewer", "pw") + "\r\n");
        EXPECT_EQ(no.status, "HTTP/1.1 401 Authentication required");
        EXPECT_NE(no.head.find("WWW-Authenticate: Basic realm=\"config.htm\""), std::string::npos) << no.head;
        EXPECT_EQ(no.body.find("settings"), std::string::npos);

        Response bad = request(head + basic("viewer", "wrong") + "\r\n");
        EXPECT_NE(bad.head.find("realm=\"netbar.cgi\""), std::string::npos) << bad.head;

        Response err = request("POST /del_hide.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n" +
                               basic("cutter", "pw") + "\r\n");
        EXPECT_NE(err.body.find("Error in form: No view option"), std::string::npos) << err.body;
    }
    users_clear();
    alerts_run_pending();
    log_files = saved;
    std::string text = slurp(log_name);
    EXPECT_NE(text.find("Valid user viewer (password OK) failed to access file config.htm\n"), std::string::npos)
        << text;
}
}  // namespace

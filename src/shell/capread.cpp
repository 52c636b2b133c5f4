// Reading capture files: the start-up of the live agent without adapters,
// tasks of its own or files written, and a reader that drives the clock.
#include "shell/capread.h"

#include "alerts/alerts.h"
#include "alerts/eventlog.h"
#include "config/params.h"
#include "config/users.h"
#include "netdb/hosts.h"
#include "netif/capfile.h"
#include "platform/env.h"
#include "platform/fault.h"
#include "platform/mainloop.h"
#include "platform/offline.h"
#include "platform/openin.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "policy/cdbfile.h"
#include "rorez/rorez.h"
#include "runtime/addrtext.h"
#include "runtime/agentinfo.h"
#include "runtime/clock.h"
#include "runtime/lock.h"
#include "runtime/pkbuf.h"
#include "runtime/task.h"
#include "shell/capreport.h"
#include "shell/cmdline.h"
#include "shell/crash_report.h"
#include "shell/housekeeping.h"
#include "shell/makers.h"
#include "shell/register.h"
#include "webui/pagedir.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
int g_main_key;
Task g_main_task;
bool g_clock_begun;
bool g_temp_dir;

// Start-up lines are not part of what the capture says.
void startup_event(const Alert* a, const char* text)
{
    fprintf(stderr, "%s%s", a ? "ALERT: " : "", text);
    size_t n = strlen(text);
    if (n == 0 || text[n - 1] != '\n')
        fputc('\n', stderr);
}

// Before each record: the clock catches up with its time stamp, and what each
// pass raised is reported at the pass's time.
void before_record(int64_t usec)
{
    if (!g_clock_begun) {
        g_clock_begun = true;
        clock_offline_begin(usec);
        capreport_set_origin(usec);
        // Start-up runs the housekeeping once, at tick 0, as the live agent does.
        tv_housekeeping();
        alerts_run_pending();
    }
    while (clock_offline_step(usec))
        alerts_run_pending();
}

void after_record() { alerts_run_pending(); }

// One line on standard error, and the run ends with exit code 1.
[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char* fmt, ...)
{
    fprintf(stderr, "%s: ", display_name);
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
    if (g_temp_dir)
        plat_temp_install_dir_remove(install_dir);
    exit(1);
}

// "-a ADDR/BITS": the agent's own address and the LAN's prefix length.
bool parse_lan(const std::string& text, CapfileLan* lan)
{
    size_t slash = text.find('/');
    std::string addr = text.substr(0, slash);
    uint32_t a;
    if (ipparse(addr.c_str(), &a) != nullptr || a == 0)
        return false;
    int bits = 24;
    if (slash != std::string::npos) {
        char* end;
        long v = strtol(text.c_str() + slash + 1, &end, 10);
        if (*end || end == text.c_str() + slash + 1 || v < 1 || v > 30)
            return false;
        bits = (int)v;
    }
    lan->addr = a;
    lan->mask = __builtin_bswap32(0xFFFFFFFFu << (32 - bits));
    lan->router = 0;
    return true;
}

void serve_until_quit()
{
    if (plat_loop_init() != 0)
        fail("cannot wait for Ctrl-C");
    users_first_start();
    wi_configure(web_port, "index.htm");
    webui_register();
    webui_register_access();
    if (wi_listen() != 0)
        fail("web server port %u cannot be opened", web_port);
    if (wi_start_task() != 0)
        fail("Can't start Web server thread");
    fprintf(stderr, "%s: the GUI shows the tables at the end of the capture on port %u; Ctrl-C ends\n",
            display_name, web_port);
    PlatMsg m;
    while (plat_msg_get(&m) > 0) {
    }
}
}  // namespace

int capread_main(const CmdLine& given)
{
    // First: from here on nothing is sent and no file of the agent's is written.
    plat_offline_begin();
    // The files are named from where the command was given, not from the
    // install directory.
    CmdLine cl = given;
    for (std::string& f : cl.read_files) {
        char abs[4096];
        int e = plat_abs_path(f.c_str(), abs, sizeof abs);
        if (e != 0)
            fail("%s: %s", f.c_str(), strerror(-e));
        f = abs;
    }
    fault_thread_enter("WinMain");
    const char* dir = plat_env("TARVIK_DIR");
    int rc;
    if (dir && dir[0]) {
        rc = plat_install_dir(install_dir, sizeof install_dir);
    } else {
        rc = plat_temp_install_dir(install_dir, sizeof install_dir);
        g_temp_dir = rc == 0;
    }
    if (rc != 0)
        fail("install directory %s: %s", dir && dir[0] ? dir : "(temporary)", strerror(-rc));
    if (crash_install() != 0)
        fprintf(stderr, "%s: no crash report will be made\n", display_name);
    web_port = cl.port;
    make_version_banner();
    snprintf(computer_name, sizeof computer_name, "(capture file)");
    snprintf(command_line, sizeof command_line, "%s", cl.text.c_str());

    locks_create();
    if (alerts_start_inline() != 0)
        fail("Alert object init error");
    alerts_set_report(startup_event);
    if (pk_init() != 0)
        fail("Can't init packet buffers");
    agent_register();
    // Missing, the defaults hold: the live agent would write them, this run writes nothing.
    if (FILE* pf = plat_fopen_own(PARAMS_FILE, "r")) {
        fclose(pf);
        if (params_read(PARAMS_FILE) != 0)
            fail("%s", params_error());
    } else if (errno != ENOENT) {
        fail("%s cannot be opened: %s", PARAMS_FILE, strerror(errno));
    }
    // The run writes no file: the report on standard output is its event log.
    event_log_on.store(false);
    // As live: only connections whose first end is this computer (-a) are cut.
    params.config_flags |= CF_CUT_OWN_ONLY;
    community_load();
    placeholder_create();
    load_makers();
    clock_set_second_hook(tv_housekeeping);

    Task* mt = &g_main_task;
    mt->key = &g_main_key;
    snprintf(mt->name, sizeof mt->name, "WinMain()");
    mt->tid.store(plat_thread_id());
    newtask(mt);
    mt->state.store(TS_RUNNING);

    CapfileLan lan;
    char err[CAPFILE_ERRLEN] = "";
    if (!cl.lan.empty()) {
        if (!parse_lan(cl.lan, &lan))
            fail("-a %s: give the agent's own address and the prefix length, e.g. 192.168.1.10/24",
                 cl.lan.c_str());
    } else {
        rc = capfile_guess_lan(cl.read_files[0].c_str(), &lan, err);
        if (rc == RC_NOOPEN || rc == RC_BADVALUE)
            fail("%s", err);
        if (rc != 0)
            fail("%s: no frame names an IPv4 address; give the LAN with -a ADDR/BITS", cl.read_files[0].c_str());
    }
    capfile_iface_open(&lan, cl.read_files[0].c_str());
    alerts_run_pending();  // start-up lines, to standard error

    capreport_begin(cl.json);
    alerts_set_report(capreport_event);
    for (const std::string& f : cl.read_files) {
        rc = capfile_read(f.c_str(), before_record, after_record, err);
        alerts_run_pending();
        if (rc == RC_NOOPEN || rc == RC_BADVALUE)
            fail("%s", err);
        if (rc != 0)
            fprintf(stderr, "%s: %s\n", display_name, err);
    }
    capreport_summary();
    if (cl.port_given) {
        alerts_set_report(startup_event);
        serve_until_quit();
    }
    if (g_temp_dir)
        plat_temp_install_dir_remove(install_dir);
    return 0;
}

#include "shell/startup.h"

#include "alerts/alerts.h"
#include "analysis/arp.h"
#include "config/formtoken.h"
#include "config/params.h"
#include "config/users.h"
#include "netdb/hosts.h"
#include "netif/nets.h"
#include "netif/winp.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/ctlsock.h"
#include "platform/fault.h"
#include "platform/mainloop.h"
#include "platform/msgbox.h"
#include "platform/osver.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "policy/cdbfile.h"
#include "rorez/rorez.h"
#include "runtime/agentinfo.h"
#include "runtime/clock.h"
#include "runtime/pkbuf.h"
#include "runtime/result.h"
#include "runtime/runtime_init.h"
#include "runtime/task.h"
#include "runtime/timeutil.h"
#include "runtime/trace.h"
#include "shell/cmdline.h"
#include "shell/console.h"
#include "shell/crash_report.h"
#include "shell/housekeeping.h"
#include "shell/register.h"
#include "shell/supervise.h"
#include "shell/tray.h"
#include "webui/pagedir.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
int g_main_key;
Task g_main_task;

bool g_log_up;  // the alert task runs, so a line logged now reaches the log
bool g_community_up;  // the block lists are loaded, and the GUI may change them
char g_why[256];  // why agent_start failed

// One line: the label (the labels of old end in a line feed, which is cut)
// and, when there is one, the system's text for err.
void startup_box(const char* label, int err)
{
    char caption[64], text[512];
    snprintf(caption, sizeof caption, "%s Startup Problem", display_name);
    int n = (int)strcspn(label, "\n");
    if (err > 0 && err < 4096)
        snprintf(text, sizeof text, "%.*s, GetLastError: %s", n, label, strerror(err));
    else if (err != 0)
        snprintf(text, sizeof text, "%.*s, GetLastError: %d", n, label, err);
    else
        snprintf(text, sizeof text, "%.*s", n, label);
    plat_msgbox(caption, text);
    if (g_log_up) {
        tv_log(0, "%s: %s\n", caption, text);
        alerts_flush();
    }
}

// Start-up cannot finish: the agent never runs on half started. The block
// lists are written only when they were loaded: before that the file on disk
// is the only copy.
[[noreturn]] void startup_fail(const char* label, int err)
{
    startup_box(label, err);
    if (g_community_up)
        community_flush();
    remove_tray_icon();
    plat_exit(EXIT_STARTUP_FAILED);
}

void open_console()
{
    char title[64];
    snprintf(title, sizeof title, "%s Console", display_name);
    plat_console_open(title);
    console_set_prompt(display_name);
    console_prompt();
}

bool is_console_key(long c)
{
    // Copy, paste and cut keys belong to the window, not to the command line.
    return c != 3 && c != 0x16 && c != 0x18;
}

// An exit that could not write the block lists says so, on standard error
// and in the log, and does not end as a clean exit.
int unsaved_exit(int code)
{
    char text[COMMUNITY_FILE_MAX + 96];
    snprintf(text, sizeof text, "block lists not saved: unable to write %s; the changes since the last save are lost",
             community_local()->file);
    plat_msgbox(display_name, text);
    tv_log(0, "%s\n", text);
    alerts_flush();
    return code != 0 ? code : 1;
}

void message_loop()
{
    PlatMsg m;
    for (;;) {
        g_main_task.state.store(TS_GETMSG);
        int rc = plat_msg_get(&m);
        if (rc <= 0)
            break;
        g_main_task.state.store(TS_RUNNING);
        switch (m.kind) {
        case PM_KEY:
        case PM_PASTE:
            if (m.kind == PM_PASTE || is_console_key(m.a)) {
                fault_set_label("tv_putkey");
                tv_putkey((int)m.a);
                fault_set_label("WinMain");
            }
            break;
        case PM_POWER: handle_power_event(m.a, m.b); break;
        case PM_MENU: handle_tray_menu(m.a); break;
        case PM_CLICK: handle_tray_click(); break;
        case PM_ANSWER: handle_answer(m.a, m.b); break;
        default: break;
        }
    }
}
}  // namespace

void startup_check(bool ok, const char* label, int err)
{
    if (ok)
        return;
    startup_fail(label, err);
}

void agent_exit(int code, bool restart)
{
    static std::atomic<bool> exiting{false};
    if (exiting.exchange(true)) {
        // Another thread is already on its way out; it ends the process.
        for (;;)
            plat_sleep_ms(1000);
    }
    if (community_save_at_exit() != 0)
        code = unsaved_exit(code);
    remove_tray_icon();
    if (restart)
        plat_restart_self();
    plat_exit(code);
}

int agent_start()
{
    make_version_banner();
    g_why[0] = '\0';
    int rc = alerts_start();
    if (rc != 0) {
        trace_printf("Alert object init error %d\n", rc);
        snprintf(g_why, sizeof g_why, "Alert object init error %d", rc);
        return rc;
    }
    g_log_up = true;
    tv_log(0, "********* Tarvik (%s) startup *********\n", computer_name);
    rc = pk_init();
    if (rc != 0) {
        tv_log(0, "Can't init packet buffers\n");
        snprintf(g_why, sizeof g_why, "Can't init packet buffers");
        return rc;
    }
    agent_register();
    rc = params_read(PARAMS_FILE);
    if (rc != 0) {
        tv_log(0, "Can't read configuration file.\n");
        snprintf(g_why, sizeof g_why, "%s", params_error());
        return rc;
    }
    users_first_start();
    community_load();
    g_community_up = true;
    placeholder_create();  // a failure is a trap already; a host kept off a contested address then has none
    clock_set_second_hook(tv_housekeeping);
    clock_init();

    wi_configure(web_port, "index.htm");
    webui_register();
    webui_register_access();
    if (form_token_init() != 0) {
        snprintf(g_why, sizeof g_why, "no random bytes for the GUI's form token");
        return RC_FAILED;
    }
    rc = wi_listen();
    if (rc != 0) {
        trace_printf("Error %d starting web server\n", rc);
        int e = wi_listen_error();
        snprintf(g_why, sizeof g_why, "web server port %d cannot be opened: %s", web_port,
                 e ? strerror(e) : "no socket");
        return rc;
    }
    if (wi_start_task() != 0) {
        trace_printf("Can't start Web server thread\n");
        snprintf(g_why, sizeof g_why, "Can't start Web server thread");
        return RC_NOOPEN;
    }
    return 0;
}

int tv_main(int argc, char** argv)
{
    plat_keep_args(argc, argv);
    fault_thread_enter("WinMain");

    int rc = plat_install_dir(install_dir, sizeof install_dir);
    if (rc != 0) {
        std::string label = std::string("install directory ") + plat_install_dir_name();
        startup_fail(label.c_str(), -rc);
    }
    // From here on a fault in any thread ends in the crash report.
    if (crash_install() != 0)
        trap();

    CmdLine cl;
    std::string bad;
    int crc = parse_cmdline(argc, argv, &cl, &bad);
    snprintf(command_line, sizeof command_line, "%s", cl.text.c_str());
    start_time = wall_seconds();

    if (plat_os_version(&os_version) != 0)
        startup_fail("uname", errno);

    if (crc == CMD_BAD_PORT) {
        plat_msgbox("Command line error", "Web server port must be between 1 and 64K");
        return EXIT_STARTUP_FAILED;
    }
    if (crc == CMD_BAD_OPTION) {
        std::string text = "Unknown option \"" + bad + "\"; the options are -p PORT, -e and -u";
        plat_msgbox("Command line error", text.c_str());
        return EXIT_STARTUP_FAILED;
    }
    web_port = cl.port;

    rc = plat_loop_init();
    startup_check(rc == 0, "messageWindow", -rc);

    if (cl.console)
        open_console();
    add_tray_icon();

    int lock_err = 0;
    rc = runtime_init(&lock_err);
    if (rc == RUNTIME_ALREADY_RUNNING) {
        plat_msgbox(display_name, "Application is already running in this Computer");
        agent_exit(-1, false);
    }
    if (rc != 0) {
        std::string label = std::string("tv_main failed: lock file ") + INSTANCE_LOCK_FILE;
        startup_fail(label.c_str(), lock_err);
    }
    // Only the agent holding the install directory may take its control socket.
    rc = ctl_open("ui.sock");
    startup_check(rc == 0, "ui.sock", -rc);

    if (plat_computer_name(computer_name, sizeof computer_name) != 0) {
        trap();
        snprintf(computer_name, sizeof computer_name, "(unnamed)");
    }

    if (agent_start() != 0)
        startup_fail(g_why, 0);
    params.config_flags |= CF_CUT_OWN_ONLY;
    tv_log(0, "********* WinMain: startup; cmdline=\"%s\"**********\n", command_line);

    Task* mt = &g_main_task;
    mt->key = &g_main_key;
    snprintf(mt->name, sizeof mt->name, "WinMain()");
    mt->tid.store(plat_thread_id());
    newtask(mt);
    mt->state.store(TS_GETMSG);

    if (nets_attach() != 0) {
        tv_log(0, "Can't attach to Windows network drivers.\n");
        startup_check(false, "Can't attach to Windows network drivers.\n", 0);
    }
    nets_wait_open(2000);
    for (int i = 0; i < nets_count.load(); i++) {
        tv_winp(i);
        if (nets[i].router.load() != 0)
            arp_request_router(i);
    }
    tv_housekeeping();
    run_resume();

    message_loop();
    // "Exit Program" keeps the block lists too: an edit not yet saved would
    // be lost with the process.
    plat_exit(community_flush() == 0 ? 0 : unsaved_exit(0));
}

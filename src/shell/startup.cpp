#include "shell/startup.h"

#include "alerts/alerts.h"
#include "alerts/attention.h"
#include "analysis/arp.h"
#include "analysis/tcpcut.h"
#include "config/formtoken.h"
#include "config/params.h"
#include "config/users.h"
#include "netdb/hosts.h"
#include "netif/nets.h"
#include "netif/winp.h"
#include "peers/announce.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/ctlsock.h"
#include "platform/filemode.h"
#include "platform/fault.h"
#include "platform/mainloop.h"
#include "platform/msgbox.h"
#include "platform/osver.h"
#include "platform/paths.h"
#include "platform/privs.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "platform/xwindow.h"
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
#include "shell/capread.h"
#include "shell/cmdline.h"
#include "shell/console.h"
#include "shell/crash_report.h"
#include "shell/housekeeping.h"
#include "shell/lanquestion.h"
#include "shell/makers.h"
#include "shell/register.h"
#include "shell/supervise.h"
#include "shell/tray.h"
#include "shell/upgrade.h"
#include "webui/pagedir.h"

#include <algorithm>
#include <arpa/inet.h>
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

// Once started: where the GUI is and who logs in, apart from the trace lines,
// so a first start's password does not scroll by among them.
void ready_block()
{
    std::string block = std::string("\n") + display_name + " is running. The web GUI:";
    char port[8] = "";
    if (web_port != 80)
        snprintf(port, sizeof port, ":%u", web_port);
    auto add = [&](uint32_t ip) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&ip);
        char addr[64];
        snprintf(addr, sizeof addr, " http://%u.%u.%u.%u%s/", b[0], b[1], b[2], b[3], port);
        block += addr;
    };
    add(htonl(INADDR_LOOPBACK));
    for (int i = 0; i < nets_count.load() && i < MAXNETS; i++) {
        if (uint32_t ip = nets[i].ipaddr.load())
            add(ip);
    }
    block += "\n";
    const char* pw = users_first_password();
    if (pw[0]) {
        block += std::string("  user: admin   password: ") + pw + "   (first start: shown only this once)\n";
        users_forget_first_password();
    } else {
        block += "  log in as one of the users of orva.cfg\n";
    }
    fputs(block.c_str(), stdout);
    fflush(stdout);
    std::fill(block.begin(), block.end(), '\0');
}

// Without root the agent needs its capabilities: one missing would only show
// later, as adapters that see nothing or a web server that cannot listen.
void check_privileges()
{
    if (!plat_has_cap(CAP_NUM_NET_RAW))
        startup_fail("capability CAP_NET_RAW missing: capturing and sending frames need it (run as root, or "
                     "grant it)",
                     0);
    int lowest = plat_unprivileged_port_start();
    if ((int)web_port < lowest && !plat_has_cap(CAP_NUM_NET_BIND_SERVICE)) {
        char text[160];
        snprintf(text, sizeof text,
                 "capability CAP_NET_BIND_SERVICE missing: web port %u is below %d (run as root, or grant it)",
                 web_port, lowest);
        startup_fail(text, 0);
    }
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

void message_window_note(const char* text) { trace_printf("%s\n", text); }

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
        case PM_ANSWER:
            // Closes it for every client and records it; then the question's owner acts.
            handle_answer(m.a, m.b);
            lan_question_answer(m.a, m.b);
            break;
        case PM_USER: lan_message(m.a, m.b); break;
        default: break;
        }
    }
}
}  // namespace

void open_console()
{
    if (plat_console_is_open())
        return;  // once: a later request while it is open does nothing
    char title[64];
    snprintf(title, sizeof title, "%s Console", display_name);
    plat_console_open(title);
    console_set_prompt(display_name);
    console_prompt();
}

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
    if (g_log_up) {
        peer_shutdown();
        alerts_flush();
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
    load_makers();
    clock_set_second_hook(tv_housekeeping);
    clock_set_tick_hook(tray_flash_step);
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
    {
        // Reading capture files: no install directory of the live agent's is
        // touched, so this comes first.
        CmdLine cl;
        std::string bad;
        int crc = parse_cmdline(argc, argv, &cl, &bad);
        if (crc == CMD_OK && cl.help) {
            fputs(CMDLINE_HELP, stdout);
            return 0;
        }
        if (crc == CMD_OK && cl.version) {
            make_version_banner();
            printf("%s %s\n", display_name, version_banner);
            return 0;
        }
        if (crc == CMD_OK && !cl.read_files.empty())
            return capread_main(cl);
    }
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
        return EXIT_USAGE;
    }
    if (crc == CMD_BAD_OPTION) {
        std::string text = "Unknown option \"" + bad + "\"; the options are -p PORT, -e, -u and -r FILE (--help)";
        plat_msgbox("Command line error", text.c_str());
        return EXIT_USAGE;
    }
    if (crc == CMD_NO_VALUE || cl.json || !cl.lan.empty()) {
        std::string text = crc == CMD_NO_VALUE ? bad + " needs a value" : "--json and -a go with -r FILE";
        plat_msgbox("Command line error", text.c_str());
        return EXIT_USAGE;
    }
    web_port = cl.port;
    check_privileges();
    upgrade_request(cl.upgrade);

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
    // Shared with the files' group (TARVIK_GROUP), so its members' desktop
    // companion may connect; private to the owner otherwise.
    gid_t group = plat_files_group();
    rc = ctl_open("ui.sock", group == (gid_t)-1 ? -1 : (long)group);
    startup_check(rc == 0, "ui.sock", -rc);

    if (plat_computer_name(computer_name, sizeof computer_name) != 0) {
        trap();
        snprintf(computer_name, sizeof computer_name, "(unnamed)");
    }

    if (agent_start() != 0)
        startup_fail(g_why, 0);
    params.config_flags |= CF_CUT_OWN_ONLY;
    tv_log(0, "********* WinMain: startup; cmdline=\"%s\"**********\n", command_line);
    tv_log(0, "%s\n", IPV6_UNCUT_NOTE);
    // The window an installer looks for; without it the agent only goes unseen.
    if (plat_message_window_start("Tarvik messages", display_name, "TarvikClass", message_window_note) != 0)
        trace_printf("The X11 window \"Tarvik messages\" cannot be started\n");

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
    peers_init();
    nets_wait_open(2000);
    for (int i = 0; i < nets_count.load(); i++) {
        tv_winp(i);
        if (nets[i].router.load() != 0)
            arp_request_router(i);
    }
    tv_housekeeping();
    run_resume();
    ready_block();

    message_loop();
    // The other agents learn at once that this one is gone.
    peer_shutdown();
    alerts_flush();
    // "Exit Program" keeps the block lists too: an edit not yet saved would
    // be lost with the process.
    plat_exit(community_flush() == 0 ? 0 : unsaved_exit(0));
}

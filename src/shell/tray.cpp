#include "shell/tray.h"

#include "alerts/attention.h"
#include "alerts/popup.h"
#include "platform/ask.h"
#include "platform/ctlsock.h"
#include "platform/mainloop.h"
#include "platform/shellopen.h"
#include "platform/tray.h"
#include "runtime/agentinfo.h"
#include "runtime/clock.h"
#include "shell/startup.h"
#include "shell/suspend.h"

#include <cstdint>
#include <cstdio>

void add_tray_icon() { tray_set_icon(TRAY_ADD); }

void remove_tray_icon() { plat_tray_remove(); }

void gui_url(char* out, unsigned size, int port)
{
    if (port == 80)
        snprintf(out, size, "http://127.0.0.1");
    else
        snprintf(out, size, "http://127.0.0.1:%u", (unsigned)port);
}

void open_gui()
{
    char url[40];
    gui_url(url, sizeof url, web_port);
    plat_shell_open(url);
}

void handle_tray_menu(long command)
{
    switch (command) {
    case TRAY_CMD_BROWSE:
        open_gui();
        break;
    case TRAY_CMD_CONSOLE:
        open_console();
        break;
    case TRAY_CMD_SUSPEND:
        if (monitor_suspended()) {
            monitor_suspend(0);
        } else {
            uint32_t until = ticks.load() + SUSPEND_TICKS;
            monitor_suspend(until ? until : 1);  // 0 would mean not suspended
        }
        break;
    case TRAY_CMD_EXIT:
        plat_msg_post(PM_QUIT, 0, 0);
        break;
    default:
        // "Select Network" does nothing, "Report a Problem" is shown disabled:
        // a client that sends it anyway is not obeyed, nor any other number.
        break;
    }
}

void handle_tray_click() { open_gui(); }

void handle_answer(long id, long button)
{
    ctl_release((int)id);  // a box, question or pop-up answered is closed for every client
    if (popup_answer(id, button))
        return;
    plat_answer(id, button);  // a question's, or a box's (nothing to do)
}

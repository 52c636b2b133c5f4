#include "platform/tray.h"

#include "platform/ctlsock.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {
std::mutex g_mu;
int g_icon;
char g_tip[TRAY_TIP_MAX + 1];
}  // namespace

void plat_tray_set(int icon, const char* tip)
{
    std::string ev;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        g_icon = icon;
        snprintf(g_tip, sizeof g_tip, "%s", tip);
        ev = "tray " + std::to_string(icon) + " ";
        ctl_quote(ev, g_tip);
        // Under the lock, so the greeting and the events keep one order.
        ctl_set_greeting(ev);
        ctl_event(ev);
    }
}

void plat_tray_remove()
{
    std::lock_guard<std::mutex> lk(g_mu);
    g_icon = 0;
    g_tip[0] = '\0';
    ctl_set_greeting("");
}

int plat_tray_icon()
{
    std::lock_guard<std::mutex> lk(g_mu);
    return g_icon;
}

void plat_tray_tip(char out[TRAY_TIP_MAX + 1])
{
    std::lock_guard<std::mutex> lk(g_mu);
    snprintf(out, TRAY_TIP_MAX + 1, "%s", g_tip);
}

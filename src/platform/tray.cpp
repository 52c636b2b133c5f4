#include "platform/tray.h"

#include "platform/ctlsock.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {
std::mutex g_mu;
int g_icon;
char g_tip[TRAY_TIP_MAX + 1];
}  // namespace

void plat_tray_set(int icon, const char* tip)
{
    std::lock_guard<std::mutex> lk(g_mu);
    char cut[TRAY_TIP_MAX + 1];
    snprintf(cut, sizeof cut, "%s", tip);
    // Only changes are told: every alert and log line asks for the alert
    // icon, mostly while it shows already.
    if (g_icon == icon && strcmp(g_tip, cut) == 0)
        return;
    g_icon = icon;
    memcpy(g_tip, cut, sizeof g_tip);
    std::string ev = "tray " + std::to_string(icon) + " ";
    ctl_quote(ev, g_tip);
    // Under the lock, so the greeting and the events keep one order.
    ctl_set_greeting(ev);
    ctl_event(ev);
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

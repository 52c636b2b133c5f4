#include "alerts/attention.h"

#include "platform/tray.h"
#include "runtime/agentinfo.h"
#include "runtime/clock.h"
#include "runtime/panic.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<bool> g_suspended{false};
std::atomic<int> g_count{0};     // icon changes still to do
std::atomic<int> g_severity{0};  // the highest asked for since the flashing began
std::atomic<uint32_t> g_last{0}; // tick of the last change

void raise_to(std::atomic<int>& v, int to)
{
    int cur = v.load();
    while (to > cur && !v.compare_exchange_weak(cur, to)) {
    }
}

void show(int icon)
{
    char tip[TRAY_TIP_MAX + 1];
    plat_tray_tip(tip);
    plat_tray_set(icon, tip);
}
}  // namespace

void tray_set_icon(int kind)
{
    switch (kind) {
    case TRAY_ADD:
        plat_tray_set(TRAY_ICON_NORMAL, display_name);
        break;
    case TRAY_NORMAL:
        if (!g_suspended.load())
            show(TRAY_ICON_NORMAL);
        break;
    case TRAY_ALERT:
        if (!g_suspended.load())
            show(g_severity.load() >= 1 ? TRAY_ICON_ALERT : TRAY_ICON_ALERT_LOW);
        break;
    default:
        panic("tv_setTrayIcon");
    }
}

void tray_suspended_look(bool suspended)
{
    g_suspended.store(suspended);
    char tip[TRAY_TIP_MAX + 1];
    if (suspended) {
        snprintf(tip, sizeof tip, "%s (Suspended)", display_name);
        plat_tray_set(TRAY_ICON_SUSPENDED, tip);
    } else {
        plat_tray_set(TRAY_ICON_NORMAL, display_name);
    }
}

void tray_attention(int flashes, int severity)
{
    raise_to(g_severity, severity);
    if (severity != 2)
        tray_set_icon(TRAY_ALERT);
    raise_to(g_count, flashes);
    g_last.store(ticks.load());
}

void tray_flash_step()
{
    if (g_count.load() == 0)
        return;
    uint32_t now = ticks.load();
    if (!(g_last.load() + 9 < now))
        return;
    // Only the clock task steps, so the count can only have grown meanwhile.
    int left = g_count.fetch_sub(1) - 1;
    tray_set_icon(left % 2 ? TRAY_ALERT : TRAY_NORMAL);
    g_last.store(now);
    if (left == 0)
        g_severity.store(0);
}

int tray_attention_count() { return g_count.load(); }
int tray_attention_severity() { return g_severity.load(); }

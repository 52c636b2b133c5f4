// The tray icon's look: normal, alert (flashing after an alert, a log line or
// a cut) and suspended. Attention is raised from the alert task and the
// capture threads; the flash step runs on the clock task.
#pragma once
#include <cstdint>

constexpr int TRAY_ICON_NORMAL = 105;
constexpr int TRAY_ICON_SUSPENDED = 121;
constexpr int TRAY_ICON_ALERT = 112;
constexpr int TRAY_ICON_ALERT_LOW = 113;  // an alert below severity 1

enum TrayIconKind {
    TRAY_ADD = 1,     // the icon appears: normal, the display name as tooltip
    TRAY_NORMAL = 2,  // unless suspended
    TRAY_ALERT = 3,   // unless suspended: 112, or 113 below severity 1
};
void tray_set_icon(int kind);  // any other kind is a panic

// Suspended: icon 121 and the display name with " (Suspended)"; else the
// normal icon and the display name.
void tray_suspended_look(bool suspended);

void tray_attention(int flashes, int severity);

// The clock task's step on every tick: one icon change at least 10 ticks
// after the last while flashes are owed, alternating alert and normal and
// ending on the normal icon.
void tray_flash_step();

// The flashes still owed and the severity of this flashing, for the tests.
int tray_attention_count();
int tray_attention_severity();

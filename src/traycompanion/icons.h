// The tray icons, drawn: 105 normal, 121 suspended, 112 alert, 113 the lower
// alert, and the look of "no agent".
#pragma once
#include <QIcon>

constexpr int ICON_NO_AGENT = 0;

QIcon tray_icon(int number);

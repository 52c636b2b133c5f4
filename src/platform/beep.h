// The system warning beep: a "beep" event for the desktop.
#pragma once

void plat_beep();

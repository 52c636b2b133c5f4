// The tray's flashing after an alert, a log line or a cut. Not built yet: it
// does nothing until the tray exists.
#pragma once

void tray_attention(int flashes, int severity);

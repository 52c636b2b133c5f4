// Alert pop-ups: placed in a cascade, their text reflowed to 49 columns.
#pragma once
#include <cstddef>

#include "alerts/alerts.h"

// Shows the pop-up for alert a (null for a pop-up of no catalogue entry).
void alert_popup(const Alert* a, const char* text);

// Reflows text into out (of size len: the text's length + 32 is enough):
// line ends become CR LF, and a line that would reach 50 characters is broken
// after its last blank. A line without a blank ends the reflow; the rest is
// copied as it is. The result stops 4 bytes before the end of out.
void popup_reflow(const char* text, char* out, size_t len);

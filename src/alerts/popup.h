// Alert pop-ups: placed in a cascade, their text reflowed to 49 columns.
#pragma once
#include <cstddef>
#include <cstdint>

#include "alerts/alerts.h"

constexpr int POPUP_LIMIT = 8;  // the attempt that reaches it shows a box instead
constexpr int POPUP_OK = 1, POPUP_CANCEL = 2;
constexpr int POPUP_MORE_INFO = 1004;      // opens the alert's information page
constexpr int POPUP_DISABLE_ALERT = 1005;  // no more pop-ups of this alert, saved in orva.cfg
// A pop-up nobody answers stops counting against the limit after this long,
// so a desktop left alone does not lose the pop-ups for good.
constexpr int64_t POPUP_TIMEOUT_MS = 10 * 60 * 1000;

extern const char POPUP_FULL_TEXT[];

// Shows the pop-up for alert a (null for a pop-up of no catalogue entry), with
// its own copy of the text, whatever its length. Never waits for the answer.
void alert_popup(const Alert* a, const char* text);

// The main loop's answer to a pop-up: true when id is an open pop-up.
bool popup_answer(long id, long button);

// Uncounts the pop-ups opened more than POPUP_TIMEOUT_MS before now_ms
// (plat_mono_ns / 1e6). alert_popup does it before counting a new one.
void popup_expire(int64_t now_ms);

int popup_open_count();

// Reflows text into out (of size len: twice the text's length + 32 always holds it):
// line ends become CR LF, and a line that would reach 50 characters is broken
// after its last blank. A line without a blank ends the reflow; the rest is
// copied as it is. The result stops 4 bytes before the end of out.
void popup_reflow(const char* text, char* out, size_t len);

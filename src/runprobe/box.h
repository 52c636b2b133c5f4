// The check's message boxes, on the terminal: "caption: text" on standard
// error; an answer is one line from the controlling terminal, else from
// standard input.
#pragma once

// A box with only OK: shown, not waited for.
void rp_box(const char* caption, const char* text);

// A box with OK and Cancel: true for "ok", false for "cancel" (any letter
// case, blanks around it allowed) or the end of input; anything else asks again.
bool rp_ask_ok_cancel(const char* caption, const char* text);

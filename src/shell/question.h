// Questions with buttons put to the user on the desktop.
#pragma once

constexpr long ANSWER_OK = 1;      // the button numbers an answer carries
constexpr long ANSWER_CANCEL = 2;

// Puts a question with OK and Cancel to the user without waiting for it:
// the answer reaches the main loop later as a button of that id. Returns the
// id, or -1 when the question cannot be put (the asker's default stands).
// Unanswered, Cancel stands.
int ask_ok_cancel(const char* caption, const char* text);

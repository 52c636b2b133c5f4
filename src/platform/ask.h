// Questions with buttons: an "ask ID "CAPTION" "TEXT" BUTTONS DEFAULT" event,
// answered by the desktop with "answer ID BUTTON". Asking never blocks; the
// asker looks for the answer when it suits it, and a question nobody answers
// keeps its default.
#pragma once

// Button numbers, as the answers carry them.
constexpr int ASK_OK = 1;
constexpr int ASK_CANCEL = 2;
constexpr int ASK_YES = 6;
constexpr int ASK_NO = 7;

constexpr int ASK_MAX = 8;  // questions waiting at once

// buttons names the buttons, like "ok,cancel" or "yes,no". Returns the id, or
// -1 when ASK_MAX questions are waiting already (the caller takes its default).
int plat_ask(const char* caption, const char* text, const char* buttons, int def);

// Waits up to timeout_ms for the answer and forgets the question. Returns the
// button answered, or the default when none came in time.
int plat_ask_wait(int id, int timeout_ms);

// The button answered so far, or -1 (not yet, or no such question); the
// question stays until plat_ask_wait.
int plat_ask_answered(int id);

// The main loop's "answer ID BUTTON": true when id is a waiting question.
bool plat_answer(long id, long button);

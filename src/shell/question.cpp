#include "shell/question.h"

#include "platform/ask.h"

static_assert(ANSWER_OK == ASK_OK && ANSWER_CANCEL == ASK_CANCEL, "one numbering of the buttons");

int ask_ok_cancel(const char* caption, const char* text) { return plat_ask(caption, text, "ok,cancel", ASK_CANCEL); }

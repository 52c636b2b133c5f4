#include "shell/question.h"

int ask_ok_cancel(const char*, const char*) { return -1; }

#include "webui/pending.h"

int pending_include(WebSession*, OpenFile*) { return 0; }

const char* pending_form(WebSession*) { return "This form is not available in this version yet."; }

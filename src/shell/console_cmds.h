// The console's command tables, each ended by an entry with no name.
#pragma once
#include "shell/console.h"

extern const ConsoleCmd console_general_cmds[];
extern const ConsoleCmd console_db_cmds[];

int console_help(void* ctx, const char* args);

// The expert console: line editing, the prompt and the command dispatcher.
#pragma once

using ConsoleCmdFn = int (*)(void* ctx, const char* args);

struct ConsoleCmd {
    const char* name;
    ConsoleCmdFn fn;
    const char* help;
};

void tv_putkey(int c);
int console_dispatch(const char* line);  // runs one command line
void console_set_prompt(const char* display_name);  // when the console opens
void console_prompt();                   // prints the prompt
const char* console_prompt_text();

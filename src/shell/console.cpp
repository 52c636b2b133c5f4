#include "shell/console.h"

#include "platform/console.h"
#include "runtime/result.h"
#include "runtime/trace.h"
#include "shell/console_cmds.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr int LINE_MAX = 64;
char g_line[LINE_MAX];
int g_count;
bool g_overflow;  // the line outgrew its buffer: swallow keys until Enter
char g_prompt[40] = "Tarvik> ";

// Searched in order, the general table first: the first name that begins
// with the typed word wins, so table order decides what abbreviations mean.
const ConsoleCmd* const TABLES[] = {console_general_cmds, console_db_cmds};

const ConsoleCmd* find_cmd(const char* word, size_t len)
{
    for (const ConsoleCmd* table : TABLES) {
        for (const ConsoleCmd* c = table; c->name; c++) {
            if (strncmp(c->name, word, len) == 0)
                return c;
        }
    }
    return nullptr;
}
}  // namespace

const char* console_prompt_text() { return g_prompt; }

void console_set_prompt(const char* name) { snprintf(g_prompt, sizeof g_prompt, "%s> ", name); }

void console_prompt() { console_printf(nullptr, "%s", g_prompt); }

int console_help(void*, const char*)
{
    for (const ConsoleCmd* table : TABLES) {
        for (const ConsoleCmd* c = table; c->name; c++)
            console_printf(nullptr, "%-12s - %s\n", c->name, c->help);
    }
    return 0;
}

int console_dispatch(const char* text)
{
    char line[LINE_MAX + 1];
    snprintf(line, sizeof line, "%s", text);
    size_t n = strlen(line);
    while (n > 0 && (unsigned char)line[n - 1] < '!')
        line[--n] = '\0';
    if (n == 0) {
        trap();
        return RC_NOTFOUND;
    }
    if (line[0] == '\n')
        return 0;
    if (line[0] == '?') {
        console_help(nullptr, "");
        console_prompt();
        return 0;
    }
    size_t wlen = strcspn(line, " ");
    const ConsoleCmd* c = find_cmd(line, wlen);
    if (!c) {
        line[wlen] = '\0';
        console_printf(nullptr, "Command \"%s\" not found\n", line);
        return RC_NOTFOUND;
    }
    const char* args = line + wlen;
    while (*args == ' ')
        args++;
    int rc = c->fn(nullptr, args);
    console_prompt();
    return rc;
}

void tv_putkey(int c)
{
    if (c == 8) {
        if (g_count > 0 && !g_overflow) {
            console_printf(nullptr, "\b");
            g_count--;
        }
        return;
    }
    if (!g_overflow) {
        // 63 characters and the Enter fit; a 64th character spoils the line.
        if (c != 13 && g_count >= LINE_MAX - 1) {
            g_overflow = true;
        } else {
            g_line[g_count++] = (char)c;
            char echo[2] = {(char)c, 0};
            console_printf(nullptr, "%s", echo);
        }
    }
    if (c != 13)
        return;
    if (g_overflow) {
        // The over-long line is dropped whole; the Enter only gives a prompt.
        console_printf(nullptr, "\r");
        console_prompt();
    } else if (g_count <= 1) {
        console_prompt();
    } else {
        g_line[g_count - 1] = '\0';
        plat_console_hold();
        console_dispatch(g_line);
        plat_console_release();
    }
    g_count = 0;
    g_overflow = false;
}

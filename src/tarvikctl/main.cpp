// tarvikctl: drives a running agent through its control socket, as the
// desktop would: console commands, tray menu choices, answers, power events.
#include "ctlclient.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
const char USAGE[] =
    "usage: tarvikctl [-d DIR] [-t SECONDS] COMMAND\n"
    "  console TEXT        run TEXT in the expert console, print its output\n"
    "  events              print the agent's events as they come (Ctrl-C ends)\n"
    "  menu N              choose tray menu command N\n"
    "  click               click the tray icon\n"
    "  answer ID BUTTON    answer a box, question or pop-up\n"
    "  power N             send power event N\n"
    "DIR is the install directory (default $TARVIK_DIR, else /var/lib/tarvik);\n"
    "SECONDS limits the wait for the console's answer (default 10).\n"
    "Exit codes: 0 done, 1 the agent closed the connection, 2 usage, 3 no agent,\n"
    "4 no permission, 5 time-out.\n";

// The prompt that ends a command's output: the display name and "> ".
const char PROMPT_LINE[] = "console Orvagent> ";
const char CONSOLE_PREFIX[] = "console ";

int usage()
{
    fputs(USAGE, stderr);
    return CTL_USAGE;
}

bool is_number(const char* s)
{
    if (!*s)
        return false;
    for (; *s; s++) {
        if (*s < '0' || *s > '9')
            return false;
    }
    return true;
}

bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int run_console(CtlConn* c, const std::string& text, int timeout_ms)
{
    if (text.empty() || text.find('\n') != std::string::npos) {
        fputs("tarvikctl: the console command must be one non-empty line\n", stderr);
        return CTL_USAGE;
    }
    if (!ctl_send(c, "key " + text)) {
        fputs("tarvikctl: the agent closed the connection\n", stderr);
        return CTL_LOST;
    }
    // The echo of the typed line comes first, then the output, then the prompt.
    bool echoed = false;
    for (;;) {
        std::string line;
        int rc = ctl_read_line(c, &line, timeout_ms);
        if (rc == CTL_TIMEOUT) {
            fprintf(stderr, "tarvikctl: no answer from the console within %d s\n", timeout_ms / 1000);
            return CTL_TIMEOUT;
        }
        if (rc != CTL_OK) {
            fputs("tarvikctl: the agent closed the connection\n", stderr);
            return CTL_LOST;
        }
        if (line.compare(0, strlen(CONSOLE_PREFIX), CONSOLE_PREFIX) != 0)
            continue;  // other events meanwhile
        if (!echoed) {
            echoed = ends_with(line, text);
            continue;
        }
        if (line == PROMPT_LINE)
            return CTL_OK;
        printf("%s\n", line.c_str() + strlen(CONSOLE_PREFIX));
        fflush(stdout);
    }
}

int run_events(CtlConn* c)
{
    for (;;) {
        std::string line;
        if (ctl_read_line(c, &line, -1) != CTL_OK) {
            fputs("tarvikctl: the agent closed the connection\n", stderr);
            return CTL_LOST;
        }
        printf("%s\n", line.c_str());
        fflush(stdout);
    }
}
}  // namespace

int main(int argc, char** argv)
{
    const char* env_dir = getenv("TARVIK_DIR");
    std::string dir = env_dir && *env_dir ? env_dir : "/var/lib/tarvik";
    int timeout_s = 10;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (strcmp(argv[i], "-d") == 0 && i + 1 < argc) {
            dir = argv[++i];
        } else if (strcmp(argv[i], "-t") == 0 && i + 1 < argc && is_number(argv[i + 1])) {
            timeout_s = atoi(argv[++i]);
        } else if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
            fputs(USAGE, stdout);
            return CTL_OK;
        } else {
            fprintf(stderr, "tarvikctl: unknown option \"%s\"\n", argv[i]);
            return usage();
        }
    }
    if (i >= argc)
        return usage();
    std::string cmd = argv[i++];
    std::vector<std::string> args(argv + i, argv + argc);

    std::string line;
    if (cmd == "console") {
        if (args.empty())
            return usage();
    } else if (cmd == "events") {
        if (!args.empty())
            return usage();
    } else if (cmd == "menu" || cmd == "power") {
        if (args.size() != 1 || !is_number(args[0].c_str()))
            return usage();
        line = cmd + " " + args[0];
    } else if (cmd == "answer") {
        if (args.size() != 2 || !is_number(args[0].c_str()) || !is_number(args[1].c_str()))
            return usage();
        line = "answer " + args[0] + " " + args[1];
    } else if (cmd == "click") {
        if (!args.empty())
            return usage();
        line = "click";
    } else {
        fprintf(stderr, "tarvikctl: unknown command \"%s\"\n", cmd.c_str());
        return usage();
    }

    CtlConn c;
    std::string why;
    int rc = ctl_connect(dir, &c, &why);
    if (rc != CTL_OK) {
        fprintf(stderr, "tarvikctl: %s\n", why.c_str());
        return rc;
    }
    if (cmd == "console") {
        std::string text;
        for (const std::string& a : args)
            text += (text.empty() ? "" : " ") + a;
        rc = run_console(&c, text, timeout_s * 1000);
    } else if (cmd == "events") {
        rc = run_events(&c);
    } else {
        rc = ctl_send(&c, line) ? CTL_OK : CTL_LOST;
        if (rc != CTL_OK)
            fputs("tarvikctl: the agent closed the connection\n", stderr);
    }
    ctl_close(&c);
    return rc;
}

// The agent's command-line options.
#pragma once
#include <string>

struct CmdLine {
    unsigned port = 88;    // -p PORT (or -pPORT)
    bool console = false;  // -e: open the console at start
    bool upgrade = false;  // -u: the upgrade rename
    std::string text;      // the whole command line, as logged
};

enum { CMD_OK = 0, CMD_BAD_PORT = -1, CMD_BAD_OPTION = -2 };

// Parses argv[1..]; on an error, *bad names the offending argument.
int parse_cmdline(int argc, char** argv, CmdLine* out, std::string* bad);

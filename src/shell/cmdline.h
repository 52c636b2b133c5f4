// The agent's command-line options.
#pragma once
#include <string>
#include <vector>

struct CmdLine {
    unsigned port = 88;    // -p PORT (or -pPORT)
    bool console = false;  // -e: open the console at start
    bool upgrade = false;  // -u: the upgrade rename
    std::string text;      // the whole command line, as logged
    bool port_given = false;
    // Reading capture files instead of adapters.
    std::vector<std::string> read_files;  // -r FILE, each in turn
    bool json = false;                    // --json: the report as JSON lines
    std::string lan;                      // -a ADDR/BITS: the agent's own address on the capture's LAN
    bool help = false;                    // --help: the options, then exit
    bool version = false;                 // --version: the banner, then exit
};

// What --help prints.
extern const char CMDLINE_HELP[];

enum { CMD_OK = 0, CMD_BAD_PORT = -1, CMD_BAD_OPTION = -2, CMD_NO_VALUE = -3 };

// Parses argv[1..]; on an error, *bad names the offending argument.
int parse_cmdline(int argc, char** argv, CmdLine* out, std::string* bad);

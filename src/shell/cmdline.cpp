#include "shell/cmdline.h"

#include <cstring>

const char CMDLINE_HELP[] =
    "usage: Orvagent [-p PORT] [-e] [-u]\n"
    "       Orvagent -r FILE [-r FILE ...] [-a ADDR/BITS] [--json] [-p PORT]\n"
    "  -p PORT       the web GUI's port, 1 to 65535 (default 88)\n"
    "  -e            open the expert console on the terminal\n"
    "  -u            finish an upgrade: this file becomes Orvagent in its folder\n"
    "  -r FILE       read a capture file instead of the adapters (pcap, pcapng)\n"
    "  -a ADDR/BITS  with -r: this computer's address on the capture's LAN\n"
    "  --json        with -r: the report as JSON lines\n"
    "  --help        this text;  --version  the version banner\n"
    "The install directory is $TARVIK_DIR (default /var/lib/tarvik).\n";

static bool parse_port(const char* s, unsigned* port)
{
    if (!*s)
        return false;
    unsigned long v = 0;
    for (const char* p = s; *p; p++) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (unsigned long)(*p - '0');
        if (v > 65535)
            return false;
    }
    if (v < 1)
        return false;
    *port = (unsigned)v;
    return true;
}

int parse_cmdline(int argc, char** argv, CmdLine* out, std::string* bad)
{
    out->text = argc > 0 ? argv[0] : "";
    for (int i = 1; i < argc; i++) {
        out->text += ' ';
        out->text += argv[i];
    }
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (strncmp(a, "-p", 2) == 0) {
            const char* v = a[2] ? a + 2 : (i + 1 < argc ? argv[++i] : "");
            if (!parse_port(v, &out->port)) {
                *bad = v;
                return CMD_BAD_PORT;
            }
            out->port_given = true;
        } else if (strcmp(a, "-e") == 0) {
            out->console = true;
        } else if (strcmp(a, "-u") == 0) {
            out->upgrade = true;
        } else if (strcmp(a, "-r") == 0 || strcmp(a, "-a") == 0) {
            if (i + 1 >= argc || !argv[i + 1][0]) {
                *bad = a;
                return CMD_NO_VALUE;
            }
            if (a[1] == 'r')
                out->read_files.push_back(argv[++i]);
            else
                out->lan = argv[++i];
        } else if (strcmp(a, "--json") == 0) {
            out->json = true;
        } else if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            out->help = true;
        } else if (strcmp(a, "--version") == 0) {
            out->version = true;
        } else {
            *bad = a;
            return CMD_BAD_OPTION;
        }
    }
    return CMD_OK;
}

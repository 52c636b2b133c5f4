#include "runtime/agentinfo.h"

#include <cstdio>

const char display_name[] = "Orvagent";
const uint32_t agent_version = 0x02000006u;
char version_banner[64];
char install_dir[129];
char computer_name[33] = "(unnamed)";
unsigned web_port = 88;
char command_line[1024];
int64_t start_time;
PlatOsVersion os_version;

void make_version_banner()
{
    snprintf(version_banner, sizeof version_banner, "Marolin Orvameter Beta (%u.%u.%u.%u MRL-B1)",
             (agent_version >> 24) & 0xff, (agent_version >> 16) & 0xff, (agent_version >> 8) & 0xff,
             agent_version & 0xff);
}

// Process-wide values set at start-up and read everywhere.
#pragma once
#include <cstdint>

#include "platform/osver.h"

extern const char display_name[];     // "Orvagent": box caption, prompt, executable
extern const uint32_t agent_version;  // bytes 2.0.0.6, most significant first
extern char version_banner[64];
extern char install_dir[129];
extern char computer_name[33];
extern unsigned web_port;
extern char command_line[1024];
extern int64_t start_time;            // wall-clock seconds at start
extern PlatOsVersion os_version;

void make_version_banner();

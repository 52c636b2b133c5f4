// Start-up, the main loop and the ways out.
#pragma once

int tv_main(int argc, char** argv);
int agent_start();
[[noreturn]] void agent_exit(int code, bool restart);
// Ends the start-up with a "Startup Problem" box when ok is false; err is the
// system error number behind the failure.
void startup_check(bool ok, const char* label, int err);

// Start-up, the main loop and the ways out.
#pragma once

// The exit code of a start-up that cannot finish.
constexpr int EXIT_STARTUP_FAILED = 1;
// A wrong command line: not a failure of the agent, and never 0 (success to
// scripts and service managers).
constexpr int EXIT_USAGE = 2;

int tv_main(int argc, char** argv);
// 0, or the first error; the agent must not run on after one.
int agent_start();
[[noreturn]] void agent_exit(int code, bool restart);
// Ends the start-up with a one-line "Startup Problem" box and the exit code
// EXIT_STARTUP_FAILED when ok is false; err is the system error number behind
// the failure, or 0.
void startup_check(bool ok, const char* label, int err);
// Opens the console window once; a later call while it is open does nothing.
void open_console();

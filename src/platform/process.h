// Ending and restarting the process.
#pragma once

// Flushes the standard streams, puts the terminal back, removes the control
// socket and ends the process at once with code (-1 shows as 255).
[[noreturn]] void plat_exit(int code);

// Replaces this process with a fresh start of the agent's own executable,
// same arguments. Returns only on failure (-errno).
int plat_restart_self();

// Keeps the arguments for plat_restart_self.
void plat_keep_args(int argc, char** argv);

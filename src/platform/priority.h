// Scheduling priority of the calling thread.
#pragma once

// Raises the calling thread above the others (on Linux priority is a thread's,
// not the process's). Returns 0 or -errno (refused without the capability).
int plat_raise_priority();

// Starting another program: by absolute path, never through a shell or PATH.
#pragma once

// Starts the program at path (absolute) with dir as its working directory, no
// arguments but its own name, this process's environment and its standard
// input and output; does not wait for it to end. Safe inside a fault handler.
// Returns the new process's id, or -errno when it could not be started.
int plat_spawn_detached(const char* path, const char* dir);

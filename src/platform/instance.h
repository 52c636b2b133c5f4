// The single-instance lock of an install directory.
#pragma once

// Takes an exclusive lock on the file name (relative to the working directory)
// and keeps it for the life of the process. Returns 0 when held, 1 when
// another process holds it, or -errno.
int plat_single_instance(const char* name);

// Opening a file by its name inside a directory, for the callers that must
// not follow links planted in the install directory.
#pragma once
#include <sys/types.h>

// openat(dir, name, flags, mode), dir being opened for the call only with
// O_RDONLY | O_DIRECTORY | O_CLOEXEC | dir_flags (O_NOFOLLOW: not through a
// link either). Plain system calls, so a fault handler may use it. Returns
// the descriptor, or -1 with errno set.
int plat_open_in(const char* dir, int dir_flags, const char* name, int flags, mode_t mode);

// Opening a file by its name inside a directory, for the callers that must
// not follow links planted in the install directory.
#pragma once
#include <cstdio>
#include <sys/types.h>

// openat(dir, name, flags, mode), dir being opened for the call only with
// O_RDONLY | O_DIRECTORY | O_CLOEXEC | dir_flags (O_NOFOLLOW: not through a
// link either). Plain system calls, so a fault handler may use it. Returns
// the descriptor, or -1 with errno set.
int plat_open_in(const char* dir, int dir_flags, const char* name, int flags, mode_t mode);

// 0 when the open file is a regular file with one name; -EACCES otherwise
// (a FIFO, a device, a directory, or a hard link to a file elsewhere).
int plat_check_regular(int fd);

// Opens one of the agent's own files (path relative to the working directory,
// or absolute) with flags | O_NOFOLLOW | O_CLOEXEC: a symbolic link under that
// name is refused (-ELOOP), so is anything but a regular file with one name
// (-EACCES), and a FIFO never blocks the open. Opened for writing, the file
// is given the private mode of plat_make_private. Returns the descriptor or
// -errno.
int plat_open_own(const char* path, int flags);
// The same as a stream: mode "r" (read) or "a" (append, created when missing).
// Null with errno set.
FILE* plat_fopen_own(const char* path, const char* mode);

// True when path still names, without a link, the regular file that f has
// open (one name, a mode no wider than the agent's files get) and that file
// is at most limit bytes long: a stream kept open may go on writing it.
bool plat_still_names(const char* path, FILE* f, long limit);

// True when an open failed because of what is under the name (a link or not a
// regular file), not because it is missing or the disk failed.
bool plat_open_refused(int err);

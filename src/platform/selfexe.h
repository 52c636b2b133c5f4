// The running executable's file, and the file operations of the upgrade
// rename.
#pragma once
#include <cstddef>

// The absolute path of the running executable (the target of /proc/self/exe)
// into out. 0, or -errno: -ENOENT when that name no longer holds the running
// file (removed or replaced since the start), -ENOEXEC when the process runs
// another program's file (the agent started through the program loader).
int plat_self_exe(char* out, size_t n);

// 0 when path names a regular file, not through a link, with an execute bit;
// -EACCES when it is anything else, or -errno when it cannot be examined.
int plat_check_executable(const char* path);

// 1 when path names anything (a link counts as itself), 0 when nothing, or -errno.
int plat_name_exists(const char* path);

// Moves from to to, replacing what to names (a link named to is replaced, not
// followed). 0 or -errno.
int plat_rename(const char* from, const char* to);

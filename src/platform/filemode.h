// The modes of the agent's own files: the log, the crash report and every
// file holding settings are private to the owner, or shared with one group
// when TARVIK_GROUP names it.
#pragma once
#include <sys/types.h>

constexpr mode_t PLAT_OWN_MODE = 0600;
constexpr mode_t PLAT_GROUP_MODE = 0640;

// Looks TARVIK_GROUP up once (again on each call, for a changed environment).
// Returns 0, or -ENOENT when it names no group: the files then stay 0600.
int plat_files_group_prepare();
// The group's id, or -1 when the files have none.
gid_t plat_files_group();

// Gives an open file its group and mode, narrowing a wider one; a group that
// cannot be given leaves it 0600. Plain system calls once prepared, so a
// fault handler may use it. Returns 0 or -errno.
int plat_make_private(int fd);

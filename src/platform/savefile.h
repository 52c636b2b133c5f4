// Files replaced whole: written under a temporary name, then renamed over the
// old one, so a crash while writing leaves the old file intact.
#pragma once
#include <cstdio>

// Creates the temporary file "path.tmp" with the private mode of
// plat_make_private. A stale file or link of that name is removed first (a
// link is never followed); when something that cannot be removed is in the
// way (a directory), a fresh unique name "path.tmp.XXXXXX" is used instead.
// Returns the open file or null with errno set.
FILE* plat_save_begin(const char* path);
// The same for the file name (one plain name) inside the folder dir, which is
// created (mode 0755) when missing. Neither dir nor the file is followed when
// it is a link, and the folder opened here is the one the file lands in.
// A temporary name in the way that cannot be removed gives way to
// "name.tmp.PID.N". plat_save_commit then takes name, not a path.
FILE* plat_save_begin_in(const char* dir, const char* name);
// Flushes the file to disk, closes it and renames it to path. On failure
// the temporary file is removed and the old file stays. Returns 0 or -errno.
int plat_save_commit(FILE* f, const char* path);
// Closes and removes the temporary file of a save that is given up; the old
// file stays.
void plat_save_abandon(FILE* f);

// Files replaced whole: written under a temporary name, then renamed over the
// old one, so a crash while writing leaves the old file intact.
#pragma once
#include <cstdio>

// Creates "path.tmp" readable by the owner only (a planted link is not
// followed). Returns the open file or null with errno set.
FILE* plat_save_begin(const char* path);
// Flushes the file to disk, closes it and renames it to path. On failure
// the temporary file is removed and the old file stays. Returns 0 or -errno.
int plat_save_commit(FILE* f, const char* path);

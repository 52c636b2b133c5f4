// Moving a file to a new name without ever replacing a file that has it.
#pragma once

// Renames from to to; fails with EEXIST when to exists. A link named from is
// moved as the link, never followed. Returns 0 or -errno.
int plat_rename_new(const char* from, const char* to);

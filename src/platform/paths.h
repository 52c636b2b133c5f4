// Install directory and computer name.
#pragma once
#include <cstddef>

// Finds the install directory (TARVIK_DIR, else /var/lib/tarvik), creates it
// when missing and makes it the working directory. The absolute path is
// written to out. Returns 0, or -errno (-ENAMETOOLONG when it does not fit).
int plat_install_dir(char* out, size_t outlen);
// The directory plat_install_dir uses, as named (for messages).
const char* plat_install_dir_name();

// A fresh empty install directory of this run only (under $TMPDIR or /tmp),
// made the working directory; its absolute path in out. 0 or -errno.
int plat_temp_install_dir(char* out, size_t outlen);
// Leaves it and removes it (it must be empty again).
void plat_temp_install_dir_remove(const char* path);

// The absolute form of path (which must exist) in out: 0 or -errno.
int plat_abs_path(const char* path, char* out, size_t outlen);

// The computer's name; returns 0 or -errno.
int plat_computer_name(char* out, size_t outlen);

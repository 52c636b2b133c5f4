// The names in a directory, for listings shown to the user.
#pragma once
#include <string>
#include <vector>

// The names in dir (relative to the working directory or absolute), without
// "." and "..", sorted. dir itself must not be a symbolic link. Returns 0 or
// -errno.
int plat_list_dir(const char* dir, std::vector<std::string>* names);

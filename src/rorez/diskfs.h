// The disk file system: pictures the user put into the "custom" folder of the
// install directory, and nothing else of the disk.
#pragma once
#include "rorez/rorez.h"

extern FileSystem disk_fs;

// The folder of the install directory the pictures come from.
constexpr char CUSTOM_FOLDER[] = "custom";

// True for "custom/NAME.EXT" with one plain file name and a picture extension.
bool disk_name_allowed(const char* name);

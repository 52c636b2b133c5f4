// The pictures a computer can be shown with: the built-in ones and those of
// the install directory's custom folder, the rule for their names, and the
// check that a file is the picture its name says.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

constexpr unsigned BUILTIN_PICTURES_N = 10;
extern const char* const BUILTIN_PICTURES[BUILTIN_PICTURES_N];

// The biggest upload: host pictures are small icons (the list shows them at
// 70 by 50), and a few of these bodies in memory at once stay cheap.
constexpr unsigned PICTURE_MAX = 256 * 1024;
// The custom folder holds at most this many; the list shows them all.
constexpr int CUSTOM_PICTURES_MAX = 100;

// A plain file name of letters, digits, '.', '_' and '-', not starting with
// '.', ending in .gif, .jpg, .jpeg or .png (any case), short enough that
// "custom/" and the name fit a host's picture field. Nothing of it needs
// escaping in a page, a script string or the LAN file.
bool picture_name_ok(const char* name);
// A picture hostname.cgi accepts: a built-in one of the GUI, or
// "custom/NAME" with a file of that name in the custom folder.
bool known_picture(const char* name);
// The names of the custom folder's pictures: regular files whose names pass
// picture_name_ok, sorted. Returns 0 or -errno (no folder: -ENOENT).
int custom_pictures(std::vector<std::string>* names);
// True when the bytes begin as the picture type of the name's extension
// (GIF87a/GIF89a, the PNG signature, a JPEG start of image).
bool picture_bytes_match(const char* name, const unsigned char* data, size_t len);

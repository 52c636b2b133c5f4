// Reading files from disk without following planted links.
#pragma once
#include <cstddef>

// Opens name inside the directory dir (both relative to the working
// directory or absolute) for reading. Neither dir nor name is followed when it
// is a symbolic link, and only a regular file with one name opens. Returns
// the descriptor or -errno.
int plat_file_open_in(const char* dir, const char* name);
long plat_file_read(int fd, void* buf, size_t n);     // bytes, 0 at the end, or -errno
long plat_file_seek(int fd, long offset, int whence);  // new position or -errno
void plat_file_close(int fd);

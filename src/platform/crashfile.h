// The crash report's file and the debugger output, usable inside a fault
// handler: plain system calls, no buffering of their own.
#pragma once
#include <cstddef>

// Creates name in the directory dir anew for writing, with the private mode
// of plat_make_private. A symbolic link, a FIFO or a hard link planted under
// that name is never written through: it is removed and the file created in
// its place. Returns the descriptor or -errno (a directory in the way).
int plat_report_create(const char* dir, const char* name);
int plat_report_write(int fd, const char* p, size_t n);  // 0 or -errno
int plat_report_close(int fd);  // to the disk, then closed: 0 or -errno

// A line for whoever watches the program: its standard error.
void plat_debug_output(const char* text);

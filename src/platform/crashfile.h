// The crash report's file and the debugger output, usable inside a fault
// handler: plain system calls, no buffering of their own.
#pragma once
#include <cstddef>

// Creates name in the directory dir anew for writing, mode 0600. A symbolic
// link planted under that name is not followed and anything but a regular
// file is refused. Returns the descriptor or -errno.
int plat_report_create(const char* dir, const char* name);
int plat_report_write(int fd, const char* p, size_t n);  // 0 or -errno
int plat_report_close(int fd);  // to the disk, then closed: 0 or -errno

// A line for whoever watches the program: its standard error.
void plat_debug_output(const char* text);

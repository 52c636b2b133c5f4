// Threads: creation with a stack size, kernel thread ids, priorities.
#pragma once
#include <cstddef>

// Starts fn(arg) on a new detached thread with at least stack bytes of stack
// (never less than 256 KiB: the kernel refuses tiny stacks). Returns 0 or -errno.
int plat_thread_start(void (*fn)(void*), void* arg, size_t stack);
int plat_thread_id();                 // the calling thread's kernel id
int plat_thread_priority(int tid);    // its nice value

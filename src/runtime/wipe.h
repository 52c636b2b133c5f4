// Clearing a secret (a password, a digest) from memory once it is no longer
// needed, in a way the compiler may not leave out as a dead store.
#pragma once
#include <cstddef>

inline void secret_wipe(void* p, size_t n)
{
    volatile char* v = static_cast<volatile char*>(p);
    while (n--)
        *v++ = 0;
}

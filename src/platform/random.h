// Random bytes from the operating system's generator, for secrets.
#pragma once
#include <cstddef>

// Fills buf with n bytes from /dev/urandom. Returns 0, or -errno (-EIO when
// the device ends early).
int plat_random(void* buf, size_t n);

// The web server's allocations: zero-filled blocks with a guard word "MMEM"
// on either side, checked when the block is freed.
#pragma once
#include <cstddef>

void* wi_alloc(size_t n);
void wi_free(void* p);

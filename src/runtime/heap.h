// The shared heap: zero-filled blocks with guard marks and allocation statistics.
#pragma once
#include <cstddef>
#include <cstdint>

void* heap_alloc(size_t n);
void heap_free(void* p);

struct HeapSize {
    uint32_t size;
    uint32_t allocs;
    uint32_t outstanding;  // bytes of this size not yet released
};

struct HeapStats {
    uint32_t allocs, frees;
    uint32_t alloc_bytes, free_bytes;
    uint32_t max_current;
    uint32_t biggest;
    uint32_t failed;
    uintptr_t lowest, highest;
    HeapSize sizes[30];
    int nsizes;
};

HeapStats heap_stats();
void memory_report();  // the "memory" console report

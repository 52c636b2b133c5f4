// The process's own memory and memory map, read so that a bad address cannot
// fault: every routine here is safe inside a fault handler and allocates nothing.
#pragma once
#include <cstddef>
#include <cstdint>

// Copies n bytes from addr. Returns the count copied (fewer when the range runs
// into memory that cannot be read), or -errno when nothing could be read.
long plat_mem_read(uintptr_t addr, void* buf, size_t n);

struct PlatModule {
    uintptr_t base;      // its first mapping
    uintptr_t size;      // up to the end of its last mapping
    uint32_t checksum;   // image header fields: an ELF image has neither, so 0
    uint32_t timestamp;
    int64_t file_size;   // -1 when the file cannot be examined
    int64_t file_mtime;  // wall-clock seconds of its last change
    char path[4096];
};

// The path of the mapped file that holds addr into path: 0, or -1 when addr
// is in no file's mapping (or the map cannot be read).
int plat_module_of(uintptr_t addr, char* path, size_t n);

// Calls fn for every executable image mapped, in address order. Returns the
// count, or -errno when the map cannot be read.
int plat_modules(void (*fn)(const PlatModule* m, void* ctx), void* ctx);

// The end of the mapping that holds addr; 0 when there is none.
uintptr_t plat_region_end(uintptr_t addr);

// The size of the user address space and the bytes of it mapped. 0 or -errno.
int plat_address_space(uint64_t* total, uint64_t* used);

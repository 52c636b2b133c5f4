// What the crash report tells about the computer: processors, memory, the
// program and its user, and local time. Everything but plat_sysinfo_prepare
// is safe inside a fault handler.
#pragma once
#include <cstdint>
#include <ctime>

struct PlatSysInfo {
    int cpus;
    int cpu_type;            // the Windows processor type (8664 for x86-64, 586 for x86), 0 when none fits
    int memory_load;         // percent of physical memory in use
    uint64_t phys_total, phys_free;
    uint64_t page_total, page_free;  // the commit limit and what is left of it
    uint64_t virt_total, virt_free;  // the user address space
};

// Keeps what cannot be looked up inside a fault: the program's path, the user
// name, the processor count and the local time offset.
void plat_sysinfo_prepare();

int plat_sysinfo(PlatSysInfo* out);  // 0, or -errno with out zeroed
const char* plat_program_path();     // "" when unknown
const char* plat_user_name();        // "" when unknown

// Local time from the offset kept by plat_sysinfo_prepare (the time zone's
// rules are not consulted: that needs locks and files). 0 or -1.
int plat_fault_localtime(int64_t secs, struct tm* out);

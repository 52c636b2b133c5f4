// Faults: each thread's label for the crash report, and the entry into the
// crash handler with a Windows exception code.
#pragma once
#include <cstdint>

constexpr uint32_t EXC_ACCESS_VIOLATION = 0xC0000005u;
constexpr uint32_t EXC_INT_DIVIDE_BY_ZERO = 0xC0000094u;

// Called first on every thread the agent starts, with the label the crash
// report names it by.
void fault_thread_enter(const char* label);
void fault_set_label(const char* label);  // relabels the calling thread
const char* fault_label();

// Hands the calling thread to the crash handler as if it had raised code.
[[noreturn]] void fault_raise(uint32_t code);

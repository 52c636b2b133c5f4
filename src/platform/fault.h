// Faults: each thread's label for the crash report, the catching of processor
// faults in every thread, and the entry into the crash handler with a Windows
// exception code (the report's vocabulary on every system).
#pragma once
#include <cstdint>

constexpr uint32_t EXC_BREAKPOINT = 0x80000003u;
constexpr uint32_t EXC_MISALIGNMENT = 0x80000002u;
constexpr uint32_t EXC_ACCESS_VIOLATION = 0xC0000005u;
constexpr uint32_t EXC_IN_PAGE_ERROR = 0xC0000006u;
constexpr uint32_t EXC_ILLEGAL_INSTRUCTION = 0xC000001Du;
constexpr uint32_t EXC_ARRAY_BOUNDS = 0xC000008Cu;
constexpr uint32_t EXC_FLT_DIVIDE_BY_ZERO = 0xC000008Eu;
constexpr uint32_t EXC_FLT_INEXACT = 0xC000008Fu;
constexpr uint32_t EXC_FLT_INVALID = 0xC0000090u;
constexpr uint32_t EXC_FLT_OVERFLOW = 0xC0000091u;
constexpr uint32_t EXC_FLT_UNDERFLOW = 0xC0000093u;
constexpr uint32_t EXC_INT_DIVIDE_BY_ZERO = 0xC0000094u;
constexpr uint32_t EXC_INT_OVERFLOW = 0xC0000095u;
constexpr uint32_t EXC_PRIVILEGED = 0xC0000096u;
constexpr uint32_t EXC_STACK_OVERFLOW = 0xC00000FDu;
constexpr uint32_t EXC_ABORT = 0xC0000409u;  // what abort() raises on Windows

// First parameter of an access violation: what the instruction tried.
constexpr uint64_t FAULT_READ = 0;
constexpr uint64_t FAULT_WRITE = 1;
constexpr uint64_t FAULT_EXECUTE = 8;

// The faulting thread's registers under the names the report gives them,
// each at its full width.
struct FaultRegs {
    uint64_t di, si, ax, bx, cx, dx;
    uint64_t ip, bp, cs;
    uint64_t flags, sp, ss;
};

struct FaultRecord {
    uint32_t code;       // Windows exception code
    uint32_t nparams;    // 2 for an access violation the processor reported
    uint64_t params[2];  // access violation: FAULT_READ/WRITE/EXECUTE, then the data address
    FaultRegs regs;
    const char* label;   // the faulting thread's label
};

// Called with every fault, in the faulting thread (on its alternate stack when
// it has one). Returning means "not handled": the fault then takes the
// system's default course and the process ends by its signal.
using FaultHandler = void (*)(const FaultRecord* rec);

// Catches SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGABRT in every thread.
// Returns 0 or -errno.
int fault_install(FaultHandler handler);

// Called first on every thread the agent starts, with the label the crash
// report names it by; also gives the thread an alternate signal stack, so a
// stack overflow still reaches the handler.
void fault_thread_enter(const char* label);
void fault_set_label(const char* label);  // relabels the calling thread
const char* fault_label();

// Hands the calling thread to the handler as if it had raised code, with the
// caller's registers. When the handler returns the process ends by SIGFPE;
// before a handler is installed it ends at once with code -1.
[[noreturn]] void fault_raise(uint32_t code);

// A real integer division by zero in the calling thread (where the processor
// traps it; elsewhere the same as fault_raise).
[[noreturn]] void fault_divide_by_zero();

// Ends the process from inside a fault handler with code (-1 shows as 255).
// A stuck clean-up cannot keep the process alive: a watchdog ends it with the
// same code a few seconds later.
[[noreturn]] void fault_exit(int code);

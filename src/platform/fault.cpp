#include "platform/fault.h"

#include "platform/process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace {
constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
constexpr size_t ALT_STACK = 128 * 1024;
// A fault this close to the low end of the thread's stack is its overflow.
constexpr uintptr_t OVERFLOW_ZONE = 64 * 1024;

std::atomic<FaultHandler> g_handler{nullptr};

thread_local const char* t_label = "";
thread_local uintptr_t t_stack_lo;  // lowest usable address of the thread's stack, 0 when unknown

// The alternate signal stack of a thread, given back when the thread ends
// unless someone else has replaced it meanwhile.
struct AltStack {
    void* mem = nullptr;
    size_t size = 0;
    ~AltStack()
    {
        if (!mem)
            return;
        stack_t cur;
        if (sigaltstack(nullptr, &cur) != 0 || cur.ss_sp != static_cast<char*>(mem) + page())
            return;
        stack_t off;
        memset(&off, 0, sizeof off);
        off.ss_flags = SS_DISABLE;
        if (sigaltstack(&off, nullptr) == 0)
            munmap(mem, size);
    }
    static size_t page() { return (size_t)sysconf(_SC_PAGESIZE); }
};
thread_local AltStack t_alt;

void give_alt_stack()
{
    if (t_alt.mem)
        return;
    // One guard page below, so an overflow of the handler itself cannot
    // scribble over other memory.
    size_t size = ALT_STACK + AltStack::page();
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mem == MAP_FAILED)
        return;
    mprotect(mem, AltStack::page(), PROT_NONE);
    stack_t st;
    memset(&st, 0, sizeof st);
    st.ss_sp = static_cast<char*>(mem) + AltStack::page();
    st.ss_size = ALT_STACK;
    if (sigaltstack(&st, nullptr) != 0) {
        munmap(mem, size);
        return;
    }
    t_alt.mem = mem;
    t_alt.size = size;
}

void note_stack_bounds()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return;
    void* lo = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &lo, &size) == 0)
        t_stack_lo = (uintptr_t)lo;
    pthread_attr_destroy(&attr);
}

uint32_t code_of(int sig, const siginfo_t* si)
{
    switch (sig) {
    case SIGSEGV: return EXC_ACCESS_VIOLATION;
    case SIGBUS: return si->si_code == BUS_ADRALN ? EXC_MISALIGNMENT : EXC_IN_PAGE_ERROR;
    case SIGILL:
        return si->si_code == ILL_PRVOPC || si->si_code == ILL_PRVREG ? EXC_PRIVILEGED : EXC_ILLEGAL_INSTRUCTION;
    case SIGTRAP: return EXC_BREAKPOINT;
    case SIGABRT: return EXC_ABORT;
    case SIGFPE:
        switch (si->si_code) {
        case FPE_INTOVF: return EXC_INT_OVERFLOW;
        case FPE_FLTDIV: return EXC_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXC_FLT_OVERFLOW;
        case FPE_FLTUND: return EXC_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXC_FLT_INEXACT;
        case FPE_FLTINV: return EXC_FLT_INVALID;
        case FPE_FLTSUB: return EXC_ARRAY_BOUNDS;
        default: return EXC_INT_DIVIDE_BY_ZERO;
        }
    default: return 0;
    }
}

void regs_of(const ucontext_t* uc, FaultRegs* r)
{
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    r->di = (uint64_t)g[REG_RDI];
    r->si = (uint64_t)g[REG_RSI];
    r->ax = (uint64_t)g[REG_RAX];
    r->bx = (uint64_t)g[REG_RBX];
    r->cx = (uint64_t)g[REG_RCX];
    r->dx = (uint64_t)g[REG_RDX];
    r->ip = (uint64_t)g[REG_RIP];
    r->bp = (uint64_t)g[REG_RBP];
    r->flags = (uint64_t)g[REG_EFL];
    r->sp = (uint64_t)g[REG_RSP];
    // cs, gs, fs and (saved since Linux 4.6) ss, 16 bits each.
    r->cs = (uint64_t)g[REG_CSGSFS] & 0xffff;
    r->ss = ((uint64_t)g[REG_CSGSFS] >> 48) & 0xffff;
#elif defined(__aarch64__)
    const mcontext_t& m = uc->uc_mcontext;
    r->ax = m.regs[0];
    r->bx = m.regs[1];
    r->cx = m.regs[2];
    r->dx = m.regs[3];
    r->si = m.regs[4];
    r->di = m.regs[5];
    r->bp = m.regs[29];
    r->ip = m.pc;
    r->sp = m.sp;
    r->flags = m.pstate;
    r->cs = r->ss = 0;
#else
    (void)uc;
    memset(r, 0, sizeof *r);
#endif
}

uint64_t access_of(const ucontext_t* uc)
{
#if defined(__x86_64__)
    // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
    uint64_t err = (uint64_t)uc->uc_mcontext.gregs[REG_ERR];
    if (err & 0x10)
        return FAULT_EXECUTE;
    return (err & 0x2) ? FAULT_WRITE : FAULT_READ;
#else
    (void)uc;
    return FAULT_READ;
#endif
}

// The system's own course: the signal again, with its default action, as
// soon as the handler returns.
void default_course(int sig)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    raise(sig);
}

void on_fault(int sig, siginfo_t* si, void* ucv)
{
    int saved_errno = errno;
    const ucontext_t* uc = static_cast<const ucontext_t*>(ucv);
    FaultRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.code = code_of(sig, si);
    rec.label = t_label;
    regs_of(uc, &rec.regs);
    // Only a fault the kernel reported carries an address; a sent signal has none.
    if (sig == SIGSEGV && si->si_code > 0) {
        uintptr_t addr = (uintptr_t)si->si_addr;
        rec.nparams = 2;
        rec.params[0] = access_of(uc);
        rec.params[1] = addr;
        if (t_stack_lo && addr + OVERFLOW_ZONE >= t_stack_lo && addr < t_stack_lo + OVERFLOW_ZONE) {
            rec.code = EXC_STACK_OVERFLOW;
            rec.nparams = 0;
        }
    }
    FaultHandler h = g_handler.load();
    if (h)
        h(&rec);
    default_course(sig);
    errno = saved_errno;
}

volatile sig_atomic_t g_exit_code = 255;

[[noreturn]] void on_watchdog(int) { _exit(g_exit_code); }
}  // namespace

int fault_install(FaultHandler handler)
{
    g_handler.store(handler);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_fault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // While one fault is handled the others of this thread wait; a fault
    // inside the handler itself ends the process.
    sigemptyset(&sa.sa_mask);
    for (int s : FAULT_SIGNALS)
        sigaddset(&sa.sa_mask, s);
    for (int s : FAULT_SIGNALS) {
        if (sigaction(s, &sa, nullptr) != 0)
            return -errno;
    }
    return 0;
}

void fault_thread_enter(const char* label)
{
    t_label = label;
    give_alt_stack();
    note_stack_bounds();
}

void fault_set_label(const char* label) { t_label = label; }

const char* fault_label() { return t_label; }

void fault_raise(uint32_t code)
{
    FaultRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.code = code;
    rec.label = t_label;
    ucontext_t uc;
    if (getcontext(&uc) == 0)
        regs_of(&uc, &rec.regs);
#if defined(__x86_64__)
    // getcontext keeps neither the flags nor the segment selectors.
    uint64_t cs = 0, ss = 0, fl = 0;
    asm volatile("mov %%cs, %0\n\tmov %%ss, %1\n\tpushfq\n\tpopq %2" : "=r"(cs), "=r"(ss), "=r"(fl));
    rec.regs.cs = cs & 0xffff;
    rec.regs.ss = ss & 0xffff;
    rec.regs.flags = fl;
#endif
    FaultHandler h = g_handler.load();
    if (!h)
        plat_exit(-1);  // no crash handler yet: end as its wrapper would
    h(&rec);
    // Not handled: end as an unhandled division by zero ends.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGFPE);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    default_course(SIGFPE);
    _exit(255);
}

void fault_divide_by_zero()
{
#if defined(__x86_64__)
    int q, r;
    asm volatile("xorl %%ecx, %%ecx\n\tmovl $1, %%eax\n\tcltd\n\tidivl %%ecx"
                 : "=a"(q), "=d"(r)
                 :
                 : "ecx", "cc");
    (void)q;
    (void)r;
#endif
    fault_raise(EXC_INT_DIVIDE_BY_ZERO);
}

void fault_exit(int code)
{
    g_exit_code = code & 0xff;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_watchdog;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    alarm(3);
    plat_exit(code);
}

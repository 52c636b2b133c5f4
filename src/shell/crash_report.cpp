#include "shell/crash_report.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/crashfile.h"
#include "platform/env.h"
#include "platform/fault.h"
#include "platform/filemode.h"
#include "platform/procmem.h"
#include "platform/spawn.h"
#include "platform/sysinfo.h"
#include "platform/thread.h"
#include "runtime/agentinfo.h"
#include "runtime/panic.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Everything here runs inside a fault handler: no heap, no stdio streams, no
// locks; the text is formatted into fixed buffers and written with plain
// system calls.

namespace {
const char REPORT_NAME[] = "dumplog.txt";
const char SENDER_NAME[] = "faultpost";
constexpr size_t FLUSH_AT = 7168;
constexpr uintptr_t BACKTRACE_RANGE = 131072;
constexpr uintptr_t STACK_DUMP = 12288;

struct ExcText {
    uint32_t code;
    const char* text;
};

const ExcText EXC_TEXT[] = {
    {0x40010005u, "a Control-C"},
    {0x40010008u, "a Control-Break"},
    {0x80000002u, "a Datatype Misalignment"},
    {0x80000003u, "a Breakpoint"},
    {0xC0000005u, "an Access Violation"},
    {0xC0000006u, "an In Page Error"},
    {0xC0000008u, "an invalid handle"},
    {0xC0000017u, "a No Memory"},
    {0xC000001Du, "an Illegal Instruction"},
    {0xC0000025u, "a Noncontinuable Exception"},
    {0xC0000026u, "an Invalid Disposition"},
    {0xC000008Cu, "a Array Bounds Exceeded"},
    {0xC000008Du, "a Float Denormal Operand"},
    {0xC000008Eu, "a Float Divide by Zero"},
    {0xC000008Fu, "a Float Inexact Result"},
    {0xC0000090u, "a Float Invalid Operation"},
    {0xC0000091u, "a Float Overflow"},
    {0xC0000092u, "a Float Stack Check"},
    {0xC0000093u, "a Float Underflow"},
    {0xC0000094u, "an Integer Divide by Zero"},
    {0xC0000095u, "an Integer Overflow"},
    {0xC0000096u, "a Privileged Instruction"},
    {0xC00000FDu, "a Stack Overflow"},
    {0xC0000142u, "a DLL Initialization Failed"},
    {0xE06D7363u, "a Microsoft C++ Exception"},
};

// Kernel id of the thread writing the report; 0 while the writer is armed.
std::atomic<int> g_writer{0};
char g_sender[4096];

// Pending text: written out whenever more than FLUSH_AT bytes wait. Every
// piece is shorter than the room left above FLUSH_AT.
struct Report {
    int fd;
    bool failed;
    size_t n;
    char buf[FLUSH_AT + 8192];
};
Report g_rep;

using ull = unsigned long long;

void flush()
{
    if (g_rep.n && !g_rep.failed && plat_report_write(g_rep.fd, g_rep.buf, g_rep.n) != 0)
        g_rep.failed = true;  // the disk is full: finish quietly, the sender still starts
    g_rep.n = 0;
}

void put(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void put(const char* fmt, ...)
{
    size_t room = sizeof g_rep.buf - g_rep.n;
    va_list ap;
    va_start(ap, fmt);
    int w = vsnprintf(g_rep.buf + g_rep.n, room, fmt, ap);
    va_end(ap);
    if (w < 0)
        return;
    g_rep.n += (size_t)w < room ? (size_t)w : room - 1;
    if (g_rep.n > FLUSH_AT)
        flush();
}

const char* base_name(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Month/day/year and the time, seconds in steps of two as file times have them.
void time_text(int64_t secs, char* out, size_t n)
{
    struct tm tm;
    plat_fault_localtime(secs, &tm);
    snprintf(out, n, "%d/%d/%d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900, tm.tm_hour,
             tm.tm_min, tm.tm_sec & ~1);
}

ull megabytes(uint64_t bytes) { return (ull)((bytes + 1048575) >> 20); }

void put_heading(const FaultRecord* rec)
{
    const char* prog = plat_program_path();
    char module[4096];
    if (plat_module_of((uintptr_t)rec->regs.ip, module, sizeof module) != 0)
        snprintf(module, sizeof module, "Unknown");
    put("%s caused %s (0x%08x) exception \r\nin module %s at %04x:%08llx.\r\n\r\n",
        *prog ? base_name(prog) : display_name, crash_exception_text(rec->code), rec->code, base_name(module),
        (unsigned)(rec->regs.cs & 0xffff), (ull)rec->regs.ip);
    put("Exception handler called in %s.\r\n", rec->label && *rec->label ? rec->label : "Unknown");
    put("Tarvik code version %s.\r\n", version_banner);
    if (panic_happened())
        put("panic message: %s\n", panic_message());
}

void put_system()
{
    char when[48];
    time_text(plat_wall_seconds(), when, sizeof when);
    put("Error occurred at %s.\r\n", when);
    const char* prog = plat_program_path();
    const char* user = plat_user_name();
    put("%s, run by %s.\r\n", *prog ? prog : "Unknown", *user ? user : "Unknown");
    put("Operating system:  %d.%d.\r\n", (int)os_version.major, (int)os_version.minor);
    PlatSysInfo si;
    plat_sysinfo(&si);
    put("%d processor(s), type %d.\r\n", si.cpus, si.cpu_type);
    put("%d%% memory in use.\r\n", si.memory_load);
    put("%llu MBytes physical memory.\r\n", megabytes(si.phys_total));
    put("%llu MBytes physical memory free.\r\n", megabytes(si.phys_free));
    put("%llu MBytes paging file.\r\n", megabytes(si.page_total));
    put("%llu MBytes paging file free.\r\n", megabytes(si.page_free));
    put("%llu MBytes user address space.\r\n", megabytes(si.virt_total));
    put("%llu MBytes user address space free.\r\n", megabytes(si.virt_free));
}

void put_access(const FaultRecord* rec)
{
    if (rec->code != EXC_ACCESS_VIOLATION || rec->nparams < 2)
        return;
    char line[128];
    snprintf(line, sizeof line, "%s location %08llx caused an access violation.\r\n",
             rec->params[0] == FAULT_READ ? "Read from" : "Write to", (ull)rec->params[1]);
    put("%s", line);
    char dbg[160];
    snprintf(dbg, sizeof dbg, "Exception handler: %s", line);
    plat_debug_output(dbg);
}

void put_context(const FaultRegs& r)
{
    put("\r\n");
    put("Context:\r\n");
    put("EDI:    0x%08llx  ESI: 0x%08llx  EAX:   0x%08llx\r\n", (ull)r.di, (ull)r.si, (ull)r.ax);
    put("EBX:    0x%08llx  ECX: 0x%08llx  EDX:   0x%08llx\r\n", (ull)r.bx, (ull)r.cx, (ull)r.dx);
    put("EIP:    0x%08llx  EBP: 0x%08llx  SegCs: 0x%08llx\r\n", (ull)r.ip, (ull)r.bp, (ull)r.cs);
    put("EFlags: 0x%08llx  ESP: 0x%08llx  SegSs: 0x%08llx\r\n", (ull)r.flags, (ull)r.sp, (ull)r.ss);
}

void put_code_bytes(uintptr_t ip)
{
    put("\r\nBytes at CS:EIP:\r\n");
    uint8_t code[16];
    long got = plat_mem_read(ip, code, sizeof code);
    for (long i = 0; i < (long)sizeof code; i++) {
        if (i < got)
            put("%02x ", code[i]);
        else
            put("?? ");
    }
}

void put_backtrace(const FaultRegs& r)
{
    put("\n\nStack backtrace:\n");
    uintptr_t sp = (uintptr_t)r.sp;
    uintptr_t fp = (uintptr_t)r.bp;
    while (fp >= sp && fp < sp + BACKTRACE_RANGE) {
        uintptr_t frame[2];  // the saved frame pointer, then the return address
        if (plat_mem_read(fp, frame, sizeof frame) != (long)sizeof frame)
            break;
        put(" %08llx \n", (ull)frame[1]);
        // Callers' frames lie higher up: a chain that does not climb would loop.
        if (frame[0] <= fp)
            break;
        fp = frame[0];
    }
}

void put_stack(uintptr_t sp)
{
    put("\r\n\r\nStack:\r\n");
    uintptr_t end = sp + STACK_DUMP;
    uintptr_t top = plat_region_end(sp);
    if (top && top < end)
        end = top;
    for (uintptr_t a = sp; a < end; a += 16) {
        size_t len = (end - a < 16 ? (size_t)(end - a) : 16) / 4 * 4;
        if (len == 0)
            break;
        uint8_t b[16];
        if (plat_mem_read(a, b, len) != (long)len) {
            put("Exception encountered during stack dump.\r\n");
            return;
        }
        put("0x%08llx: ", (ull)a);
        size_t words = len / 4;
        for (size_t i = 0; i < words; i++) {
            uint32_t w;
            memcpy(&w, b + 4 * i, 4);
            put("%08x ", w);
        }
        for (size_t i = words; i < 4; i++)
            put("         ");
        char chars[17];
        for (size_t i = 0; i < len; i++)
            chars[i] = (b[i] < 32 || b[i] == 127) ? '.' : (char)b[i];
        chars[len] = '\0';
        put("%s\r\n", chars);
    }
}

void put_module(const PlatModule* m, void* ctx)
{
    int* number = static_cast<int*>(ctx);
    put("Module %d\r\n", ++*number);
    put("%s\r\n", m->path);
    put("Image Base: 0x%08llx  Image Size: 0x%08llx\r\n", (ull)m->base, (ull)m->size);
    put("Checksum:   0x%08x  Time Stamp: 0x%08x\r\n", m->checksum, m->timestamp);
    char when[48] = "";
    if (m->file_size >= 0)
        time_text(m->file_mtime, when, sizeof when);
    put("File Size:  %-10lld  File Time:  %s\r\n", m->file_size >= 0 ? (long long)m->file_size : 0LL, when);
    put("\r\n");
}

void write_report(const FaultRecord* rec)
{
    put_heading(rec);
    put_system();
    put_access(rec);
    put_context(rec->regs);
    put_code_bytes((uintptr_t)rec->regs.ip);
    put_backtrace(rec->regs);
    put_stack((uintptr_t)rec->regs.sp);
    int number = 0;
    plat_modules(put_module, &number);
    put("\r\n===== [end of %s] =====\r\n", REPORT_NAME);
    flush();
}

void start_sender()
{
    if (!g_sender[0]) {
        plat_debug_output("No crash-report sender to start\r\n");
        return;
    }
    int rc = plat_spawn_detached(g_sender, install_dir[0] ? install_dir : ".");
    if (rc < 0) {
        char msg[4200];
        snprintf(msg, sizeof msg, "Error %d starting %s\r\n", -rc, g_sender);
        plat_debug_output(msg);
    }
}
}  // namespace

const char* crash_exception_text(uint32_t code)
{
    for (const ExcText& e : EXC_TEXT) {
        if (e.code == code)
            return e.text;
    }
    return "an Unknown exception type";
}

void crash_set_sender(const char* path) { snprintf(g_sender, sizeof g_sender, "%s", path ? path : ""); }

const char* crash_sender() { return g_sender; }

int crash_install()
{
    plat_sysinfo_prepare();
    // The report is created inside the fault handler, where no group can be looked up.
    // Said on standard error: this comes before the console and the log are open.
    if (plat_files_group_prepare() != 0) {
        char text[300];
        snprintf(text, sizeof text,
                 "TARVIK_GROUP %.200s names no group: the agent's files stay private to their owner\n",
                 plat_env("TARVIK_GROUP"));
        plat_debug_output(text);
    }
    if (!g_sender[0]) {
        const char* prog = plat_program_path();
        const char* slash = strrchr(prog, '/');
        if (slash)
            snprintf(g_sender, sizeof g_sender, "%.*s/%s", (int)(slash - prog), prog, SENDER_NAME);
    }
    return fault_install(crash_report_entry);
}

void crash_report_entry(const FaultRecord* rec)
{
    if (crash_report_claim())
        crash_report_write(rec);
}

bool crash_report_claim()
{
    int me = plat_thread_id();
    int writer = 0;
    if (g_writer.compare_exchange_strong(writer, me))
        return true;
    if (writer == me)
        return false;  // a fault inside the report itself: the system's course
    // Another thread is writing the report; it ends the process when done, so
    // this one must not end it first by taking the default course.
    for (;;)
        plat_sleep_ms(1000);
}

void crash_report_write(const FaultRecord* rec)
{
    int fd = plat_report_create(install_dir[0] ? install_dir : ".", REPORT_NAME);
    if (fd < 0) {
        plat_debug_output("Error creating exception report\r\n");
        return;
    }
    g_rep.fd = fd;
    g_rep.failed = false;
    g_rep.n = 0;
    write_report(rec);
    plat_report_close(fd);
    // The sender's dialog reads the terminal as the user left it.
    plat_console_restore();
    start_sender();
    fault_exit(-1);
}

#include "shell/console_cmds.h"

#include "platform/fault.h"
#include "runtime/agentinfo.h"
#include "runtime/clock.h"
#include "runtime/heap.h"
#include "runtime/panic.h"
#include "runtime/task.h"
#include "runtime/trace.h"
#include "shell/callpoints.h"

namespace {
int cmd_dtrap(void*, const char*)
{
    trap();
    return 0;
}

int cmd_exception(void*, const char*)
{
    console_printf(nullptr, "Trapping....\n");
    fault_raise(EXC_INT_DIVIDE_BY_ZERO);
}

int cmd_memory(void*, const char*)
{
    memory_report();
    return 0;
}

int cmd_system(void*, const char*)
{
    uint32_t t = ticks.load();
    console_printf(nullptr, "Rev: %s\n", version_banner);
    console_printf(nullptr, "Up for %lu seconds (%lu ticks)\n", (unsigned long)(t / TICKS_PER_SEC),
                   (unsigned long)t);
    console_printf(nullptr, "Interfaces: (ifAdminStatus/ifOperStatus) \n");
    interfaces_print_states();
    return 0;
}

int cmd_threads(void*, const char*)
{
    threads_list();
    return 0;
}

int cmd_panic(void*, const char*) { panic("test from Tarvik menu"); }
}  // namespace

// In the order the abbreviations rely on ("h" is hashload, "he" help:).
const ConsoleCmd console_general_cmds[] = {
    {"dtrap", cmd_dtrap, "trap to debugger via dtrap"},
    {"exception", cmd_exception, "test the exception handling"},
    {"help:", console_help, "print list of commands"},
    {"memory", cmd_memory, "heap memory usage"},
    {"system", cmd_system, "generic Tarvik system stats"},
    {"threads", cmd_threads, "show thread status"},
    {"panic", cmd_panic, "test panic handling"},
    {nullptr, nullptr, nullptr},
};

const ConsoleCmd console_db_cmds[] = {
    {nullptr, nullptr, nullptr},
};

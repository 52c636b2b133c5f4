#include "platform/fault.h"

#include "platform/process.h"

static thread_local const char* t_label = "";

void fault_thread_enter(const char* label)
{
    // The crash report writer adds the thread's alternate signal stack here.
    t_label = label;
}

void fault_set_label(const char* label) { t_label = label; }

const char* fault_label() { return t_label; }

void fault_raise(uint32_t)
{
    // Until the crash report writer exists there is no report to write: the
    // process ends as an unhandled exception ends it.
    plat_exit(-1);
}

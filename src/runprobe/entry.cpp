#include "runprobe.h"

#include "box.h"
#include "fields.h"
#include "wildcard.h"
#include "windows.h"

#include <cstring>

namespace {
// One check per loaded library, as the installer runs it.
struct Probe {
    const void* block;  // the installer's parameter block
    RpFields f;
};
Probe g_probe;

constexpr size_t CMDLINE_OFFSET = 24;

const char* command_line(const void* block)
{
    if (!block)
        return nullptr;
    const char* line;
    memcpy(&line, (const char*)block + CMDLINE_OFFSET, sizeof line);
    return line;
}
}  // namespace

RP_EXPORT int AdvancedEntry(const void* block)
{
    g_probe.block = block;
    return 1;
}

RP_EXPORT int EntryPoint0(unsigned long window, unsigned long)
{
    Probe* p = &g_probe;
    char caption[RP_FIELD];
    rp_window_title(window, caption, sizeof caption);
    rp_split(command_line(p->block), caption, &p->f);
    if (!p->f.title[0] && !p->f.wclass[0]) {
        rp_box("Severe", "Invalid DLL command line - neither window title or class specified");
        return 0;
    }
    rp_upcase(p->f.title);
    rp_upcase(p->f.wclass);
    for (;;) {
        // Found is the answer of this scan alone: a window seen before and
        // closed since must let the installation go on.
        bool found = rp_window_exists(p->f.title, p->f.wclass);
        if (!found)
            return 1;
        if (!rp_ask_ok_cancel(p->f.caption, p->f.message))
            return 0;
    }
}

#include "whois/lookup.h"

#include "platform/clock.h"
#include "platform/thread.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {
enum { L_NONE, L_RUNNING, L_DONE };
constexpr uint32_t KEEP_MS = 60000;  // a finished answer is shown again for this long

// One query at a time; while it runs only its task touches g_run.
std::atomic<int> g_state{L_NONE};
WhoisRun g_run;
int g_slot = -1;
const char* g_msg = nullptr;
uint32_t g_done_ms = 0;
char g_text[sizeof g_run.text];
uint32_t g_kind = 0;
bool g_failure_shown = false;  // the failed query's message has been on a page

void run_query(void*)
{
    g_slot = whois_run(&g_run, WHOIS_LIMIT_MS, &g_msg);
    g_done_ms = plat_ms32();
    g_state.store(L_DONE, std::memory_order_release);
}
}  // namespace

int whois_lookup(const char* text, uint32_t kind, const WhoisRun** run, int* slot, const char** msg)
{
    int st = g_state.load(std::memory_order_acquire);
    if (st == L_RUNNING)
        return WL_RUNNING;
    // An answer is shown again for a while; a failure is shown once and then
    // asked again, so that a server set up or back since is asked.
    bool same = st == L_DONE && kind == g_kind && strncmp(text, g_text, sizeof g_text - 1) == 0;
    bool keep = same && (g_slot >= 0 ? plat_ms32() - g_done_ms <= KEEP_MS : !g_failure_shown);
    if (!keep) {
        g_failure_shown = false;
        snprintf(g_text, sizeof g_text, "%s", text);
        g_kind = kind;
        const char* why = whois_prepare(&g_run, text, kind);
        if (why) {
            g_slot = -1;
            g_msg = why;
            g_done_ms = plat_ms32();
            g_state.store(L_DONE, std::memory_order_release);
        } else {
            g_state.store(L_RUNNING, std::memory_order_release);
            if (plat_thread_start(run_query, nullptr, 0) != 0) {
                g_slot = -1;
                g_msg = "Whois lookup could not be started";
                g_done_ms = plat_ms32();
                g_state.store(L_DONE, std::memory_order_release);
            } else {
                return WL_RUNNING;
            }
        }
    }
    if (g_slot < 0)
        g_failure_shown = true;
    *run = &g_run;
    *slot = g_slot;
    *msg = g_msg;
    return WL_DONE;
}

void whois_lookup_drain()
{
    while (g_state.load(std::memory_order_acquire) == L_RUNNING)
        plat_sleep_ms(10);
}

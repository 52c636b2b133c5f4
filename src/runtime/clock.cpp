#include "runtime/clock.h"

#include "platform/clock.h"
#include "runtime/panic.h"
#include "runtime/task.h"


std::atomic<uint32_t> ticks{0};

namespace {
std::atomic<void (*)()> g_second_hook{nullptr};
std::atomic<void (*)()> g_tick_hook{nullptr};
std::atomic<bool> g_clock_started{false};
int g_clock_key;
Task g_clock_task;

// 18 ticks make a second exactly: each pass waits for an absolute deadline, so
// the work done in a pass never makes the clock drift.
constexpr int64_t TICK_NS = 1000000000LL / TICKS_PER_SEC;

void wintime_proc(void*)
{
    if (!g_clock_started.load())
        plat_sleep_ms(100);
    Task* self = &g_clock_task;
    int64_t next = plat_mono_ns();
    for (;;) {
        next += TICK_NS;
        self->state.store(TS_SLEEPING);
        self->sleeps.fetch_add(1, std::memory_order_relaxed);
        plat_sleep_until_ns(next);
        self->state.store(TS_RUNNING);
        uint32_t now = ticks.fetch_add(1) + 1;
        if (now % TICKS_PER_SEC == 1) {
            if (void (*fn)() = g_second_hook.load())
                fn();
        }
        if (void (*fn)() = g_tick_hook.load())
            fn();
        // After a long stall (a stopped debugger, a loaded machine) do not race to catch up.
        int64_t now_ns = plat_mono_ns();
        if (now_ns - next > 1000000000LL)
            next = now_ns;
    }
}
}  // namespace

void clock_set_second_hook(void (*fn)()) { g_second_hook.store(fn); }

void clock_set_tick_hook(void (*fn)()) { g_tick_hook.store(fn); }

void clock_init()
{
    if (task_start(&g_clock_task, &g_clock_key, "W32 timer", "wintime_proc", wintime_proc) != 0)
        panic("clock_init");
    g_clock_started.store(true);
}

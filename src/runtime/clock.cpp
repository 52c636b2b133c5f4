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

// Driven by a capture file: the time of tick 0, the passes run since, and the
// capture's time now. -1: the clock runs live.
std::atomic<int64_t> g_offline_now{-1};
int64_t g_offline_base;
uint64_t g_offline_passes;
constexpr int64_t USEC_PER_SEC = 1000000;
constexpr int64_t LONGEST_GAP_USEC = 86400 * USEC_PER_SEC;

// One pass of the clock, the same whoever drives it.
void clock_pass()
{
    uint32_t now = ticks.fetch_add(1) + 1;
    if (now % TICKS_PER_SEC == 1) {
        if (void (*fn)() = g_second_hook.load())
            fn();
    }
    if (void (*fn)() = g_tick_hook.load())
        fn();
}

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
        clock_pass();
        // After a long stall (a stopped debugger, a loaded machine) do not race to catch up.
        int64_t now_ns = plat_mono_ns();
        if (now_ns - next > 1000000000LL)
            next = now_ns;
    }
}

int64_t offline_due(uint64_t pass)
{
    return g_offline_base + (int64_t)(pass * (uint64_t)USEC_PER_SEC / TICKS_PER_SEC);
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

void clock_offline_begin(int64_t first_usec)
{
    g_offline_base = first_usec;
    g_offline_passes = 0;
    g_offline_now.store(first_usec);
}

bool clock_offline_step(int64_t usec)
{
    int64_t now = g_offline_now.load();
    if (now < 0)
        return false;
    int64_t due = offline_due(g_offline_passes + 1);
    if (usec - due > LONGEST_GAP_USEC) {
        // Rebased so that the next pass is due one tick after the jump.
        g_offline_base = usec - offline_due(g_offline_passes) + g_offline_base;
        due = offline_due(g_offline_passes + 1);
    }
    if (due <= usec) {
        g_offline_passes++;
        if (due > now)
            g_offline_now.store(due);
        clock_pass();
        return true;
    }
    if (usec > now)
        g_offline_now.store(usec);
    return false;
}

int64_t clock_offline_usec() { return g_offline_now.load(std::memory_order_relaxed); }

void clock_offline_end() { g_offline_now.store(-1); }

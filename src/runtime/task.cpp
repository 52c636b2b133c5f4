#include "runtime/task.h"

#include "platform/clock.h"
#include "platform/fault.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "runtime/clock.h"
#include "runtime/panic.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <chrono>
#include <cstdio>

namespace {
std::mutex g_table_mu;  // serialises registration; lookups read without it
std::atomic<Task*> g_tasks[MAX_TASKS];
std::atomic<int> g_ntasks{0};

const char* const STATE_TEXT[] = {
    "PREINIT\t", "SLEEPING", "IDLE \t",  "BLOCKED ", "RUNNING ",  "READY \t",   "SOCK-SLEEP",
    "GET-MSG ",  "NDIS-EV1 ", "NDIS-EV2 ", "NDIS-RX ", "NDIS-TX ", "MUTEXWAIT ",
};

void task_body(void* p)
{
    Task* t = static_cast<Task*>(p);
    t->tid.store(plat_thread_id());
    // Start gate: newtask holds the table until this record is in it.
    { std::lock_guard<std::mutex> gate(g_table_mu); }
    fault_thread_enter(t->label ? t->label : t->name);
    t->entry(t->arg);
}

Task* find_by_tid(int tid)
{
    int n = g_ntasks.load(std::memory_order_acquire);
    for (int i = 0; i < n; i++) {
        Task* t = g_tasks[i].load(std::memory_order_acquire);
        if (t->tid.load() == tid)
            return t;
    }
    return nullptr;
}
}  // namespace

const char* task_state_text(int state)
{
    if (state < 0 || state > TS_MUTEXWAIT)
        return "BAD-STATE";
    return STATE_TEXT[state];
}

int task_count() { return g_ntasks.load(std::memory_order_acquire); }

Task* task_at(int i) { return i >= 0 && i < task_count() ? g_tasks[i].load(std::memory_order_acquire) : nullptr; }

int newtask(Task* t)
{
    std::lock_guard<std::mutex> lk(g_table_mu);
    if (g_ntasks.load() >= MAX_TASKS) {
        trap();
        plat_exit(-1);
    }
    if (t->entry) {
        if (plat_thread_start(task_body, t, t->stack) != 0)
            return RC_FAILED;
    }
    {
        std::lock_guard<std::mutex> ev(t->ev.mu);
        t->ev.generation = 0;
        t->ev.created = true;
    }
    int n = g_ntasks.load();
    g_tasks[n].store(t, std::memory_order_release);
    g_ntasks.store(n + 1, std::memory_order_release);
    return 0;
}

int task_start(Task* t, const void* key, const char* name, const char* label, void (*entry)(void*))
{
    t->key = key;
    snprintf(t->name, sizeof t->name, "%s", name);
    t->label = label;
    t->entry = entry;
    return newtask(t);
}

Task* task_current() { return find_by_tid(plat_thread_id()); }

Task* task_sleep(uint32_t nticks)
{
    Task* t = task_current();
    if (!t) {
        if (ticks.load() > 10)
            panic("TH_SLEEP 2");
        plat_sleep_ms(nticks * TICK_MS);
        return nullptr;
    }
    t->state.store(TS_SLEEPING);
    t->sleeps.fetch_add(1, std::memory_order_relaxed);
    plat_sleep_ms(nticks * TICK_MS);
    t->state.store(TS_RUNNING);
    return t;
}

int task_wake(const void* key)
{
    Task* t = nullptr;
    int n = task_count();
    for (int i = 0; i < n && !t; i++) {
        Task* c = g_tasks[i].load(std::memory_order_acquire);
        if (c->key == key)
            t = c;
    }
    if (!t || !t->ev.created) {
        trap();
        return RC_FAILED;
    }
    // Ready before the generation moves: once the task has run and blocked
    // again, a later store would show it ready while it waits.
    {
        std::lock_guard<std::mutex> lk(t->ev.mu);
        t->state.store(TS_READY);
        t->ev.generation++;
    }
    t->ev.cv.notify_all();
    t->wakes.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void task_block() { task_block_since(task_wake_mark(), 0); }

uint64_t task_wake_mark()
{
    Task* t = task_current();
    if (!t) {
        trap();
        return 0;
    }
    std::lock_guard<std::mutex> lk(t->ev.mu);
    return t->ev.generation;
}

void task_block_since(uint64_t mark, uint32_t nticks)
{
    Task* t = task_current();
    if (!t) {
        trap();
        return;
    }
    t->state.store(TS_BLOCKED);
    t->blocks.fetch_add(1, std::memory_order_relaxed);
    {
        std::unique_lock<std::mutex> lk(t->ev.mu);
        auto woken = [&] { return t->ev.generation != mark; };
        if (nticks == 0)
            t->ev.cv.wait(lk, woken);
        else
            t->ev.cv.wait_for(lk, std::chrono::milliseconds((uint64_t)nticks * TICK_MS), woken);
    }
    t->state.store(TS_RUNNING);
}

void task_set_state(TaskState state)
{
    if (Task* t = task_current())
        t->state.store(state);
}

void task_yield()
{
    if (Task* t = task_current())
        t->yields.fetch_add(1, std::memory_order_relaxed);
    task_sleep(1);
}

void threads_list()
{
    console_printf(nullptr,
                   "Status of threads\n Name   \t\t state \t\tblocks \tsleeps \twakes \tyields\tpriority \tcrit\n");
    int n = task_count();
    for (int i = 0; i < n; i++) {
        Task* t = task_at(i);
        console_printf(nullptr, "%8s  \t%s \t%u  \t%u \t%u \t%u \t0x%x \t%d\n", t->name,
                       task_state_text(t->state.load()), t->blocks.load(), t->sleeps.load(), t->wakes.load(),
                       t->yields.load(), 0u, plat_thread_priority(t->tid.load()));
    }
}

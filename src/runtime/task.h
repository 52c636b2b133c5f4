// Tasks: the registered threads of the agent, their states and counters.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

enum TaskState {
    TS_PREINIT = 0,
    TS_SLEEPING = 1,
    TS_IDLE = 2,
    TS_BLOCKED = 3,
    TS_RUNNING = 4,
    TS_READY = 5,
    TS_SOCKSLEEP = 6,
    TS_GETMSG = 7,
    TS_NDISEV1 = 8,
    TS_NDISEV2 = 9,
    TS_NDISRX = 10,
    TS_NDISTX = 11,
    TS_MUTEXWAIT = 12,
};

// A pulse releases whoever waits at that moment and is lost otherwise.
struct TaskEvent {
    std::mutex mu;
    std::condition_variable cv;
    uint64_t generation = 0;
    bool created = false;
};

struct Task {
    const void* key = nullptr;    // wake key: an address owned by the task
    char name[24] = {};
    const char* label = nullptr;  // crash-report label of the thread body; name when null
    void (*entry)(void*) = nullptr;
    void* arg = nullptr;
    uint32_t stack = 8192;        // recorded; the platform gives every thread more
    std::atomic<int> tid{0};
    std::atomic<int> state{TS_PREINIT};
    std::atomic<uint32_t> blocks{0}, sleeps{0}, wakes{0}, yields{0};
    TaskEvent ev;
};

constexpr int MAX_TASKS = 14;
constexpr unsigned TICK_MS = 55;

int newtask(Task* t);
// A task of the agent's own: its wake key, name, crash-report label and body
// filled in, then newtask.
int task_start(Task* t, const void* key, const char* name, const char* label, void (*entry)(void*));
Task* task_current();
Task* task_sleep(uint32_t nticks);
int task_wake(const void* key);
void task_block();
// For a task that waits for work: take the mark, look for work, then block
// since the mark. A wake that came after the mark ends the block at once, so
// work queued between the look and the block is not missed. nticks 0 waits
// without a limit.
uint64_t task_wake_mark();
void task_block_since(uint64_t mark, uint32_t nticks);
void task_yield();
// The calling task's state while it waits in a way of its own (the web
// server's socket wait); nothing for a thread that is no task.
void task_set_state(TaskState state);
void threads_list();  // the "threads" console listing

int task_count();
Task* task_at(int i);
const char* task_state_text(int state);

#include "runtime/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {
bool eventually(const std::function<bool()>& cond)
{
    for (int i = 0; i < 1000; i++) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A task looks for work after taking its mark; a wake that comes before it
// blocks must not be lost.
TEST(TaskWake, WakeBeforeTheBlockEndsItAtOnceAndALimitEndsItToo)
{
    static int key;
    static std::atomic<int> step{0};
    static Task& t = *new Task;  // leaked: its thread stays blocked on it
    t.key = &key;
    snprintf(t.name, sizeof t.name, "marker");
    t.entry = [](void*) {
        uint64_t mark = task_wake_mark();
        step.store(1);
        while (step.load() != 2)
            std::this_thread::yield();
        task_block_since(mark, 0);  // the wake came already
        step.store(3);
        task_block_since(task_wake_mark(), 2);  // nobody wakes it: the limit does
        step.store(4);
        task_block_since(task_wake_mark(), 0);
    };
    ASSERT_EQ(newtask(&t), 0);
    ASSERT_TRUE(eventually([] { return step.load() == 1; }));
    task_wake(&key);
    step.store(2);
    EXPECT_TRUE(eventually([] { return step.load() == 4; })) << step.load();
}
}  // namespace

#include "runtime/task.h"

#include "capture.h"
#include "runtime/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {
int g_key_a, g_key_b;
// Leaked on purpose: a condition variable must not be destroyed under its waiter at exit.
Task& g_task_a = *new Task;
std::atomic<int> g_released{0};

void blocker(void*)
{
    for (;;) {
        task_block();
        g_released.fetch_add(1);
    }
}

Task* start_blocker()
{
    static bool started = false;
    if (!started) {
        g_task_a.key = &g_key_a;
        snprintf(g_task_a.name, sizeof g_task_a.name, "blocker");
        g_task_a.entry = blocker;
        EXPECT_EQ(newtask(&g_task_a), 0);
        started = true;
    }
    return &g_task_a;
}

bool wait_state(Task* t, int state)
{
    for (int i = 0; i < 2000; i++) {
        if (t->state.load() == state)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}
}  // namespace

TEST(Task, WakeReleasesABlockedTask)
{
    Task* t = start_blocker();
    ASSERT_TRUE(wait_state(t, TS_BLOCKED));
    int before = g_released.load();
    uint32_t wakes = t->wakes.load();
    EXPECT_EQ(task_wake(&g_key_a), 0);
    EXPECT_EQ(t->wakes.load(), wakes + 1);
    for (int i = 0; i < 2000 && g_released.load() == before; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(g_released.load(), before + 1);
    EXPECT_TRUE(wait_state(t, TS_BLOCKED));
    EXPECT_GE(t->blocks.load(), 2u);
}

TEST(Task, WakeWithUnknownKeyIsTrapped)
{
    OutputCapture out;
    EXPECT_EQ(task_wake(&g_key_b), -1);
    EXPECT_NE(OutputCapture::console().find("warning: trap at file"), std::string::npos);
}

TEST(Task, WakeOfATaskThatIsNotBlockedOnlyMarksIt)
{
    // The main thread's record has no thread of its own to release.
    static int key;
    static Task t;
    t.key = &key;
    snprintf(t.name, sizeof t.name, "idle");
    ASSERT_EQ(newtask(&t), 0);
    EXPECT_EQ(task_wake(&key), 0);
    EXPECT_EQ(t.state.load(), TS_READY);
    EXPECT_EQ(t.wakes.load(), 1u);
}

TEST(Task, ListingHasHeaderAndOneRowPerTask)
{
    ASSERT_TRUE(wait_state(start_blocker(), TS_BLOCKED));
    OutputCapture out;
    threads_list();
    const std::string& s = OutputCapture::console();
    EXPECT_EQ(s.rfind("Status of threads\n Name   \t\t state \t\tblocks \tsleeps \twakes \tyields\tpriority \tcrit\n", 0),
              0u);
    EXPECT_NE(s.find(" blocker  \tBLOCKED  \t"), std::string::npos) << s;
    size_t rows = 0;
    for (char c : s)
        rows += c == '\n';
    EXPECT_EQ(rows, 2u + (size_t)task_count());
}

TEST(Task, StateTexts)
{
    EXPECT_STREQ(task_state_text(TS_PREINIT), "PREINIT\t");
    EXPECT_STREQ(task_state_text(TS_GETMSG), "GET-MSG ");
    EXPECT_STREQ(task_state_text(TS_MUTEXWAIT), "MUTEXWAIT ");
    EXPECT_STREQ(task_state_text(13), "BAD-STATE");
    EXPECT_STREQ(task_state_text(-1), "BAD-STATE");
}

TEST(TaskDeath, FifteenthTaskEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            trace_set_console_sink([](const char* t, size_t n) { fwrite(t, 1, n, stderr); });
            static Task tasks[MAX_TASKS + 1];
            static int keys[MAX_TASKS + 1];
            for (int i = task_count(); i <= MAX_TASKS; i++) {
                tasks[i].key = &keys[i];
                snprintf(tasks[i].name, sizeof tasks[i].name, "t%d", i);
                newtask(&tasks[i]);
            }
            _exit(0);  // not reached
        },
        testing::ExitedWithCode(255), "warning: trap at file");
}

TEST(TaskDeath, SleepOutsideATaskPanicsAfterTenTicks)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ticks.store(10);
    EXPECT_EQ(task_sleep(1), nullptr);  // early start-up: a plain sleep
    EXPECT_EXIT(
        {
            if (chdir(testing::TempDir().c_str()) != 0)
                _exit(1);
            ticks.store(11);
            task_sleep(1);
            _exit(0);
        },
        testing::ExitedWithCode(255), "");
    ticks.store(0);
}

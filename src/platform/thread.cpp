#include "platform/thread.h"

#include <cerrno>
#include <new>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
struct Start {
    void (*fn)(void*);
    void* arg;
};

void* trampoline(void* p)
{
    Start s = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    s.fn(s.arg);
    return nullptr;
}
}  // namespace

int plat_thread_start(void (*fn)(void*), void* arg, size_t stack)
{
    const size_t min_stack = 256 * 1024;
    if (stack < min_stack)
        stack = min_stack;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    Start* s = new (std::nothrow) Start{fn, arg};
    if (!s) {
        pthread_attr_destroy(&attr);
        return -ENOMEM;
    }
    pthread_t th;
    int rc = pthread_create(&th, &attr, trampoline, s);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete s;
        return -rc;
    }
    return 0;
}

namespace {
// Asked on every lock: keep the system call out of the frame path. A forked
// child is a new thread of a new process, so it forgets the parent's id.
thread_local int t_tid = 0;
const int g_atfork = pthread_atfork(nullptr, nullptr, [] { t_tid = 0; });
}  // namespace

int plat_thread_id()
{
    (void)g_atfork;
    if (t_tid == 0)
        t_tid = (int)syscall(SYS_gettid);
    return t_tid;
}

int plat_thread_priority(int tid)
{
    errno = 0;
    int p = getpriority(PRIO_PROCESS, (id_t)tid);
    return errno ? 0 : p;
}

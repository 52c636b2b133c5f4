#include "runtime/lock.h"

#include "platform/thread.h"

#include "runtime/panic.h"
#include "runtime/trace.h"

Lock* lk_largepool;
Lock* lk_smallpool;
Lock* lk_emptypool;
Lock* lk_alertfree;
Lock* lk_alertpend;
Lock* lk_blocklist;
Lock* lk_community;
Lock* lk_conns;
Lock* lk_machosts;
Lock* lk_iphosts;
Lock* lk_blockindex;
Lock* lk_spare;

static Lock g_locks[12];

void locks_create()
{
    Lock** homes[12] = {&lk_largepool, &lk_smallpool, &lk_emptypool, &lk_alertfree,
                        &lk_alertpend, &lk_blocklist, &lk_community, &lk_conns,
                        &lk_machosts,  &lk_iphosts,   &lk_blockindex, &lk_spare};
    for (int i = 0; i < 12; i++) {
        g_locks[i].home = homes[i];
        *homes[i] = &g_locks[i];
    }
}

// The counters change only while the lock is held, so plain loads and stores
// do (no locked read-modify-write on the frame path); other threads only read them.
namespace {
void bump(std::atomic<uint32_t>& c) { c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
}  // namespace

void lock_enter(Lock* lk)
{
    if (!lk || !lk->home || *lk->home != lk)
        panic("lock");
    lk->cs.lock();
    lk->owner.store(plat_thread_id(), std::memory_order_relaxed);
    bump(lk->locks);
    int d = lk->depth.load(std::memory_order_relaxed) + 1;
    lk->depth.store(d, std::memory_order_relaxed);
    if (d != 1)
        trap();  // taken again by its holder: go on holding it
}

void lock_leave(Lock* lk)
{
    if (!lk || !lk->home || *lk->home != lk)
        panic("unlock");
    int d = lk->depth.load(std::memory_order_relaxed);
    if (lk->owner.load(std::memory_order_relaxed) != plat_thread_id() || d <= 0) {
        trap();  // not held by this thread: there is nothing it can leave
        return;
    }
    bump(lk->unlocks);
    lk->depth.store(d - 1, std::memory_order_relaxed);
    if (d != 1)
        trap();
    else
        lk->owner.store(0, std::memory_order_relaxed);
    lk->cs.unlock();
}

int lock_depth(Lock* lk) { return lk->depth.load(std::memory_order_relaxed); }

bool lock_held(Lock* lk) { return lock_depth(lk) > 0 && lk->owner.load() == plat_thread_id(); }

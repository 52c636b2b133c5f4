// The in-flight and reader counts, and the waits that let a deleter free what
// it unlinked.
//
// Each count has two slots and an epoch of its own. Whoever enters takes the
// slot of the current epoch; a deleter moves the epoch on and waits for the
// old slot to empty. Everyone in the old slot entered before the move, and
// whoever entered after it can no longer reach a record unlinked before it.
// Entering re-reads the epoch after counting itself in, so a move in between
// sends it round again. A deleter is never held up by frames or pages that
// arrive after it started.
//
// Frames count themselves in a slot pair of their thread's own (a shared
// line written by every capture thread for every frame would cost more than
// the frame's decoding), ordered by a compiler barrier only: the deleter
// issues the process-wide barrier for them before it reads the slots. A
// thread beyond the table, or a kernel without that barrier, takes the shared
// pair and the full barrier of its read-modify-write.
//
// Frames never block inside the decoder, so their wait always ends. A page
// reader may hold on past the limit: its slot is then marked, and what was
// unlinked meanwhile is freed only once that slot has been seen empty.
#include "netdb/guard.h"

#include "netdb/reclaim.h"
#include "platform/membar.h"
#include "runtime/result.h"
#include "runtime/task.h"
#include "runtime/trace.h"

#include <atomic>
#include <mutex>
#include <thread>

uint32_t readers_wait_limit = 180;

namespace {
struct Count {
    std::atomic<uint32_t> epoch{0};
    std::atomic<uint32_t> slot[2];
};
Count g_inflight;
Count g_readers;

// The frame slots of one thread, a cache line of its own.
struct alignas(64) ThreadSlots {
    std::atomic<uint32_t> slot[2];
    std::atomic<bool> taken;
};
constexpr int THREAD_SLOTS = 64;
ThreadSlots g_thread_slots[THREAD_SLOTS];

// A thread's claim on its slots, given back when the thread ends.
struct SlotClaim {
    ThreadSlots* mine = nullptr;
    bool tried = false;
    ~SlotClaim()
    {
        // A frame still counted in keeps the slots out of use for good.
        if (mine && mine->slot[0].load() == 0 && mine->slot[1].load() == 0)
            mine->taken.store(false);
    }
};
thread_local SlotClaim t_claim;

ThreadSlots* my_slots()
{
    if (t_claim.mine || t_claim.tried)
        return t_claim.mine;
    t_claim.tried = true;
    if (!plat_membar_ready())
        return nullptr;
    for (ThreadSlots& t : g_thread_slots) {
        bool free = false;
        if (t.taken.compare_exchange_strong(free, true)) {
            t_claim.mine = &t;
            break;
        }
    }
    return t_claim.mine;
}

// Frames counted in slot s, by threads and in the shared pair.
uint32_t frames_in(int s)
{
    uint32_t n = g_inflight.slot[s].load();
    for (ThreadSlots& t : g_thread_slots)
        n += t.slot[s].load(std::memory_order_acquire);
    return n;
}
std::atomic<bool> g_reader_stuck[2];  // a reader of this slot outlived a wait
std::mutex g_wait_mu;  // one epoch move and its wait at a time

// A frame is out of the decoder within microseconds: look again a little
// while before sleeping a whole tick, so a deletion does not keep its
// interface suspended (and its frames dropped) for ticks on end.
constexpr int QUICK_LOOKS = 1000;

int enter(Count* c)
{
    for (;;) {
        uint32_t e = c->epoch.load();
        int s = (int)(e & 1);
        c->slot[s].fetch_add(1);
        if (c->epoch.load() == e)
            return s;
        c->slot[s].fetch_sub(1);
    }
}

void leave(Count* c, int s)
{
    if (s != 0 && s != 1) {
        trap();
        return;
    }
    if (c->slot[s].fetch_sub(1) == 0) {
        // More leaves than enters: put the count back rather than wrap it.
        c->slot[s].fetch_add(1);
        trap();
    }
}

// Waits until in() is 0; false when it was not after limit ticks.
template <class In>
bool drain(In in, uint32_t limit)
{
    for (int i = 0; i < QUICK_LOOKS; i++) {
        if (in() == 0)
            return true;
        std::this_thread::yield();
    }
    for (uint32_t waited = 0; in() != 0; waited++) {
        if (waited >= limit)
            return false;
        task_sleep(1);
    }
    return true;
}

bool drain(std::atomic<uint32_t>* count, uint32_t limit)
{
    return drain([count] { return count->load(); }, limit);
}

// Moves the count's epoch on and waits for the old slot; *slot the old one.
bool turn(Count* c, uint32_t limit, int* slot)
{
    int s = (int)(c->epoch.fetch_add(1) & 1);
    if (slot)
        *slot = s;
    return drain(&c->slot[s], limit);
}

// The same for frames, whose threads' own slots count too.
bool frames_turn(uint32_t limit, int* slot)
{
    int s = (int)(g_inflight.epoch.fetch_add(1) & 1);
    if (plat_membar_ready())
        plat_membar();
    if (slot)
        *slot = s;
    return drain([s] { return frames_in(s); }, limit);
}

// The readers part of a wait; the caller holds g_wait_mu. 0, or RC_FAILED
// with *slot the reader slot that must be seen empty before freeing.
int readers_turn(int* slot)
{
    int s;
    if (!turn(&g_readers, readers_wait_limit, &s)) {
        g_reader_stuck[s].store(true);
        *slot = s;
        return RC_FAILED;
    }
    g_reader_stuck[s].store(false);
    // A reader that outlived an earlier wait sits in the other slot.
    int o = s ^ 1;
    if (g_reader_stuck[o].load()) {
        if (g_readers.slot[o].load() != 0) {
            *slot = o;
            return RC_FAILED;
        }
        g_reader_stuck[o].store(false);
    }
    *slot = s;
    return 0;
}
}  // namespace

int inflight_enter()
{
    ThreadSlots* t = my_slots();
    if (!t)
        return enter(&g_inflight);
    for (;;) {
        uint32_t e = g_inflight.epoch.load(std::memory_order_relaxed);
        int s = (int)(e & 1);
        // Only this thread writes its slots: a plain add, then the epoch again.
        t->slot[s].store(t->slot[s].load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (g_inflight.epoch.load(std::memory_order_relaxed) == e)
            return s;
        t->slot[s].store(t->slot[s].load(std::memory_order_relaxed) - 1, std::memory_order_release);
    }
}

void inflight_leave(int slot)
{
    ThreadSlots* t = t_claim.mine;
    if (!t) {
        leave(&g_inflight, slot);
        return;
    }
    if (slot != 0 && slot != 1) {
        trap();
        return;
    }
    uint32_t n = t->slot[slot].load(std::memory_order_relaxed);
    if (n == 0) {
        trap();  // more leaves than enters
        return;
    }
    // Release: what the frame read of the tables comes before its leaving.
    t->slot[slot].store(n - 1, std::memory_order_release);
}
int readers_enter() { return enter(&g_readers); }
void readers_leave(int slot) { leave(&g_readers, slot); }

uint32_t inflight_count() { return frames_in(0) + frames_in(1); }
uint32_t readers_count() { return g_readers.slot[0].load() + g_readers.slot[1].load(); }

int readers_wait()
{
    if (readers_count() == 0)
        return 0;
    std::lock_guard<std::mutex> lk(g_wait_mu);
    int slot;
    return readers_turn(&slot);
}

bool readers_slot_clear(int slot)
{
    if (g_readers.slot[slot & 1].load() != 0)
        return false;
    g_reader_stuck[slot & 1].store(false);
    return true;
}

int netdb_grace_slot(bool readers_too, int* slot)
{
    std::lock_guard<std::mutex> lk(g_wait_mu);
    if (!frames_turn(180, nullptr)) {
        trap();  // something keeps a frame inside the decoder
        drain([] { return frames_in(0); }, UINT32_MAX);
        drain([] { return frames_in(1); }, UINT32_MAX);
    }
    int s = 0;
    int rc = readers_too ? readers_turn(&s) : 0;
    if (slot)
        *slot = s;
    return rc;
}

int netdb_grace() { return netdb_grace_slot(true, nullptr); }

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
// Frames never block inside the decoder, so their wait always ends. A page
// reader may hold on past the limit: its slot is then marked, and what was
// unlinked meanwhile is freed only once that slot has been seen empty.
#include "netdb/guard.h"

#include "netdb/reclaim.h"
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

// Waits until the slot is empty; false when it was still occupied after
// limit ticks.
bool drain(std::atomic<uint32_t>* count, uint32_t limit)
{
    for (int i = 0; i < QUICK_LOOKS; i++) {
        if (count->load() == 0)
            return true;
        std::this_thread::yield();
    }
    for (uint32_t waited = 0; count->load() != 0; waited++) {
        if (waited >= limit)
            return false;
        task_sleep(1);
    }
    return true;
}

// Moves the count's epoch on and waits for the old slot; *slot the old one.
bool turn(Count* c, uint32_t limit, int* slot)
{
    int s = (int)(c->epoch.fetch_add(1) & 1);
    if (slot)
        *slot = s;
    return drain(&c->slot[s], limit);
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

int inflight_enter() { return enter(&g_inflight); }
void inflight_leave(int slot) { leave(&g_inflight, slot); }
int readers_enter() { return enter(&g_readers); }
void readers_leave(int slot) { leave(&g_readers, slot); }

uint32_t inflight_count() { return g_inflight.slot[0].load() + g_inflight.slot[1].load(); }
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
    if (!turn(&g_inflight, 180, nullptr)) {
        trap();  // something keeps a frame inside the decoder
        drain(&g_inflight.slot[0], UINT32_MAX);
        drain(&g_inflight.slot[1], UINT32_MAX);
    }
    int s = 0;
    int rc = readers_too ? readers_turn(&s) : 0;
    if (slot)
        *slot = s;
    return rc;
}

int netdb_grace() { return netdb_grace_slot(true, nullptr); }

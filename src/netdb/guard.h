// Who may still hold a record of the network database: frames inside the
// decoder (the in-flight count) and pages walking the tables (the reader
// count). A deleter unlinks and marks a record first, then waits until every
// frame and reader that could have reached it has left, and only then frees it.
#pragma once
#include <cstdint>

#include "runtime/result.h"

// A frame entering the decoder past its link-layer classification. The slot
// returned goes back to inflight_leave on every path out; it never blocks.
int inflight_enter();
void inflight_leave(int slot);

// A page or console listing walking the tables. Records it reaches stay
// allocated until readers_leave; pointers must not be kept past it.
int readers_enter();
void readers_leave(int slot);

// A reader for the length of a scope.
struct TablesReader {
    int slot = readers_enter();
    TablesReader() = default;
    TablesReader(const TablesReader&) = delete;
    TablesReader& operator=(const TablesReader&) = delete;
    ~TablesReader() { readers_leave(slot); }
};

// 0 at once when no reader holds the tables, else once every reader that
// held them at the call has left (readers arriving later do not hold it up);
// RC_FAILED when one still held them after readers_wait_limit ticks. Deleters
// call it first and skip their deletion on RC_FAILED.
int readers_wait();
extern uint32_t readers_wait_limit;  // 180

// Frames and readers in the tables now (both slots), for the console and tests.
uint32_t inflight_count();
uint32_t readers_count();

// Waits until every frame that entered the decoder before the call has left,
// and every reader too (a reader is waited for at most readers_wait_limit
// ticks: then RC_FAILED). Deleters call it between unlinking and freeing; it
// must run on a task (it sleeps a tick at a time while someone is inside).
int netdb_grace();

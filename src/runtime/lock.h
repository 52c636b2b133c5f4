// The twelve locks. Other code reaches each through its home variable.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

struct Lock {
    std::recursive_mutex cs;
    std::atomic<int> depth{0};
    std::atomic<int> owner{0};  // kernel thread id of the holder
    std::atomic<uint32_t> locks{0};
    std::atomic<uint32_t> unlocks{0};
    Lock** home = nullptr;
};

extern Lock* lk_largepool;   // (1) large-buffer pool
extern Lock* lk_smallpool;   // (2) small-buffer pool
extern Lock* lk_emptypool;   // (3) empty-header pool
extern Lock* lk_alertfree;   // (4) free alert and log events
extern Lock* lk_alertpend;   // (5) pending alert and log events
extern Lock* lk_blocklist;   // (6) block lists
extern Lock* lk_community;   // (7) community data
extern Lock* lk_conns;       // (8) connection table
extern Lock* lk_machosts;    // (9) MAC host table
extern Lock* lk_iphosts;     // (10) IP host table
extern Lock* lk_blockindex;  // (11) block-list index and its timed entries
extern Lock* lk_spare;       // (12) the spare queue

void locks_create();  // stores each lock into its home variable
void lock_enter(Lock* lk);
void lock_leave(Lock* lk);
int lock_depth(Lock* lk);
// True when this thread holds lk.
bool lock_held(Lock* lk);

// A lock held for the length of a scope.
struct LockHold {
    Lock* lk;
    explicit LockHold(Lock* l) : lk(l) { lock_enter(lk); }
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;
    ~LockHold() { lock_leave(lk); }
};

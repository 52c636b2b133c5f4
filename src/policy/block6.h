// IPv6 addresses that DNS answers give for blocked names. They are held in
// memory only (the community files keep IPv4 addresses alone) and block with
// the name's reason and state, for as long as the answer's time-to-live says.
#pragma once
#include <atomic>
#include <cstdint>

struct BlockedName;

constexpr int BLOCK6_MAX = 256;

// Links addr, answered for the blocked name n with time-to-live ttl, to n:
// a new entry, or the old one's hold renewed. An address held for another
// name is refused and counted in dns_crossmatches. When the table is full
// the entry nearest its end gives way (counted). 0, or RC_FAILED.
// Takes the index lock itself.
int block6_learn(BlockedName* n, const uint8_t addr[16], uint32_t ttl);
// The live name entry an address was learned for: none when it was not,
// its hold has run out, or the name has gone from the lists since. Takes the
// index lock itself; a caller that keeps the entry holds it around the call.
BlockedName* block6_find(const uint8_t addr[16]);
// Moves on whenever an address comes to be held (new, or learned again after
// its hold ran out) or the table is emptied.
extern std::atomic<uint32_t> block6_generation;
// Copies up to max addresses the table holds now into out; their number.
int block6_addrs(uint8_t (*out)[16], int max);
// Entries in use (held or run out, not yet reused).
int block6_count();
void block6_clear();

extern std::atomic<uint32_t> block6_displaced;

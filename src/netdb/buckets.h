// Bucket counts and bucket hashing of the host and connection tables. The
// hash is keyed by secret words drawn at every start, so a sender on the
// network cannot choose addresses or ports that share a bucket; the counts
// follow the tables' limits ("Max conns", "Max MAC hosts", "Max IP hosts").
#pragma once
#include <atomic>
#include <cstdint>
#include <new>

#include "runtime/result.h"

// The largest count of any table; connection identifiers keep this many
// bits for their bucket.
constexpr int BUCKET_BITS_MAX = 20;
constexpr uint32_t BUCKETS_MAX = 1u << BUCKET_BITS_MAX;
constexpr uint32_t BUCKETS_MIN = 64;

// The keys of the hash; fixed words until tables_init draws them.
extern uint64_t bucket_key[4];

// 64 bits of a and b, every bit of both mixed into every bit of the result
// (a widening multiply of the keyed words, folded).
inline uint64_t bucket_mix(uint64_t a, uint64_t b, int key)
{
    unsigned __int128 p = (unsigned __int128)(a ^ bucket_key[key]) * (b ^ bucket_key[(key + 1) & 3]);
    return (uint64_t)p ^ (uint64_t)(p >> 64);
}

// The power of two at or above limit, within BUCKETS_MIN and BUCKETS_MAX.
uint32_t buckets_for(int64_t limit);

// At start, once the parameters are read and before any record is made:
// the three tables sized to their limits and, with draw_keys, new keys from
// the platform's random source (a capture file's reading keeps the fixed
// ones, so that its report is the same every run). 0; RC_FAILED when no
// random bytes came; RC_NOBUF when there is no memory for the buckets.
int tables_init(bool draw_keys = true);

// Points a table at n empty heads: its fixed array when that holds n, else
// new ones kept for the run. Only while the table is empty.
template <class T>
int buckets_resize(std::atomic<T*>*& table, int* count, std::atomic<T*>* fixed, uint32_t fixed_count, uint32_t n)
{
    std::atomic<T*>* heads = fixed;
    if (n > fixed_count) {
        heads = new (std::nothrow) std::atomic<T*>[n];
        if (!heads)
            return RC_NOBUF;
    }
    for (uint32_t i = 0; i < n; i++)
        heads[i].store(nullptr);
    if (table != fixed)
        delete[] table;
    table = heads;
    *count = (int)n;
    return 0;
}

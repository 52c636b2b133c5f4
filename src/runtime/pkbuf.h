// Packet buffers: three fixed pools, filled once at start-up and recycled,
// so nothing is allocated per frame.
#pragma once
#include <cstdint>

#include "runtime/pkqueue.h"
#include "runtime/result.h"

struct NetIface;

constexpr uint32_t PK_SMALL_LEN = 128;
constexpr uint32_t PK_LARGE_LEN = 1506;
constexpr int PK_EMPTY_COUNT = 100;
constexpr int PK_SMALL_COUNT = 30;
constexpr int PK_LARGE_COUNT = 20;

constexpr uint32_t PKF_EMPTY = 0x01;  // no buffer of its own
constexpr uint32_t PKF_FREE = 0x02;   // sits in its pool
// Its bytes lie in the capture library's buffer, which is the library's again
// once the capture callback returns: whatever must outlive the callback is
// copied (pk_own), never kept.
constexpr uint32_t PKF_BORROWED = 0x04;
// A capture thread's own empty header, used frame after frame: released in
// place, never queued, so the frame path takes no pool lock.
constexpr uint32_t PKF_RESIDENT = 0x08;

struct pktbuf {
    QNode link;        // while the header sits in a queue
    uint8_t* buffer;   // first byte of the frame, its Ethernet header
    uint32_t buflen;   // capacity: 128 or 1506 for pool buffers, 0 for a free empty header
    uint8_t* data;     // network-layer data (a received frame: buffer + 14)
    uint32_t datalen;  // bytes from data on
    uint32_t stamp;    // ticks at reception; 0 while free
    uint32_t flags;    // PKF_*
    NetIface* iface;   // where the frame came from or leaves by; none while free
    int64_t usec;      // a captured frame's time stamp, µs since 1970; 0 none
};

// Creates the pools (empty, small, large). 0, or RC_FAILED when memory runs
// out; the pools built so far stay, and a later call completes them.
int pk_init();
// A header for length bytes, or none: see pk_alloc in pkbuf.cpp for the pool order.
pktbuf* pk_alloc(uint32_t length);
void pk_free(pktbuf* p);

// The empty header for this thread's next received frame: its own resident
// header when the last frame released it, else one of the empty pool (none
// when that is empty). Released with pk_free on the same thread.
pktbuf* pk_frame_header();

// Points the empty header p at a received frame in the capture library's
// buffer, for the length of the capture callback only (PKF_BORROWED). False
// (a trap) when p is not an empty header.
bool pk_borrow(pktbuf* p, const uint8_t* frame);
// Headers borrowed on this thread and not yet released: 0 again once the
// capture callback has run, else something kept a borrowed frame.
int pk_borrowed_here();
void pk_borrowed_reset();
// What a keeper of a frame (a queue, a parked frame) must keep: takes p over
// and returns p itself when its bytes are its own, else a copy of the frame
// (buffer to data + datalen, offsets kept) in a pool buffer, p released.
// None when no pool buffer is free (p released too).
pktbuf* pk_own(pktbuf* p);

struct PkPoolStats {
    uint32_t cur, max, min;
};
enum { PK_POOL_EMPTY = 0, PK_POOL_SMALL = 1, PK_POOL_LARGE = 2 };
PkPoolStats pk_pool_stats(int pool);
// The same without the pool's lock, for a reader on another thread that must
// not contend with the capture path: each figure is read whole, the three not
// at one instant.
PkPoolStats pk_pool_peek(int pool);
void pk_queues_report();  // the "queues" console report

// The agent's own UDP datagrams: a small table of sockets, one per remote
// endpoint (and adapter), reused for later datagrams to it, the oldest
// recycled when the table is full.
#pragma once
#include <cstdint>

#include "runtime/result.h"

struct pktbuf;

constexpr int UDP_SLOTS = 32;

struct UdpSlot {
    int fd;               // -1 while the slot has no socket
    uint32_t addr;        // remote, network order; 0 for any
    uint16_t port;        // remote, host order
    int iface;            // the adapter it sends out of, -1 for the routes' choice
    bool inuse;
    uint32_t recycled;    // tick of the last recycling, 0 for never
};

// A free slot's index, recycling one when none is free; -1 when none can be had.
// The caller holds the table (udp_table_lock).
int udp_getempty();
// Sends the buffer's data (data, datalen) as one datagram to addr:port, out of
// the adapter iface (-1: by the routes). The buffer is freed in every case.
// 0, or RC_NOHOST when no socket could be had or the send failed.
int udp_socksend(uint32_t addr, uint16_t port, pktbuf* p, int iface = -1);

// For tests and the console: the table as it stands, and its reset.
const UdpSlot* udp_slots();
void udp_slots_reset();  // closes every socket

// Inside the network database: how unlinked records are freed.
#pragma once
#include <cstdint>

#include "netif/nets.h"

struct Conn;
struct IpHost;
struct MacHost;

// The epoch move of netdb_grace, with the old slot; readers_too false waits
// for frames only.
int netdb_grace_slot(bool readers_too, int* slot);
bool readers_slot_clear(int slot);

// Records unlinked by a deleter (marked gone first) wait here for their free.
// Each is linked through its own retire field.
void retire_conn(Conn* c);
void retire_iphost(IpHost* h);
void retire_machost(MacHost* h);

// Frees the retired connections once no frame or reader can hold them. A
// connection is reached only through its bucket, so one wait is enough.
// Those still held by a reader past the limit are freed by a later call.
void reclaim_conns();

// For retired hosts: waits for the frames that may still be storing pointers
// to them, clears every pointer the tables hold to them (and deletes the
// connections of their ends), waits again and frees. The caller holds the
// three table locks, MAC hosts first.
void reclaim_hosts();

// Unlinking, for deleters holding the table locks (MAC hosts, IP hosts, then
// connections). Each marks the record gone, takes it out of its bucket,
// retires it and returns its successor; none (with a trap) when the record is
// not in the bucket. Nothing is freed until the matching reclaim.
Conn* conn_unlink(Conn* c, int bucket);
IpHost* iphost_unlink(IpHost* h, int bucket);

// MAC host deletions suspend their interface until the batch ends: what each
// interface's suspended value was when the batch first touched it.
struct HostBatch {
    int32_t saved[MAXNETS];
    bool touched[MAXNETS];
};
void batch_begin(HostBatch* b);
void batch_suspend(HostBatch* b, int iface);
// reclaim_hosts, then every touched interface's suspended value back.
void batch_end(HostBatch* b);
MacHost* machost_unlink(MacHost* h, int bucket, HostBatch* b);

// The three table locks in their order, and back.
void tables_lock();
void tables_unlock();

// A record out of its bucket and back in, for a change of its key; the
// caller holds the table locks. take_out is false when it was not there.
bool machost_take_out(MacHost* h);
void machost_put_in(MacHost* h);
bool iphost_take_out(IpHost* h);
void iphost_put_in(IpHost* h);

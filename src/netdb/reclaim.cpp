// Freeing what the deleters unlinked, once nothing can hold it any more.
//
// A frame that found a record just before it was unlinked may still store a
// pointer to it (make a MAC host the owner of an address, give a connection
// its IP host) until the frame leaves. So for hosts: wait for the frames,
// clear every pointer the tables hold to a record marked gone, wait for
// frames and readers again, and only then free.
#include "netdb/reclaim.h"

#include "netdb/ageing.h"
#include "netdb/conns.h"
#include "netdb/hosts.h"
#include "netdb/lanstate.h"
#include "runtime/heap.h"
#include "runtime/lock.h"
#include "runtime/trace.h"

#include <cstring>
#include <mutex>

namespace {
// Unlinked and waiting, and (per reader slot) those whose wait ran out
// while a reader still held the tables.
template <class T>
struct Retired {
    T* pending = nullptr;
    T* deferred[2] = {nullptr, nullptr};
};

std::mutex g_retire_mu;
Retired<Conn> g_conns;
Retired<IpHost> g_iphosts;
Retired<MacHost> g_machosts;

template <class T>
void push(Retired<T>* r, T* rec)
{
    std::lock_guard<std::mutex> lk(g_retire_mu);
    rec->retire_next = r->pending;
    r->pending = rec;
}

template <class T>
void free_list(T* rec)
{
    while (rec) {
        T* n = rec->retire_next;
        // Zeroed first: a pointer that escaped the rules reads none, not stale data.
        memset(static_cast<void*>(rec), 0, sizeof(T));
        heap_free(rec);
        rec = n;
    }
}

template <class T>
T* take(T** list)
{
    T* l = *list;
    *list = nullptr;
    return l;
}

template <class T>
void append(T** list, T* more)
{
    if (!more)
        return;
    T* tail = more;
    while (tail->retire_next)
        tail = tail->retire_next;
    tail->retire_next = *list;
    *list = more;
}

// After a wait on slot with result rc: free what was pending before the wait,
// or keep it for the slot; and free the kept lists whose reader slot has
// emptied since.
template <class T>
void settle(Retired<T>* r, T* batch, int rc, int slot)
{
    T* now = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_retire_mu);
        if (rc == 0)
            now = batch;
        else
            append(&r->deferred[slot], batch);
        for (int s = 0; s < 2; s++) {
            if (r->deferred[s] && readers_slot_clear(s))
                append(&now, take(&r->deferred[s]));
        }
    }
    free_list(now);
}

// Every connection one of whose ends names a host marked gone is deleted.
void scrub_conns()
{
    for (int b = 0; b < conn_buckets; b++) {
        for (Conn* c = conn_table[b].load(); c;) {
            bool stale = false;
            for (ConnEnd* e : {&c->local, &c->remote}) {
                MacHost* m = e->machost.load();
                IpHost* ip = e->iphost.load();
                if (m && m->gone.load()) {
                    e->machost.store(nullptr);
                    stale = true;
                }
                if (ip && ip->gone.load()) {
                    // Its count goes with it; the connection must not touch it again.
                    e->iphost.store(nullptr);
                    stale = true;
                }
            }
            c = stale ? conn_unlink(c, b) : c->next.load();
        }
    }
}

void scrub_hosts()
{
    for (int b = 0; b < machost_buckets; b++) {
        for (MacHost* m = machost_table[b].load(); m; m = m->next.load()) {
            IpHost* ip = m->iphost.load();
            if (ip && ip->gone.load())
                m->iphost.store(nullptr);
        }
    }
    for (int b = 0; b < iphost_buckets; b++) {
        for (IpHost* h = iphost_table[b].load(); h; h = h->next.load()) {
            MacHost* o = h->owner.load();
            if (o && o->gone.load())
                h->owner.store(nullptr);
        }
    }
    for (int i = 0; i < MAXNETS; i++) {
        MacHost* r = lanstate[i].router.load();
        if (r && r->gone.load())
            tv_clearrouter(i);
    }
    IpHost* cur = lookup_cursor.load();
    if (cur && cur->gone.load())
        lookup_cursor.store(nullptr);
}
}  // namespace

void retire_conn(Conn* c) { push(&g_conns, c); }
void retire_iphost(IpHost* h) { push(&g_iphosts, h); }
void retire_machost(MacHost* h) { push(&g_machosts, h); }

void reclaim_conns()
{
    Conn* batch;
    {
        std::lock_guard<std::mutex> lk(g_retire_mu);
        batch = take(&g_conns.pending);
    }
    int slot = 0;
    int rc = netdb_grace_slot(true, &slot);
    settle(&g_conns, batch, rc, slot);
    // Hosts kept for a reader were cleared from the tables before they were
    // kept: only that reader's slot stands between them and their free.
    settle(&g_iphosts, static_cast<IpHost*>(nullptr), 0, 0);
    settle(&g_machosts, static_cast<MacHost*>(nullptr), 0, 0);
}

void reclaim_hosts()
{
    // Frames that found a retired host before it was unlinked are gone after
    // this; later ones cannot find it.
    netdb_grace_slot(false, nullptr);
    scrub_hosts();
    scrub_conns();
    Conn* conns;
    IpHost* ips;
    MacHost* macs;
    {
        std::lock_guard<std::mutex> lk(g_retire_mu);
        conns = take(&g_conns.pending);
        ips = take(&g_iphosts.pending);
        macs = take(&g_machosts.pending);
    }
    int slot = 0;
    int rc = netdb_grace_slot(true, &slot);
    settle(&g_conns, conns, rc, slot);
    settle(&g_iphosts, ips, rc, slot);
    settle(&g_machosts, macs, rc, slot);
}

void tables_lock()
{
    lock_enter(lk_machosts);
    lock_enter(lk_iphosts);
    lock_enter(lk_conns);
}

void tables_unlock()
{
    lock_leave(lk_conns);
    lock_leave(lk_iphosts);
    lock_leave(lk_machosts);
}

void batch_begin(HostBatch* b) { memset(b, 0, sizeof *b); }

void batch_suspend(HostBatch* b, int iface)
{
    if (iface < 0 || iface >= MAXNETS) {
        trap();
        return;
    }
    int32_t old = lanstate[iface].suspended.exchange(1);
    if (!b->touched[iface]) {
        b->touched[iface] = true;
        b->saved[iface] = old;
    }
}

void batch_end(HostBatch* b)
{
    reclaim_hosts();
    for (int i = 0; i < MAXNETS; i++) {
        if (b->touched[i])
            lanstate[i].suspended.store(b->saved[i]);
    }
}

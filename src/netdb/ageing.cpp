// The periodic passes: connections by kind and state with the SYN-flood
// accounting, idle IP hosts with the reverse-lookup schedule, idle MAC hosts
// with their traffic history.
//
// Each pass walks its tables holding the table locks, so no other deleter
// frees a record under it; capture threads only add records meanwhile, which
// the walk may or may not meet. A pass asks the page readers once: when they
// hold the tables too long, nothing is deleted this pass.
#include "netdb/ageing.h"

#include "alerts/alerts.h"
#include "alerts/eventlog.h"
#include "config/params.h"
#include "netdb/conns.h"
#include "netdb/guard.h"
#include "netdb/hosts.h"
#include "netdb/kinds.h"
#include "netdb/reclaim.h"
#include "netdb/revlookup.h"
#include "runtime/clock.h"
#include "runtime/lock.h"
#include "runtime/trace.h"

std::atomic<IpHost*> lookup_cursor{nullptr};

namespace {
// A computer of the LAN not seen for "MAC idle min": hidden or deleted now.
void gone_event(const MacHost* h)
{
    if (h->mac[0] & 0x01)
        return;
    IpHost* ip = h->iphost.load();
    evlog_host("host_gone", h->mac, ip ? ip->addr : 0, h->name, h->iface);
}

constexpr int32_t HALFOPEN_IDLE = 540;       // 30 seconds
constexpr int32_t ESTABLISHED_IDLE = 129600; // 2 hours

int32_t idle_of(uint32_t now, uint32_t last) { return (int32_t)(now - last); }

// Whether this pass may delete: the page readers are asked once, when the
// first record falls due, not on every pass.
struct MayDelete {
    int state = -1;  // not asked yet
    bool operator()()
    {
        if (state < 0)
            state = readers_wait() == 0;
        return state == 1;
    }
};

// Whether the record is due; *halfopen when it is a half-open TCP one.
bool conn_due(const Conn* c, uint32_t now, bool* halfopen)
{
    int32_t idle = idle_of(now, c->lastpkt.load());
    *halfopen = false;
    switch (c->kind) {
    case KIND_TCP: {
        int st = c->state.load();
        if (st == TCPS_CLOSED)
            return true;
        if (st == TCPS_SYN_SENT || st == TCPS_SYN_RECD) {
            *halfopen = true;
            return idle > HALFOPEN_IDLE;
        }
        if (st == TCPS_ESTABLISHED)
            return idle > ESTABLISHED_IDLE;
        if (st >= TCPS_CLOSE_WAIT && st <= TCPS_KILLED)
            return idle > params.tcp_timeout;
        trap();
        return idle > ESTABLISHED_IDLE;
    }
    case KIND_NETBIOS:
    case KIND_UDP:
    case KIND_ICMP:
    case KIND_OTHER:
        return idle > params.udp_timeout;
    default:
        trap();
        return false;
    }
}

// A half-open connection timing out counts against the host that opened it.
void syn_flood(const Conn* c, uint32_t now)
{
    uint32_t flags = c->flags.load();
    uint32_t addr;
    if (flags & CN_OUTBOUND)
        addr = c->local.addr;
    else if (flags & CN_INBOUND)
        addr = c->remote.addr;
    else {
        trap();
        return;
    }
    IpHost* h = iphost_find(c->iface, addr);
    if (!h)
        return;
    h->halfopen += c->local.pkts + c->remote.pkts;
    uint32_t minutes = (now - h->created) / TICKS_PER_MINUTE;
    if (minutes != 0 && h->halfopen / minutes > (uint32_t)params.syn_threshold)
        tv_alert_host(&alerts[ALERT_FLOOD], &h->flood_backoff, h->name, h->addr);
}

bool lookup_wanted(const IpHost* h, const IpHost* cursor, uint32_t now)
{
    if (h->name[0] || h == cursor || !revlookup_wanted(h->addr))
        return false;
    if (h->nextlookup != 0 && idle_of(now, h->nextlookup) < 0)
        return false;
    return !(h->flags.load() & (IH_BCAST | IH_MCAST));
}

void history_step(MacHost* h)
{
    uint32_t f = h->secframes.exchange(0);
    uint32_t b = h->secbytes.exchange(0);
    bool new_min = false, new_hour = false, new_day = false;
    if (++h->sec >= 60) {
        h->sec = 0;
        new_min = true;
        if (++h->min >= 60) {
            h->min = 0;
            new_hour = true;
            if (++h->hour >= 24) {
                h->hour = 0;
                new_day = true;
                if (++h->day >= 7)
                    h->day = 0;
            }
        }
    }
    // Slots are kept in range even if a record arrives with odd values.
    if (h->sec < 0 || h->min < 0 || h->min >= 60 || h->hour < 0 || h->hour >= 24 || h->day < 0 || h->day >= 7) {
        trap();
        h->sec = h->min = h->hour = h->day = 0;
    }
    if (new_day)
        h->perday_frames[h->day] = h->perday_bytes[h->day] = 0;
    if (new_hour)
        h->perhour_frames[h->hour] = h->perhour_bytes[h->hour] = 0;
    if (new_min)
        h->permin_frames[h->min] = h->permin_bytes[h->min] = 0;
    h->perday_frames[h->day] += f;
    h->perday_bytes[h->day] += b;
    h->perhour_frames[h->hour] += f;
    h->perhour_bytes[h->hour] += b;
    h->permin_frames[h->min] += f;
    h->permin_bytes[h->min] += b;
    h->persec_frames[h->sec] = f;
    h->persec_bytes[h->sec] = b;
}
}  // namespace

void conns_age()
{
    uint32_t now = ticks.load();
    lock_enter(lk_conns);
    MayDelete may_delete;
    bool retired = false;
    for (int b = 0; b < conn_buckets; b++) {
        for (Conn* c = conn_table[b].load(); c;) {
            bool halfopen;
            if (!conn_due(c, now, &halfopen) || !may_delete()) {
                c = c->next.load();
                continue;
            }
            if (halfopen)
                syn_flood(c, now);
            c = conn_unlink(c, b);
            retired = true;
        }
    }
    if (retired)
        reclaim_conns();
    lock_leave(lk_conns);
}

void iphosts_age()
{
    uint32_t now = ticks.load();
    tables_lock();
    MayDelete may_delete;
    bool retired = false;
    IpHost* placeholder = iphost_placeholder.load();
    IpHost* cursor = lookup_cursor.load();
    bool started = cursor == nullptr;
    int lookups = 0;
    bool ended = false;
    for (int b = 0; b < iphost_buckets && !ended; b++) {
        for (IpHost* h = iphost_table[b].load(); h;) {
            if (h == cursor)
                started = true;
            // A source seen only opening connections it never completed is
            // kept no longer than they are.
            bool unconfirmed = (h->flags.load() & IH_UNCONFIRMED) && h->conns.load() == 0 && !h->owner.load();
            if (unconfirmed || idle_of(now, h->lastpkt.load()) > params.idle_host) {
                if (h->conns.load() != 0 || h == placeholder) {
                    h = h->next.load();
                } else if (h->owner.load()) {
                    h->lastpkt.store(now + TICKS_PER_HOUR);
                    h = h->next.load();
                } else if (!may_delete()) {
                    h = h->next.load();
                } else {
                    if (h == cursor)
                        cursor = nullptr;
                    h = iphost_unlink(h, b);
                    retired = true;
                }
                continue;
            }
            if (started && lookup_wanted(h, cursor, now)) {
                if (lookups > 3) {
                    ended = true;
                    break;
                }
                lookups++;
                dns_reverse_lookup(h);
                uint32_t shift = h->lookups < 24 ? h->lookups : 24;
                h->nextlookup = now + (90u << shift);
                h->lookups++;
                cursor = h;
            }
            h = h->next.load();
        }
    }
    lookup_cursor.store(lookups == 0 ? nullptr : cursor);
    if (retired)
        reclaim_hosts();
    tables_unlock();
}

void machosts_age()
{
    uint32_t now = ticks.load();
    int64_t limit = (int64_t)now - (int64_t)params.mac_idle_min * TICKS_PER_MINUTE;
    uint32_t threshold = limit < 0 ? 0 : (uint32_t)limit;
    bool delete_idle = params.config_flags & CF_DELETE_IDLE_MAC;
    tables_lock();
    MayDelete may_delete;
    HostBatch batch;
    batch_begin(&batch);
    bool retired = false;
    for (int b = 0; b < machost_buckets; b++) {
        for (MacHost* h = machost_table[b].load(); h;) {
            if (h->lastseen.load() < threshold) {
                if (delete_idle && may_delete()) {
                    gone_event(h);
                    h = machost_unlink(h, b, &batch);
                    retired = true;
                    continue;
                }
                if (!delete_idle && !(h->flags.fetch_or(MH_IDLE) & MH_IDLE))
                    gone_event(h);
            }
            history_step(h);
            h = h->next.load();
        }
    }
    if (retired)
        batch_end(&batch);
    tables_unlock();
}

// The live block lists: lookups for traffic analysis and the pages,
// additions and removals, the block state and its timers, and the ageing of
// addresses learned from DNS.
#include "policy/blocklist.h"

#include "alerts/alerts.h"
#include "netdb/blockref.h"
#include "platform/thread.h"
#include "policy/blockset.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"
#include "runtime/lock.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <cstring>

BlockSet blocklists;

std::atomic<uint32_t> blocklist_generation{1};

namespace {
constexpr int EXPIRE_BATCH = 256;  // learned addresses deleted per pass; the rest wait a pass

// The index lock is taken here unless the caller already holds it: a page
// holds it across a lookup and the change it makes to what it found, so the
// entry cannot be deleted in between. The other two are never held by callers.
struct Held {
    bool index = false;
    bool community = false;
    bool ipv4 = false;
    explicit Held(bool names, bool addrs) : index(!lock_held(lk_blockindex)), community(names), ipv4(addrs)
    {
        if (index)
            lock_enter(lk_blockindex);
        if (community)
            lock_enter(lk_community);
        if (ipv4)
            lock_enter(lk_blocklist);
    }
    ~Held()
    {
        if (ipv4)
            lock_leave(lk_blocklist);
        if (community)
            lock_leave(lk_community);
        if (index)
            lock_leave(lk_blockindex);
    }
};

// Addresses learned from DNS come and go with the answers; the community
// file does not keep them.
bool saved(const BlockedIp* ip) { return !(ip->origin & BO_DNS) && ip->timeout == 0; }

void forget(BlockEntry* e) { conns_forget_blockentry(e); }

// Every change of the lists, made while the index lock is held, so that a
// lookup after it sees the change and a verdict kept from before is stale.
void changed() { blocklist_generation.fetch_add(1, std::memory_order_release); }

void forget_all(BlockEntry* e, void*, int)
{
    for (; e; e = e->bi.chain)
        forget(e);
}

void set_state(BlockInfo* bi, int minutes)
{
    if (minutes > 0) {
        // A timed entry is timed, whatever it was before: the whitelist bit
        // would otherwise win over the timer for good.
        if (minutes > ACCESS_MINUTES_MAX)
            minutes = ACCESS_MINUTES_MAX;
        uint32_t t = ticks.load() + (uint32_t)minutes * TICKS_PER_MINUTE;
        bi->status &= ~BS_WHITELIST;
        bi->timer = t ? t : 1;
    } else if (minutes == 0) {
        bi->status &= ~BS_WHITELIST;
        bi->timer = 0;
    } else {
        bi->status |= BS_WHITELIST;
        bi->timer = 0;
    }
}

void clear_expired(BlockEntry* e, void*, int)
{
    for (; e; e = e->bi.chain)
        tv_blockstate(&e->bi);
}

struct Expiry {
    BlockedIp* doomed[EXPIRE_BATCH];
    int n;
};

void age_learned(BlockEntry* e, void* ctx, int)
{
    Expiry* x = static_cast<Expiry*>(ctx);
    for (; e; e = e->bi.chain) {
        tv_blockstate(&e->bi);
        BlockedIp* ip = static_cast<BlockedIp*>(e);
        if (!(ip->origin & BO_DNS))
            continue;
        if (ip->timeout > TICKS_PER_MINUTE)
            ip->timeout -= TICKS_PER_MINUTE;
        else if (x->n < EXPIRE_BATCH)
            x->doomed[x->n++] = ip;
    }
}

// With every lock held.
void delete_ip(BlockedIp* ip, bool log)
{
    if ((ip->bi.status & BK_KIND_MASK) != BK_IPADDR) {
        trace_printf("del_ipe: bad type; mask:0x%x, IP:%s\n", ip->bi.status, ip_text(ip->addr).s);
        trap();
        return;
    }
    if (log)
        tv_log(0, "del_ipe: %s at 0x%x\n", ip_text(ip->addr).s, (unsigned)(uintptr_t)ip);
    bool mark = saved(ip);
    forget(ip);
    set_delip(&blocklists, ip);
    changed();
    if (mark)
        community_changed();
}

template <typename T> T* added(T* e, Community* c)
{
    if (e) {
        c->entry_count++;
        changed();
        community_changed();
    }
    return e;
}
}  // namespace

BlockedName* tv_findname(const char* name)
{
    if (!name)
        return nullptr;
    Held h(false, false);
    BlockedName* n = set_findname(&blocklists, name);
    if (n)
        return n;
    const char* last = strrchr(name, '.');
    if (!last || last == name)
        return nullptr;
    const char* p = last - 1;
    while (p > name && *p != '.')
        p--;
    if (*p != '.')
        return nullptr;
    return set_findname(&blocklists, p + 1);
}

BlockedIp* tv_findip(uint32_t addr)
{
    Held h(false, false);
    return set_findip(&blocklists, addr);
}

BlockedPort* tv_findport(uint16_t port, int protocol)
{
    Held h(false, false);
    return set_findport(&blocklists, port, protocol);
}

UrlPattern* tv_findpattern(const char* pattern)
{
    if (!pattern || !lock_held(lk_blockindex)) {
        trap();
        return nullptr;
    }
    size_t len = strlen(pattern);
    if (len > 0 && pattern[0] == '*') {
        pattern++;
        len--;
    }
    if (len > 0 && pattern[len - 1] == '*')
        len--;
    if (len == 0 || len > PATTERN_MAX)
        return nullptr;
    return set_findpath(&blocklists, pattern, len);
}

const char* tv_patterntext(const UrlPattern* p, char* out)
{
    size_t n = 0;
    if (p->flags & UP_LEADING)
        out[n++] = '*';
    size_t len = p->len <= PATTERN_MAX ? p->len : PATTERN_MAX;
    memcpy(out + n, p->text, len);
    n += len;
    if (p->flags & UP_TRAILING)
        out[n++] = '*';
    out[n] = '\0';
    return out;
}

void tv_findtcp(uint16_t remote_port, uint16_t local_port, uint32_t sender, uint32_t remote, TcpLookup* out)
{
    Held h(false, false);
    bool ports = blocklists.tcpports != nullptr;
    out->remote_port = ports ? set_findport(&blocklists, remote_port, (int)BP_TCP) : nullptr;
    out->local_port = ports ? set_findport(&blocklists, local_port, (int)BP_TCP) : nullptr;
    bool ips = blocklists.ips != nullptr;
    out->sender = ips ? set_findip(&blocklists, sender) : nullptr;
    out->remote = !ips ? nullptr : sender == remote ? out->sender : set_findip(&blocklists, remote);
}

UrlPattern* tv_matchurl(const char* target, size_t len, size_t head_end)
{
    Held h(false, false);
    if (blocklists.nlens == 0)
        return nullptr;
    for (size_t pos = 0; pos < len && (unsigned char)target[pos] > ' '; pos++) {
        bool found = false;
        // Every pattern that matches here is tried, the longest first: a
        // shorter one that does not apply must not hide a longer one.
        for (uint32_t i = 0; i < blocklists.nlens; i++) {
            size_t n = blocklists.lens[i];
            if (n > len - pos)
                continue;
            UrlPattern* p = set_findpath(&blocklists, target + pos, n);
            if (!p)
                continue;
            found = true;
            bool start_ok = (p->flags & UP_LEADING) || pos == 0;
            bool end_ok = (p->flags & UP_TRAILING) || pos + n >= len || (unsigned char)target[pos + n] <= ' ';
            if (start_ok && end_ok && tv_blockstate(&p->bi) == 0)
                return p;
        }
        if (!found && pos >= head_end)
            break;
    }
    return nullptr;
}

int tv_findword(const char* text, size_t len, BlockWord** found, int max)
{
    size_t run = 0;
    while (run < len && (unsigned char)text[run] >= 'A' && (unsigned char)text[run] <= 'z')
        run++;
    if (run == 0 || run > WORD_MAX || max <= 0)
        return 0;
    Held h(false, false);
    int n = 0;
    for (BlockWord* w = blocklists.words[word_hash(text, run)]; w && n < max; w = w->next) {
        size_t i = 0;
        while (i < run && (char)(text[i] | 0x20) == w->word[i])
            i++;
        if (i == run && w->word[run] == '\0')
            found[n++] = w;
    }
    return n;
}

HostImage* tv_findimage(const uint8_t mac[6])
{
    Held h(false, false);
    return set_findimage(&blocklists, mac);
}

int tv_blockstate(BlockInfo* bi)
{
    if (!bi)
        return 0;
    if (bi->status & BS_WHITELIST)
        return 1;
    uint32_t t = bi->timer;
    if (t != 0) {
        if ((int32_t)(t - ticks.load()) > 0)
            return 2;
        bi->timer = 0;
    }
    return 0;
}

void tv_setaccess(BlockEntry* e, int minutes)
{
    if (!e || minutes < -1) {
        trap();
        return;
    }
    Held h(true, false);
    uint32_t kind = e->bi.status & BK_KIND_MASK;
    BlockedName* name = nullptr;
    if (kind == BK_NAME)
        name = static_cast<BlockedName*>(e);
    else if (kind == BK_IPADDR)
        name = static_cast<BlockedIp*>(e)->owner;
    if (name) {
        set_state(&name->bi, minutes);
        for (BlockedIp* ip = name->ips; ip; ip = ip->nextip)
            set_state(&ip->bi, minutes);
    } else {
        set_state(&e->bi, minutes);
    }
    changed();
    if (kind != BK_IPADDR || name || saved(static_cast<BlockedIp*>(e)))
        community_changed();
}

void tv_setreason(BlockEntry* e, const Reason* r)
{
    if (!e || !r) {
        trap();
        return;
    }
    e->bi.reason = r;
    changed();
    community_changed();
}

BlockedName* tv_newname(const char* name, Community* c)
{
    if (!name || !c) {
        trap();
        return nullptr;
    }
    Held h(false, false);
    int err;
    return added(set_addname(&blocklists, name, c, &err), c);
}

BlockedIp* tv_newip(uint32_t addr, const BlockInfo* copy, uint32_t origin, Community* c)
{
    if (!c) {
        trap();
        return nullptr;
    }
    Held h(false, true);
    int err;
    BlockedIp* ip = set_addip(&blocklists, addr, copy, origin, c, &err);
    if (ip) {
        c->entry_count++;
        changed();
        if (!(origin & BO_DNS))
            community_changed();
    }
    return ip;
}

UrlPattern* tv_newpath(const char* pattern, Community* c)
{
    if (!pattern || !c) {
        trap();
        return nullptr;
    }
    Held h(false, false);
    int err;
    return added(set_addpath(&blocklists, pattern, c, &err), c);
}

BlockedPort* tv_newport(uint16_t port, int protocol, Community* c)
{
    if (!c) {
        trap();
        return nullptr;
    }
    Held h(false, false);
    int err;
    return added(set_addport(&blocklists, port, protocol, c, &err), c);
}

BlockWord* new_word(const char* word, Community* c)
{
    if (!word || !c) {
        trap();
        return nullptr;
    }
    Held h(false, false);
    int err;
    return added(set_addword(&blocklists, word, c, &err), c);
}

int tv_linkip(BlockedName* n, BlockedIp* ip)
{
    if (!n || !ip) {
        trap();
        return RC_FAILED;
    }
    Held h(true, false);
    // An entry deleted since the caller found it (a learned address that
    // expired, say) must not come back into a name's list.
    if ((ip->bi.status & BK_KIND_MASK) != BK_IPADDR || (n->bi.status & BK_KIND_MASK) != BK_NAME)
        return RC_FAILED;
    int rc = set_linkip(n, ip);
    if (rc == 0)
        changed();
    if (rc == 0 && saved(ip))
        community_changed();
    return rc;
}

void del_ipe(BlockedIp* ip, bool log)
{
    if (!ip) {
        trap();
        return;
    }
    Held h(true, true);
    delete_ip(ip, log);
}

void tv_delname(BlockedName* n)
{
    if (!n || (n->bi.status & BK_KIND_MASK) != BK_NAME) {
        trap();
        return;
    }
    Held h(true, true);
    forget(n);
    for (BlockedIp* ip = n->ips; ip; ip = ip->nextip)
        forget(ip);
    set_delname(&blocklists, n);
    changed();
    community_changed();
}

void tv_delpath(UrlPattern* p)
{
    if (!p || (p->bi.status & BK_KIND_MASK) != BK_PATH) {
        trap();
        return;
    }
    Held h(false, false);
    forget(p);
    set_delpath(&blocklists, p);
    changed();
    community_changed();
}

void tv_delport(BlockedPort* p)
{
    if (!p || (p->bi.status & BK_KIND_MASK) != BK_PORT) {
        trap();
        return;
    }
    Held h(false, false);
    forget(p);
    set_delport(&blocklists, p);
    changed();
    community_changed();
}

void tv_delword(BlockWord* w)
{
    if (!w || (w->bi.status & BK_KIND_MASK) != BK_WORD) {
        trap();
        return;
    }
    Held h(false, false);
    forget(w);
    set_delword(&blocklists, w);
    changed();
    community_changed();
}

void blocklist_expire_timed()
{
    if (!lock_held(lk_blockindex)) {
        trap();
        return;
    }
    for (uint32_t kind : {BK_NAME, BK_PATH, BK_PORT, BK_WORD, BK_IMAGE})
        set_walk(&blocklists, kind, clear_expired, nullptr);
    Expiry x;
    x.n = 0;
    set_walk(&blocklists, BK_IPADDR, age_learned, &x);
    if (x.n == 0)
        return;
    // The index lock is held throughout, so no one else can have deleted
    // what was collected; the other two locks come after it.
    lock_enter(lk_community);
    lock_enter(lk_blocklist);
    for (int i = 0; i < x.n; i++)
        delete_ip(x.doomed[i], true);
    lock_leave(lk_blocklist);
    lock_leave(lk_community);
}

void blocklist_walk_from(uint32_t kind, const void* from, BlockFromVisit visit, void* ctx)
{
    if (!lock_held(lk_blockindex)) {
        trap();
        return;
    }
    set_walk_from(&blocklists, kind, from, visit, ctx);
}

void blocklist_walk(uint32_t kind, BlockVisit visit, void* ctx)
{
    Held h(false, false);
    set_walk(&blocklists, kind, visit, ctx);
}

void blocklists_clear()
{
    Held h(true, true);
    set_free(&blocklists, forget);
    changed();
    for (BlockEntry* e = set_take_retired(); e;) {
        BlockEntry* next = e->bi.retire_next;
        set_free_entry(e);
        e = next;
    }
}

void blocklist_reclaim()
{
    BlockEntry* list;
    {
        Held h(false, false);
        list = set_take_retired();
    }
    if (!list)
        return;
    // A frame may have stored the entry in its connection after the delete
    // cleared the connections: clear them again once those frames are gone.
    blockentry_grace();
    for (BlockEntry* e = list; e; e = e->bi.retire_next)
        forget(e);
    blockentry_grace();
    while (list) {
        BlockEntry* next = list->bi.retire_next;
        set_free_entry(list);
        list = next;
    }
}

void blocklists_replace(BlockSet* fresh)
{
    {
        Held h(true, true);
        BlockSet old = blocklists;
        blocklists = *fresh;
        *fresh = old;
        changed();
    }
    // What was live may still be in the hands of a frame or a page.
    for (uint32_t kind : {BK_NAME, BK_IPADDR, BK_PATH, BK_PORT, BK_WORD, BK_IMAGE})
        set_walk(fresh, kind, forget_all, nullptr);
    blockentry_grace();
    set_free(fresh, nullptr);
}

// Writing a community database file, and when the agent does it: after an
// edit of the lists has settled, and on the way out.
#include "policy/blockset.h"
#include "policy/cdbfile.h"
#include "policy/cdbrecord.h"

#include "alerts/alerts.h"
#include "platform/savefile.h"
#include "runtime/addrtext.h"
#include "runtime/clock.h"
#include "runtime/heap.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
constexpr size_t STATUS_ROOM = 60;  // the status lines need this much of a record

std::mutex g_write_mu;
std::atomic<uint32_t> g_saved_changes{0};
std::atomic<uint32_t> g_retry_tick{0};

// The file grows here and goes to disk in one piece.
struct OutBuf {
    char* p;
    size_t len;
    size_t cap;
    bool failed;
};

void put(OutBuf* b, const char* text, size_t n)
{
    if (b->failed)
        return;
    if (b->len + n + 1 > b->cap) {
        size_t cap = b->cap ? b->cap : 4096;
        while (b->len + n + 1 > cap)
            cap *= 2;
        char* p = static_cast<char*>(heap_alloc(cap));
        if (!p) {
            b->failed = true;
            return;
        }
        if (b->p) {
            memcpy(p, b->p, b->len);
            heap_free(b->p);
        }
        b->p = p;
        b->cap = cap;
    }
    memcpy(b->p + b->len, text, n);
    b->len += n;
    b->p[b->len] = '\0';
}

// One record, composed within the record size the reader accepts.
struct Rec {
    char text[CDB_RECORD_MAX];
    size_t len;
};

void add(Rec* r, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void add(Rec* r, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(r->text + r->len, sizeof r->text - r->len, fmt, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= sizeof r->text - r->len) {
        trap();
        n = (int)(sizeof r->text - r->len - 1);
    }
    r->len += (size_t)n;
}

struct WriteCtx {
    Community* c;
    OutBuf* out;
    uint32_t count;
};

void finish(WriteCtx* w, Rec* r, const BlockInfo* bi)
{
    if (sizeof r->text - r->len >= STATUS_ROOM) {
        add(r, "Status: %s\r\n", (bi->status & BS_WHITELIST) && bi->timer == 0 ? "Whitelist" : "Blocked");
        if (bi->reason)
            add(r, "Reason: %s\r\n", bi->reason->name);
    } else {
        trap();
    }
    add(r, "\n");
    put(w->out, r->text, r->len);
    w->count++;
}

void write_name(BlockEntry* primary, void* ctx, int)
{
    WriteCtx* w = static_cast<WriteCtx*>(ctx);
    BlockedName* n = static_cast<BlockedName*>(chain_member(primary, w->c));
    if (!n)
        return;
    Rec r{};
    add(&r, "type: DomainName\r\ndomain_name: %s\r\n", n->name);
    finish(w, &r, &n->bi);
}

void write_ip(BlockEntry* primary, void* ctx, int)
{
    WriteCtx* w = static_cast<WriteCtx*>(ctx);
    BlockedIp* ip = static_cast<BlockedIp*>(chain_member(primary, w->c));
    // Addresses learned from DNS come back with the next answer.
    if (!ip || ip->timeout != 0 || (ip->origin & BO_DNS))
        return;
    Rec r{};
    add(&r, "type: IPAddress\r\nip_address: %s\r\n", ip_text(ip->addr).s);
    if (ip->owner)
        add(&r, "domain_name: %s\r\n", ip->owner->name);
    finish(w, &r, &ip->bi);
}

void write_path(BlockEntry* primary, void* ctx, int)
{
    WriteCtx* w = static_cast<WriteCtx*>(ctx);
    UrlPattern* p = static_cast<UrlPattern*>(chain_member(primary, w->c));
    if (!p)
        return;
    Rec r{};
    char text[PATTERN_TEXT_LEN];
    add(&r, "type: FilePath\r\npattern: %s\r\n", tv_patterntext(p, text));
    finish(w, &r, &p->bi);
}

// Each word reads back as the same flags.
const char* direction_text(uint32_t flags)
{
    if ((flags & (BP_LOCAL | BP_REMOTE)) == (BP_LOCAL | BP_REMOTE))
        return "both   ";
    if (flags & BP_INBOUND)
        return "inbound";
    if (flags & BP_LOCAL)
        return "local  ";
    if (flags & BP_REMOTE)
        return "remote ";
    return "       ";
}

void write_port(BlockEntry* primary, void* ctx, int)
{
    WriteCtx* w = static_cast<WriteCtx*>(ctx);
    BlockedPort* p = static_cast<BlockedPort*>(chain_member(primary, w->c));
    if (!p)
        return;
    Rec r{};
    add(&r, "type: Port\r\nport: %u\r\nprotocol: %s\r\n", p->port, (p->flags & BP_TCP) ? "TCP" : "UDP");
    add(&r, "direction: %s\r\n", direction_text(p->flags));
    if (p->image[0])
        add(&r, "image: %s\r\n", p->image);
    finish(w, &r, &p->bi);
}

void write_word(BlockEntry* e, void* ctx, int)
{
    WriteCtx* w = static_cast<WriteCtx*>(ctx);
    if (e->bi.community != w->c)
        return;
    BlockWord* bw = static_cast<BlockWord*>(e);
    Rec r{};
    if (bw->weight == WORD_BLOCKS)
        add(&r, "type: Word\r\nword: %s\r\nweight: no\r\n", bw->word);
    else
        add(&r, "type: Word\r\nword: %s\r\nweight: %u\r\n", bw->word, (unsigned)bw->weight);
    finish(w, &r, &bw->bi);
}

// Host pictures are read from the file and must survive a rewrite of it.
void write_image(BlockEntry* primary, void* ctx, int)
{
    WriteCtx* w = static_cast<WriteCtx*>(ctx);
    HostImage* h = static_cast<HostImage*>(chain_member(primary, w->c));
    if (!h)
        return;
    Rec r{};
    add(&r, "type: Image\r\nmac_address: %s\r\nmac_number: %lu\r\nfilename: %s\r\n",
        mac_text(h->mac, MacForm::Bare).s, (unsigned long)h->count, h->file);
    finish(w, &r, &h->bi);
}
}  // namespace

void community_mark_saved(uint32_t changes)
{
    g_saved_changes.store(changes);
    g_retry_tick.store(0);
    // A change that came in while writing is the first unsaved one now.
    community_unsaved_since(community_changes() == changes ? 0 : ticks.load());
}

namespace {
// quiet: the write's log lines are left out, but for the first failure after
// a good write.
int write_cdb(Community* c, bool quiet)
{
    if (!c || !c->file[0]) {
        trap();
        return RC_NOACCESS;
    }
    std::lock_guard<std::mutex> lk(g_write_mu);
    bool local = c == community_local();
    bool log_failure = !quiet || !community_save_failing();
    if (local && community_file_held()) {
        if (log_failure)
            tv_log(0, "Not writing %s: the file there did not load and could not be moved aside\n", c->file);
        community_set_failing(true);
        return RC_NOACCESS;
    }
    if (c->entry_count == 0) {
        if (!quiet)
            tv_log(0, "Not writing community file %s - zero records.\n", c->file);
        return RC_NOTFOUND;
    }
    if (!quiet)
        tv_log(0, "(re)writing database file for %s\n", c->file);
    uint32_t changes = community_changes();

    OutBuf body{};
    WriteCtx w{c, &body, 0};
    // Each index under the index lock in turn, so traffic goes on between them.
    blocklist_walk(BK_NAME, write_name, &w);
    blocklist_walk(BK_IPADDR, write_ip, &w);
    blocklist_walk(BK_PATH, write_path, &w);
    blocklist_walk(BK_PORT, write_port, &w);
    blocklist_walk(BK_WORD, write_word, &w);
    blocklist_walk(BK_IMAGE, write_image, &w);

    // The header is written with the number of records that follow it.
    OutBuf file{};
    char head[80];
    int n = snprintf(head, sizeof head, "revision: %lu\r\nrecords: %lu\r\n\r\n", (unsigned long)c->revision,
                     (unsigned long)w.count);
    put(&file, head, (size_t)n);
    if (body.len)
        put(&file, body.p, body.len);
    heap_free(body.p);
    // Digested as the reader will see it.
    char computed[DIGEST_TEXT_LEN + 1], stated[DIGEST_TEXT_LEN + 1];
    bool ok = !file.failed && cdb_digest(file.p, file.len, computed, stated) == CDB_NO_DIGEST;
    if (!ok)
        trap();
    if (ok) {
        char tail[64];
        n = snprintf(tail, sizeof tail, "digest: %s\r\nEOF\r\n\r\n", computed);
        put(&file, tail, (size_t)n);
    }
    FILE* f = ok && !file.failed ? plat_save_begin(c->file) : nullptr;
    if (!f) {
        heap_free(file.p);
        if (log_failure)
            tv_log(0, "Error opening file %s\n", c->file);
        if (local)
            community_set_failing(true);
        return RC_NOACCESS;
    }
    bool wrote = fwrite(file.p, 1, file.len, f) == file.len;
    heap_free(file.p);
    if (plat_save_commit(f, c->file) != 0 || !wrote) {
        if (log_failure)
            tv_log(0, "Error closeing DB file %s \n", c->file);
        if (local)
            community_set_failing(true);
        return RC_NOACCESS;
    }
    c->record_count = w.count;
    c->entry_count = w.count;
    if (local) {
        community_mark_saved(changes);
        community_set_failing(false);
    }
    return 0;
}

// Writes the local file when a change is not in it yet. A list with nothing
// to keep counts as written.
int save_pending(bool quiet)
{
    uint32_t changes = community_changes();
    if (changes == g_saved_changes.load())
        return 0;
    int rc = write_cdb(community_local(), quiet);
    if (rc == RC_NOTFOUND) {
        community_mark_saved(changes);  // nothing to keep
        return 0;
    }
    return rc;
}
}  // namespace

int tv_writecdb(Community* c) { return write_cdb(c, false); }

void community_settle()
{
    uint32_t changes = community_changes();
    if (changes == g_saved_changes.load())
        return;
    uint32_t now = ticks.load();
    uint32_t first = community_first_unsaved();
    if (first == 0) {
        // A change that raced the last write's mark: it counts from here.
        community_unsaved_since(now);
        first = now | 1;
    }
    // Edits that keep coming are written all the same once the first of
    // them has waited SAVE_BOUND_TICKS.
    bool settled = now - community_last_change() >= SETTLE_TICKS;
    if (!settled && (int32_t)(now - first) < (int32_t)SAVE_BOUND_TICKS)
        return;
    uint32_t retry = g_retry_tick.load();
    if (retry != 0 && (int32_t)(retry - now) > 0)
        return;
    if (save_pending(false) != 0)
        g_retry_tick.store((now + SAVE_RETRY_TICKS) | 1);
}

int community_flush() { return save_pending(false); }

int community_save_now() { return save_pending(true); }

int community_save_at_exit()
{
    int rc = tv_writecdb(community_local());
    return rc == RC_NOTFOUND ? 0 : rc;
}

// The block lists' records and indexes: the comparison routines, linking an
// entry under its key (with the chain of entries of other communities), and
// taking it out again.
#include "policy/blockset.h"

#include "runtime/addrtext.h"
#include "runtime/heap.h"
#include "runtime/result.h"
#include "runtime/trace.h"

#include <cstring>

std::atomic<int32_t> blocklist_entries[BK_KINDS];

namespace {
struct PathKey {
    const char* text;
    size_t len;
};

struct ImageKey {
    uint8_t oui[3];
    uint32_t base;  // the last three bytes as a number
};

uint32_t host_order(uint32_t net)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&net);
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Letters fold to lower case; everything else compares as it is, so the
// order is total and equality is equality without regard to letter case.
inline int fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// d is key minus payload.
inline int order(long d) { return d < 0 ? BT_KEY_BEFORE : d > 0 ? BT_KEY_AFTER : BT_KEY_EQUAL; }

long text_order(const char* key, size_t nkey, const char* stored, size_t nstored)
{
    size_t n = nkey < nstored ? nkey : nstored;
    for (size_t i = 0; i < n; i++) {
        int d = fold((unsigned char)key[i]) - fold((unsigned char)stored[i]);
        if (d != 0)
            return d;
    }
    return (long)nkey - (long)nstored;
}

template <typename T> T* payload(const BtNode* n) { return static_cast<T*>(static_cast<BlockEntry*>(n->payload)); }

int cmp_name(const BtNode* n, const void* key)
{
    const char* k = static_cast<const char*>(key);
    const char* s = payload<BlockedName>(n)->name;
    return order(text_order(k, strlen(k), s, strlen(s)));
}

int cmp_ip(const BtNode* n, const void* key)
{
    uint32_t k = *static_cast<const uint32_t*>(key);
    uint32_t s = host_order(payload<BlockedIp>(n)->addr);
    return k < s ? BT_KEY_BEFORE : k > s ? BT_KEY_AFTER : BT_KEY_EQUAL;
}

int cmp_path(const BtNode* n, const void* key)
{
    const PathKey* k = static_cast<const PathKey*>(key);
    const UrlPattern* p = payload<UrlPattern>(n);
    return order(text_order(k->text, k->len, p->text, p->len));
}

int cmp_port(const BtNode* n, const void* key)
{
    return order((long)*static_cast<const uint16_t*>(key) - (long)payload<BlockedPort>(n)->port);
}

ImageKey image_key(const uint8_t mac[6])
{
    ImageKey k;
    memcpy(k.oui, mac, 3);
    k.base = (uint32_t)mac[3] << 16 | (uint32_t)mac[4] << 8 | mac[5];
    return k;
}

long image_order(const ImageKey* k, const HostImage* h)
{
    int d = memcmp(k->oui, h->mac, 3);
    if (d != 0)
        return d;
    ImageKey s = image_key(h->mac);
    return (long)k->base - (long)s.base;
}

int cmp_image(const BtNode* n, const void* key)
{
    return order(image_order(static_cast<const ImageKey*>(key), payload<HostImage>(n)));
}

BtNode** port_index(BlockSet* s, int protocol)
{
    if (protocol == (int)BP_TCP)
        return &s->tcpports;
    if (protocol == (int)BP_UDP)
        return &s->udpports;
    return nullptr;
}

void init_entry(BlockEntry* e, uint32_t kind, Community* c)
{
    e->bi.status = kind;
    e->bi.community = c;
    e->bi.reason = reason_other();
}

// Files the entry under its key: as the key's primary entry, or in the chain
// behind the entry of another community that holds the key.
int entry_link(BtNode** root, BlockEntry* e, const void* key, BtCompare cmp)
{
    BtNode* n = bt_find(*root, key, cmp);
    if (!n) {
        BtNode* node = static_cast<BtNode*>(heap_alloc(sizeof(BtNode)));
        if (!node)
            return SE_NOMEM;
        node->payload = e;
        if (bt_insert(root, node, key, cmp) != 0)
            return SE_OK;
        heap_free(node);
        trap();
        return SE_BAD;
    }
    BlockEntry* p = static_cast<BlockEntry*>(n->payload);
    if (!e->bi.community || !p->bi.community || p->node != n) {
        trap();
        return SE_BAD;
    }
    if (chain_member(p, e->bi.community)) {
        tv_log(0, "Duplicate object in community %s\n", e->bi.community->url);
        return SE_DUP;
    }
    if (p->bi.community->priority < e->bi.community->priority) {
        n->payload = e;
        e->node = n;
        p->node = nullptr;
        e->bi.chain = p;
        return SE_OK;
    }
    BlockEntry** pp = &p->bi.chain;
    while (*pp)
        pp = &(*pp)->bi.chain;
    *pp = e;
    e->node = nullptr;
    return SE_OK;
}

void entry_unlink(BtNode** root, BlockEntry* e, const void* key, BtCompare cmp)
{
    if (e->node) {
        BtNode* n = e->node;
        if (n->payload != e) {
            trap();
            return;
        }
        BlockEntry* head = e->bi.chain;
        if (head) {
            // The chained entry of the highest priority (the first of them)
            // takes over the node.
            BlockEntry** bestp = &head;
            for (BlockEntry** pp = &head; *pp; pp = &(*pp)->bi.chain) {
                if ((*pp)->bi.community->priority > (*bestp)->bi.community->priority)
                    bestp = pp;
            }
            BlockEntry* best = *bestp;
            *bestp = best->bi.chain;
            best->bi.chain = head;
            n->payload = best;
            best->node = n;
        } else if (bt_delete(root, key, cmp) == 0) {
            trap();
        }
    } else {
        BtNode* n = bt_find(*root, key, cmp);
        BlockEntry* p = n ? static_cast<BlockEntry*>(n->payload) : nullptr;
        BlockEntry** pp = p ? &p->bi.chain : nullptr;
        while (pp && *pp && *pp != e)
            pp = &(*pp)->bi.chain;
        if (pp && *pp)
            *pp = e->bi.chain;
        else
            trap();
    }
    e->node = nullptr;
    e->bi.chain = nullptr;
}

template <typename T> T* new_entry(uint32_t kind, Community* c, int* err)
{
    T* e = static_cast<T*>(heap_alloc(sizeof(T)));
    if (!e) {
        *err = SE_NOMEM;
        return nullptr;
    }
    init_entry(e, kind, c);
    blocklist_entries[kind].fetch_add(1, std::memory_order_relaxed);
    return e;
}

void free_entry(BlockEntry* e)
{
    uint32_t kind = e->bi.status & BK_KIND_MASK;
    if (kind == BK_DELETED)
        kind = e->bi.retired_kind;
    switch (kind) {
    case BK_NAME: heap_free(static_cast<BlockedName*>(e)->name); break;
    case BK_PATH: heap_free(static_cast<UrlPattern*>(e)->text); break;
    default: break;
    }
    if (kind < BK_KINDS)
        blocklist_entries[kind].fetch_sub(1, std::memory_order_relaxed);
    heap_free(e);
}

BlockEntry* retired;

// Frames and pages may still hold an entry of the live lists that is being
// deleted: its memory waits for blocklist_reclaim.
void release_entry(BlockSet* s, BlockEntry* e)
{
    if (s == &blocklists) {
        // Marked deleted, so that a second delete of the same entry is refused.
        e->bi.retired_kind = e->bi.status & BK_KIND_MASK;
        e->bi.status = (e->bi.status & ~BK_KIND_MASK) | BK_DELETED;
        e->bi.retire_next = retired;
        retired = e;
    } else {
        free_entry(e);
    }
}

char* heap_text(const char* text, size_t n)
{
    char* s = static_cast<char*>(heap_alloc(n + 1));
    if (s)
        memcpy(s, text, n);
    return s;
}

// The word's hash and its stored form: the run of characters from 'A' to 'z'
// decides the hash, every character is ORed with 0x20.
int stored_word(const char* word, char out[WORD_MAX + 1])
{
    size_t n = strnlen(word, WORD_MAX + 1);
    if (n == 0 || n > WORD_MAX)
        return -1;
    for (size_t i = 0; i < n; i++) {
        if ((unsigned char)word[i] <= ' ')
            return -1;  // no word of the text could ever equal it
        out[i] = (char)(word[i] | 0x20);
    }
    out[n] = '\0';
    return word_hash(word, n);
}

struct WalkCtx {
    BlockVisit visit;
    void* ctx;
};

void walk_visit(BtNode* n, void* ctx, int depth)
{
    WalkCtx* w = static_cast<WalkCtx*>(ctx);
    w->visit(static_cast<BlockEntry*>(n->payload), w->ctx, depth);
}

void free_tree(BtNode* n, void (*before_free)(BlockEntry*))
{
    if (!n)
        return;
    free_tree(n->left, before_free);
    free_tree(n->right, before_free);
    for (BlockEntry* e = static_cast<BlockEntry*>(n->payload); e;) {
        BlockEntry* next = e->bi.chain;
        if (before_free)
            before_free(e);
        free_entry(e);
        e = next;
    }
    heap_free(n);
}

void count_visit(BlockEntry* e, void* ctx, int)
{
    for (; e; e = e->bi.chain)
        (*static_cast<uint32_t*>(ctx))++;
}
// The URL lookup tries each length that has patterns, longest first.
void set_pathlens(BlockSet* s)
{
    s->nlens = 0;
    for (size_t n = PATTERN_MAX; n > 0; n--) {
        if (s->pathlens[n] != 0)
            s->lens[s->nlens++] = (uint8_t)n;
    }
}
}  // namespace

int word_hash(const char* text, size_t len)
{
    uint16_t sum = 0;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = (unsigned char)text[i];
        if (c < 'A' || c > 'z')
            break;
        sum = (uint16_t)(sum + (c | 0x20));
    }
    return sum & 0x3FF;
}

BlockEntry* chain_member(BlockEntry* primary, const Community* c)
{
    for (BlockEntry* e = primary; e; e = e->bi.chain) {
        if (e->bi.community == c)
            return e;
    }
    return nullptr;
}

BlockedName* set_addname(BlockSet* s, const char* name, Community* c, int* err)
{
    while (*name == ' ')
        name++;  // the file's reader skips them too
    size_t n = 0;
    while (n <= NAME_MAX_LEN && (unsigned char)name[n] >= ' ')
        n++;
    if (n == 0 || n > NAME_MAX_LEN || !c) {
        *err = SE_BAD;
        return nullptr;
    }
    BlockedName* e = new_entry<BlockedName>(BK_NAME, c, err);
    if (!e)
        return nullptr;
    e->name = heap_text(name, n);
    if (!e->name) {
        heap_free(e);
        *err = SE_NOMEM;
        return nullptr;
    }
    *err = entry_link(&s->names, e, e->name, cmp_name);
    if (*err != SE_OK) {
        free_entry(e);
        return nullptr;
    }
    return e;
}

BlockedIp* set_addip(BlockSet* s, uint32_t addr, const BlockInfo* copy, uint32_t origin, Community* c, int* err)
{
    if (!c) {
        *err = SE_BAD;
        return nullptr;
    }
    BlockedIp* e = new_entry<BlockedIp>(BK_IPADDR, c, err);
    if (!e)
        return nullptr;
    e->addr = addr;
    e->origin = origin;
    if (copy) {
        e->bi.reason = copy->reason ? copy->reason : reason_other();
        e->bi.status = (copy->status & ~BK_KIND_MASK) | BK_IPADDR;
        e->bi.timer = copy->timer;
    }
    uint32_t key = host_order(addr);
    *err = entry_link(&s->ips, e, &key, cmp_ip);
    if (*err != SE_OK) {
        free_entry(e);
        return nullptr;
    }
    return e;
}

UrlPattern* set_addpath(BlockSet* s, const char* pattern, Community* c, int* err)
{
    size_t n = 0;
    while (n <= PATTERN_MAX + 2 && (unsigned char)pattern[n] > ' ')
        n++;
    const char* text = pattern;
    uint32_t flags = 0;
    if (n > 0 && text[0] == '*') {
        flags |= UP_LEADING;
        text++;
        n--;
    }
    if (n > 0 && text[n - 1] == '*') {
        flags |= UP_TRAILING;
        n--;
    }
    // An empty pattern would match every request. Patterns come from the
    // browser too: refused, not trapped.
    if (!c || n == 0 || n > PATTERN_MAX) {
        *err = SE_BAD;
        return nullptr;
    }
    UrlPattern* e = new_entry<UrlPattern>(BK_PATH, c, err);
    if (!e)
        return nullptr;
    e->text = heap_text(text, n);
    if (!e->text) {
        heap_free(e);
        *err = SE_NOMEM;
        return nullptr;
    }
    e->len = (uint32_t)n;
    e->flags = flags;
    PathKey key{e->text, n};
    *err = entry_link(&s->paths, e, &key, cmp_path);
    if (*err != SE_OK) {
        free_entry(e);
        return nullptr;
    }
    s->pathlens[n]++;
    set_pathlens(s);
    return e;
}

BlockedPort* set_addport(BlockSet* s, uint16_t port, int protocol, Community* c, int* err)
{
    BtNode** index = port_index(s, protocol);
    if (!index || !c) {
        trap();
        *err = SE_BAD;
        return nullptr;
    }
    BlockedPort* e = new_entry<BlockedPort>(BK_PORT, c, err);
    if (!e)
        return nullptr;
    e->port = port;
    e->flags = (uint32_t)protocol;
    *err = entry_link(index, e, &port, cmp_port);
    if (*err != SE_OK) {
        free_entry(e);
        return nullptr;
    }
    return e;
}

BlockWord* set_addword(BlockSet* s, const char* word, Community* c, int* err)
{
    char w[WORD_MAX + 1];
    int h = c ? stored_word(word, w) : -1;
    if (h < 0) {
        *err = SE_BAD;
        return nullptr;
    }
    if (set_findword(s, word, c)) {
        trace_printf("Duplicate word %s in community %s\n", w, NO_COMMUNITY_TEXT);
        *err = SE_DUP;
        return nullptr;
    }
    BlockWord* e = new_entry<BlockWord>(BK_WORD, c, err);
    if (!e)
        return nullptr;
    memcpy(e->word, w, sizeof e->word);
    e->bi.reason = reason_content();
    e->next = s->words[h];
    s->words[h] = e;
    *err = SE_OK;
    return e;
}

HostImage* set_addimage(BlockSet* s, const uint8_t mac[6], uint32_t count, const char* file, Community* c,
                        int* err)
{
    size_t n = strnlen(file, PICTURE_NAME_MAX + 1);
    if (!c || count == 0 || n == 0 || n > PICTURE_NAME_MAX) {
        *err = SE_BAD;
        return nullptr;
    }
    HostImage* e = new_entry<HostImage>(BK_IMAGE, c, err);
    if (!e)
        return nullptr;
    memcpy(e->mac, mac, 6);
    e->count = count;
    memcpy(e->file, file, n);
    ImageKey key = image_key(mac);
    *err = entry_link(&s->images, e, &key, cmp_image);
    if (*err != SE_OK) {
        free_entry(e);
        return nullptr;
    }
    return e;
}

int set_linkip(BlockedName* n, BlockedIp* ip)
{
    if (ip->owner && ip->owner != n)
        return RC_FAILED;
    for (BlockedIp* t = n->ips; t; t = t->nextip) {
        if (t == ip)
            return 0;
    }
    uint32_t key = host_order(ip->addr);
    BlockedIp** pp = &n->ips;
    while (*pp && host_order((*pp)->addr) <= key)
        pp = &(*pp)->nextip;
    ip->nextip = *pp;
    *pp = ip;
    ip->owner = n;
    return 0;
}

BlockedName* set_findname(const BlockSet* s, const char* name)
{
    BtNode* n = bt_find(s->names, name, cmp_name);
    return n ? payload<BlockedName>(n) : nullptr;
}

BlockedIp* set_findip(const BlockSet* s, uint32_t addr)
{
    uint32_t key = host_order(addr);
    BtNode* n = bt_find(s->ips, &key, cmp_ip);
    return n ? payload<BlockedIp>(n) : nullptr;
}

UrlPattern* set_findpath(const BlockSet* s, const char* text, size_t len)
{
    PathKey key{text, len};
    BtNode* n = bt_find(s->paths, &key, cmp_path);
    return n ? payload<UrlPattern>(n) : nullptr;
}

BlockedPort* set_findport(const BlockSet* s, uint16_t port, int protocol)
{
    BtNode* root = protocol == (int)BP_TCP ? s->tcpports : protocol == (int)BP_UDP ? s->udpports : nullptr;
    BtNode* n = bt_find(root, &port, cmp_port);
    BlockedPort* p = n ? payload<BlockedPort>(n) : nullptr;
    return p && (p->flags & (uint32_t)protocol) ? p : nullptr;
}

BlockWord* set_findword(const BlockSet* s, const char* word, Community* c)
{
    char w[WORD_MAX + 1];
    int h = stored_word(word, w);
    if (h < 0)
        return nullptr;
    for (BlockWord* e = s->words[h]; e; e = e->next) {
        if (e->bi.community == c && strcmp(e->word, w) == 0)
            return e;
    }
    return nullptr;
}

namespace {
// The range that holds the address: the one with the greatest base at or
// below it. Ranges may overlap, so a base below the address whose range ends
// short of it does not end the search.
HostImage* image_search(BtNode* n, const ImageKey* k)
{
    while (n) {
        HostImage* h = payload<HostImage>(n);
        int d = memcmp(k->oui, h->mac, 3);
        if (d < 0) {
            n = n->left;
            continue;
        }
        if (d > 0) {
            n = n->right;
            continue;
        }
        uint32_t base = image_key(h->mac).base;
        if (k->base < base) {
            n = n->left;
            continue;
        }
        if (HostImage* r = image_search(n->right, k))
            return r;
        if (k->base - base <= h->count)
            return h;
        n = n->left;
    }
    return nullptr;
}
}  // namespace

HostImage* set_findimage(const BlockSet* s, const uint8_t mac[6])
{
    ImageKey k = image_key(mac);
    return image_search(s->images, &k);
}

void set_delip(BlockSet* s, BlockedIp* ip)
{
    ip->bi.status = (ip->bi.status & ~BK_KIND_MASK) | BK_DELETED;
    uint32_t key = host_order(ip->addr);
    entry_unlink(&s->ips, ip, &key, cmp_ip);
    if (BlockedName* n = ip->owner) {
        BlockedIp** pp = &n->ips;
        while (*pp && *pp != ip) {
            BlockedIp* t = *pp;
            if ((t->bi.status & BK_KIND_MASK) != BK_IPADDR) {
                trace_printf("del_ipe: bad tmp->type; mask:0x%x, IP:%s\n", t->bi.status, ip_text(t->addr).s);
                trap();
                pp = nullptr;
                break;
            }
            pp = &t->nextip;
        }
        if (pp && *pp)
            *pp = ip->nextip;
    }
    release_entry(s, ip);
}

void set_delname(BlockSet* s, BlockedName* n)
{
    entry_unlink(&s->names, n, n->name, cmp_name);
    for (BlockedIp* ip = n->ips; ip;) {
        BlockedIp* next = ip->nextip;
        ip->owner = nullptr;
        ip->nextip = nullptr;
        set_delip(s, ip);
        ip = next;
    }
    n->ips = nullptr;
    release_entry(s, n);
}

void set_delpath(BlockSet* s, UrlPattern* p)
{
    PathKey key{p->text, p->len};
    entry_unlink(&s->paths, p, &key, cmp_path);
    if (s->pathlens[p->len] > 0)
        s->pathlens[p->len]--;
    set_pathlens(s);
    release_entry(s, p);
}

void set_delport(BlockSet* s, BlockedPort* p)
{
    BtNode** index = port_index(s, (int)(p->flags & (BP_TCP | BP_UDP)));
    if (!index) {
        trap();
        return;
    }
    entry_unlink(index, p, &p->port, cmp_port);
    release_entry(s, p);
}

void set_delword(BlockSet* s, BlockWord* w)
{
    int h = word_hash(w->word, strlen(w->word));
    BlockWord** pp = &s->words[h];
    while (*pp && *pp != w)
        pp = &(*pp)->next;
    if (!*pp) {
        // Stored words of characters outside the letter run hash apart from
        // their text: look everywhere before giving up.
        for (int b = 0; b < WORD_BUCKETS && !*pp; b++) {
            for (pp = &s->words[b]; *pp && *pp != w;)
                pp = &(*pp)->next;
        }
        if (!*pp) {
            trap();
            return;
        }
    }
    *pp = w->next;
    release_entry(s, w);
}

BlockEntry* set_take_retired()
{
    BlockEntry* list = retired;
    retired = nullptr;
    return list;
}

void set_free_entry(BlockEntry* e) { free_entry(e); }

void set_walk(const BlockSet* s, uint32_t kind, BlockVisit visit, void* ctx)
{
    WalkCtx w{visit, ctx};
    switch (kind) {
    case BK_NAME: bt_walk(s->names, walk_visit, &w, 0); break;
    case BK_IPADDR: bt_walk(s->ips, walk_visit, &w, 0); break;
    case BK_PATH: bt_walk(s->paths, walk_visit, &w, 0); break;
    case BK_PORT:
        bt_walk(s->tcpports, walk_visit, &w, 0);
        bt_walk(s->udpports, walk_visit, &w, 0);
        break;
    case BK_IMAGE: bt_walk(s->images, walk_visit, &w, 0); break;
    case BK_WORD:
        for (BlockWord* const& head : s->words) {
            for (BlockWord* e = head; e; e = e->next)
                visit(e, ctx, 0);
        }
        break;
    default: trap(); break;
    }
}

void set_walk_from(const BlockSet* s, uint32_t kind, const void* from, BlockFromVisit visit, void* ctx)
{
    struct From {
        BlockFromVisit visit;
        void* ctx;
    } f{visit, ctx};
    auto each = [](BtNode* n, void* c) {
        From* fc = static_cast<From*>(c);
        return fc->visit(static_cast<BlockEntry*>(n->payload), fc->ctx);
    };
    if (kind == BK_NAME) {
        bt_walk_from(s->names, from, cmp_name, each, &f);
    } else if (kind == BK_IPADDR) {
        uint32_t key = from ? host_order(*static_cast<const uint32_t*>(from)) : 0;
        bt_walk_from(s->ips, from ? &key : nullptr, cmp_ip, each, &f);
    } else {
        trap();
    }
}

uint32_t set_count(const BlockSet* s)
{
    uint32_t n = 0;
    for (uint32_t kind : {BK_NAME, BK_IPADDR, BK_PATH, BK_PORT, BK_IMAGE, BK_WORD})
        set_walk(s, kind, count_visit, &n);
    return n;
}

void set_free(BlockSet* s, void (*before_free)(BlockEntry* e))
{
    for (BtNode** root : {&s->names, &s->ips, &s->paths, &s->tcpports, &s->udpports, &s->images}) {
        free_tree(*root, before_free);
        *root = nullptr;
    }
    for (BlockWord*& head : s->words) {
        for (BlockWord* e = head; e;) {
            BlockWord* next = e->next;
            if (before_free)
                before_free(e);
            free_entry(e);
            e = next;
        }
        head = nullptr;
    }
    memset(s->pathlens, 0, sizeof s->pathlens);
    set_pathlens(s);
}

#include "rorez/reuse.h"

#include "rorez/emfs.h"
#include "rorez/forms.h"
#include "rorez/rorez.h"
#include "rorez/wimem.h"
#include "runtime/clock.h"

#include <cstring>

namespace {
const char* const* g_names = nullptr;
int g_nnames = 0;

// The request a text answers: target, query and credentials, each ended by a
// line feed (which none of them can hold).
constexpr size_t KEY_MAX = WI_REQ_SIZE + 8;

struct Kept {
    bool used;                   // text holds the answer to key
    const WebSession* builder;   // the session building it, or null
    uint32_t made;               // tick
    char key[KEY_MAX];
    const char* content_type;
    char* text;
    size_t len;
    size_t room;
};
Kept g_kept[WI_REUSE_SLOTS];

// The listed page s asks for, or null.
const EmFile* listed_page(const WebSession* s)
{
    const OpenFile* f = s->files;
    if (!f || f->next || (s->flags & (WSF_BINARY | WSF_HEADSENT)) || s->method != WI_GET)
        return nullptr;
    const EmFile* e = em_entry_of(f);
    if (!e || e->flags != EMF_PAGE)
        return nullptr;
    for (int i = 0; i < g_nnames; i++)
        if (strcmp(g_names[i], e->name) == 0)
            return e;
    return nullptr;
}

// The key of s's request, or false when it cannot be kept.
bool request_key(const WebSession* s, char* out)
{
    const EmFile* e = listed_page(s);
    if (!e)
        return false;
    const char* parts[3] = {e->name, s->query ? s->query : "", s->authorization ? s->authorization : ""};
    size_t o = 0;
    for (const char* p : parts) {
        size_t n = strlen(p);
        if (o + n + 1 >= KEY_MAX)
            return false;
        memcpy(out + o, p, n);
        o += n;
        out[o++] = '\n';
    }
    out[o] = '\0';
    return true;
}

bool fresh(const Kept& k, uint32_t now) { return k.used && now - k.made < WI_REUSE_TICKS; }
}  // namespace

bool wi_reuse_listed(const WebSession* s) { return listed_page(s) != nullptr; }

void wi_set_reusable(const char* const* names, int n)
{
    wi_reuse_drop();
    g_names = names;
    g_nnames = n;
}

int wi_reuse_take(WebSession* s)
{
    s->flags &= ~WSF_KEEP;
    char key[KEY_MAX];
    if (!request_key(s, key))
        return 0;
    uint32_t now = ticks.load();
    for (Kept& k : g_kept) {
        if (!fresh(k, now) || strcmp(k.key, key) != 0)
            continue;
        while (s->files)
            wi_fclose(s->files);
        s->content_type = k.content_type;
        // A part of a page is never sent as the page.
        if (wi_append(s, k.text, k.len) != 0)
            return WI_ENOMEM;
        return 1;
    }
    // The slot of the same request, else a stale one, else the oldest,
    // waits for the text s builds.
    Kept* slot = nullptr;
    for (Kept& k : g_kept)
        if (!slot && strcmp(k.key, key) == 0)
            slot = &k;
    for (Kept& k : g_kept)
        if (!slot && !fresh(k, now) && !k.builder)
            slot = &k;
    if (!slot) {
        slot = &g_kept[0];
        for (Kept& k : g_kept)
            if (now - k.made > now - slot->made)
                slot = &k;
    }
    wi_reuse_forget(s);
    slot->used = false;
    slot->builder = s;
    strcpy(slot->key, key);
    s->flags |= WSF_KEEP;
    return 0;
}

void wi_reuse_keep(WebSession* s)
{
    if (!(s->flags & WSF_KEEP))
        return;
    s->flags &= ~WSF_KEEP;
    Kept* slot = nullptr;
    for (Kept& k : g_kept)
        if (k.builder == s)
            slot = &k;
    if (!slot)
        return;  // taken over by a later request for the same page
    slot->builder = nullptr;
    size_t len = wi_queued(s);
    if (len > slot->room) {
        wi_free(slot->text);
        slot->text = static_cast<char*>(wi_alloc(len));
        slot->room = slot->text ? len : 0;
        if (!slot->text)
            return;
    }
    size_t at = 0;
    for (const OutBlock* b = s->out_head; b; b = b->next) {
        memcpy(slot->text + at, b->text + b->sent, b->used - b->sent);
        at += b->used - b->sent;
    }
    slot->len = at;
    slot->made = ticks.load();
    slot->content_type = s->content_type;
    slot->used = true;
}

void wi_reuse_forget(const WebSession* s)
{
    for (Kept& k : g_kept)
        if (k.builder == s)
            k.builder = nullptr;
}

void wi_reuse_drop()
{
    for (Kept& k : g_kept) {
        k.used = false;
        k.builder = nullptr;
        k.key[0] = '\0';
    }
}

// The embedded file system: directory lookups and the open-file operations.
#include "rorez/emfs.h"

#include "rorez/wimem.h"
#include "runtime/heap.h"
#include "runtime/panic.h"
#include "runtime/trace.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
struct EmOpen {
    EmOpen* next;
    const EmFile* file;
    long pos;
};

const EmAsset* g_assets = nullptr;
unsigned g_asset_count = 0;
EmFile* g_directory = nullptr;
EmFile* g_asset_directory = nullptr;
EmAccessCheck g_check = nullptr;
EmOpen* g_open = nullptr;

// Until the GUI registers its directory, every compiled-in asset is a plain file.
const EmFile* directory()
{
    if (g_directory)
        return g_directory;
    if (!g_asset_directory && g_asset_count > 0) {
        EmFile* d = static_cast<EmFile*>(heap_alloc(sizeof(EmFile) * g_asset_count));
        if (!d)
            return nullptr;
        for (unsigned i = 0; i < g_asset_count; i++) {
            snprintf(d[i].name, sizeof d[i].name, "%s", g_assets[i].name);
            d[i].data = g_assets[i].data;
            d[i].length = g_assets[i].length;
            d[i].flags = EMF_PLAIN;
            d[i].next = i + 1 < g_asset_count ? &d[i + 1] : nullptr;
        }
        g_asset_directory = d;
    }
    return g_asset_directory;
}

EmOpen* open_handle(void* handle)
{
    for (EmOpen* o = g_open; o; o = o->next)
        if (o == handle)
            return o;
    return nullptr;
}

// A hash index of the directory's names: a page with many includes looks
// each of them up. Built again whenever the directory changes.
constexpr unsigned INDEX_SLOTS = 1024;  // a power of two, well above the directory's size
const EmFile* g_index[INDEX_SLOTS];
const EmFile* g_indexed = nullptr;  // the directory the index is of
bool g_index_full = false;          // too many names: look them up one by one

unsigned name_hash(const char* name)
{
    uint32_t h = 2166136261u;  // FNV-1a
    for (const unsigned char* p = (const unsigned char*)name; *p; p++)
        h = (h ^ *p) * 16777619u;
    return h & (INDEX_SLOTS - 1);
}

void build_index(const EmFile* dir)
{
    for (const EmFile*& slot : g_index)
        slot = nullptr;
    g_index_full = false;
    unsigned n = 0;
    for (const EmFile* e = dir; e; e = e->next) {
        if (++n > INDEX_SLOTS / 2) {
            g_index_full = true;
            break;
        }
        unsigned i = name_hash(e->name);
        while (g_index[i] && strcmp(g_index[i]->name, e->name) != 0)
            i = (i + 1) & (INDEX_SLOTS - 1);
        if (!g_index[i])
            g_index[i] = e;  // the first entry of a name counts, as in a walk of the list
    }
    g_indexed = dir;
}

const EmFile* find_entry(const char* name)
{
    const EmFile* dir = directory();
    if (dir != g_indexed)
        build_index(dir);
    if (g_index_full) {
        const EmFile* e = dir;
        while (e && strcmp(e->name, name) != 0)
            e = e->next;
        return e;
    }
    for (unsigned i = name_hash(name); g_index[i]; i = (i + 1) & (INDEX_SLOTS - 1))
        if (strcmp(g_index[i]->name, name) == 0)
            return g_index[i];
    return nullptr;
}

long data_size(const EmFile* f) { return f->data ? (long)f->length : 0; }

int em_fcheck(void* handle, const char* user, const char* password)
{
    EmOpen* o = open_handle(handle);
    if (!o || !g_check)
        return 0;
    return g_check(o->file, user, password);
}
}  // namespace

FileSystem em_fs = {em_fopen, em_fread, em_fwrite, em_fclose, em_fseek, em_ftell, nullptr, nullptr};

const EmAsset* em_find_asset(const char* name)
{
    for (unsigned i = 0; i < g_asset_count; i++)
        if (strcmp(g_assets[i].name, name) == 0)
            return &g_assets[i];
    return nullptr;
}

void em_set_assets(const EmAsset* table, unsigned count)
{
    g_assets = table;
    g_asset_count = count;
}

void em_set_directory(EmFile* first)
{
    g_directory = first;
    g_indexed = nullptr;  // the same head may hold other entries now
}

const EmFile* em_directory() { return directory(); }

void em_set_access_check(EmAccessCheck check)
{
    g_check = check;
    em_fs.check = check ? em_fcheck : nullptr;
}

const EmFile* em_entry_of(const OpenFile* f)
{
    if (!f || f->fs != &em_fs)
        return nullptr;
    EmOpen* o = open_handle(f->handle);
    return o ? o->file : nullptr;
}

const char* wi_openname(const OpenFile* f)
{
    const EmFile* e = em_entry_of(f);
    return e ? e->name : "";
}

void* em_fopen(const char* name, const char* mode)
{
    if (!name || !mode || mode[0] != 'r')
        return nullptr;
    const EmFile* e = find_entry(name);
    if (!e)
        return nullptr;
    EmOpen* o = static_cast<EmOpen*>(wi_alloc(sizeof(EmOpen)));
    if (!o)
        return nullptr;
    o->file = e;
    o->next = g_open;
    g_open = o;
    return o;
}

long em_fread(void* buf, size_t size, size_t count, void* handle)
{
    EmOpen* o = open_handle(handle);
    if (!o)
        return WI_EINTERNAL;
    const EmFile* e = o->file;
    if (e->flags == EMF_VARIABLE)
        return 0;
    if (e->flags & EMF_FORM) {
        trap();  // a handler runs, it is never read
        return 0;
    }
    if (e->flags & EMF_INCLUDE)
        return 0;  // a routine asked for by its name: an empty page
    if (e->flags == EMF_PUSH) {
        trace_printf("Server push call...\n");
        return 0;
    }
    long left = data_size(e) - o->pos;
    if (size != 0 && count > (size_t)-1 / size)
        count = (size_t)-1 / size;
    size_t want = size * count;
    size_t n = left > 0 ? (size_t)left : 0;
    if (n > want)
        n = want;
    memcpy(buf, e->data + o->pos, n);
    o->pos += (long)n;
    return (long)n;
}

long em_fwrite(const void*, size_t, size_t, void* handle)
{
    trap();  // the directory is constant
    return open_handle(handle) ? 0 : WI_EINTERNAL;
}

int em_fclose(void* handle)
{
    for (EmOpen** pp = &g_open; *pp; pp = &(*pp)->next) {
        if (*pp == handle) {
            EmOpen* o = *pp;
            *pp = o->next;
            wi_free(o);
            return 0;
        }
    }
    return WI_EINTERNAL;
}

int em_fseek(void* handle, long offset, int whence)
{
    EmOpen* o = open_handle(handle);
    if (!o)
        return WI_EINTERNAL;
    long base;
    switch (whence) {
    case 0: base = 0; break;
    case 1: base = o->pos; break;
    case 2: base = data_size(o->file); break;
    default: panic("em_fseek");
    }
    if ((offset > 0 && base > __LONG_MAX__ - offset) || base + offset < 0 || base + offset > data_size(o->file))
        return WI_EVALUE;
    o->pos = base + offset;
    return 0;
}

long em_ftell(void* handle)
{
    EmOpen* o = open_handle(handle);
    return o ? o->pos : -1;
}

// Reading a community database file. The whole file is read once; its digest
// is checked over those bytes, and the same bytes are parsed into lists of
// their own, which replace the community's lists only when every record was
// good. A bad file leaves the lists as they were.
#include "policy/blockset.h"
#include "policy/cdbfile.h"
#include "policy/cdbrecord.h"
#include "policy/lanhosts.h"

#include "alerts/alerts.h"
#include "platform/clock.h"
#include "platform/openin.h"
#include "runtime/addrtext.h"
#include "runtime/heap.h"
#include "runtime/hexdigit.h"
#include "runtime/result.h"
#include "runtime/timeutil.h"
#include "runtime/trace.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace {
constexpr long CDB_FILE_MAX = 64L << 20;  // far beyond any block list

std::mutex g_read_mu;
std::atomic<int> g_reading{0};

struct Parse {
    Community* c;
    BlockSet* set;
    uint32_t records;  // entry records read
    char err[192];
};

bool fail(Parse* ps, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
bool fail(Parse* ps, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(ps->err, sizeof ps->err, fmt, ap);
    va_end(ap);
    return false;
}

// A decimal number of at most max; it must begin with a digit (so no sign).
bool read_number(const char* v, uint64_t max, uint32_t* out)
{
    if (!isdigit((unsigned char)v[0]))
        return false;
    uint64_t n = 0;
    for (; isdigit((unsigned char)*v); v++) {
        n = n * 10 + (uint64_t)(*v - '0');
        if (n > max)
            return false;
    }
    *out = (uint32_t)n;
    return true;
}

struct Header {
    uint32_t revision;
    uint32_t records;
    bool has_interval;
    uint32_t interval;  // seconds
};

bool read_header(Parse* ps, const CdbRecord* r, Header* h)
{
    char v[64];
    int n = cdb_value(r, "revision", v, sizeof v);
    if (n < 0)
        return fail(ps, "Missing DB revision");
    if ((size_t)n >= sizeof v || !read_number(v, UINT32_MAX, &h->revision))
        return fail(ps, "Bad DB revision number");
    n = cdb_value(r, "records", v, sizeof v);
    if (n < 0)
        return fail(ps, "Missing DB record count");
    if ((size_t)n >= sizeof v || !read_number(v, UINT32_MAX, &h->records))
        return fail(ps, "Bad number of records");
    n = cdb_value(r, "update_interval", v, sizeof v);
    h->has_interval = n >= 0;
    if (n >= 0 && ((size_t)n >= sizeof v || !read_number(v, UINT32_MAX / 18, &h->interval)))
        return fail(ps, "Bad Update Interval time");
    return true;
}

bool owned_by(BlockEntry* primary, const Community* c) { return primary && chain_member(primary, c); }

bool domain_record(Parse* ps, const CdbRecord* r, BlockEntry** out)
{
    char v[CDB_RECORD_MAX];
    if (cdb_value(r, "domain_name", v, sizeof v) < 0)
        return fail(ps, "missing \"domain_name:\" field");
    char* name = v;
    if (strncasecmp(name, "http://", 7) == 0)
        name += 7;
    if (char* slash = strchr(name, '/'))
        *slash = '\0';
    if (!*name)
        return fail(ps, "missing \"domain_name:\" field");
    int err = SE_OK;
    uint32_t addr;
    if (!cdb_dotted(name, &addr)) {
        if (owned_by(set_findip(ps->set, addr), ps->c))
            return fail(ps, "Duplicate DNS name %s", name);
        BlockedIp* ip = set_addip(ps->set, addr, nullptr, BO_FILE, ps->c, &err);
        if (!ip)
            return fail(ps, "alloc failed");
        *out = ip;
        return true;
    }
    if (owned_by(set_findname(ps->set, name), ps->c))
        return fail(ps, "Duplicate DNS name %s", name);
    BlockedName* n = set_addname(ps->set, name, ps->c, &err);
    if (!n && err == SE_BAD)
        return fail(ps, "%s", strlen(name) > NAME_MAX_LEN ? "name too long" : "missing \"domain_name:\" field");
    if (!n)
        return fail(ps, "alloc failed");
    *out = n;
    return true;
}

bool address_record(Parse* ps, const CdbRecord* r, BlockEntry** out)
{
    char v[CDB_RECORD_MAX];
    if (cdb_value(r, "ip_address", v, sizeof v) < 0)
        return fail(ps, "no ip_address");
    uint32_t addr;
    if (const char* e = cdb_dotted(v, &addr))
        return fail(ps, "%s", e);
    if (owned_by(set_findip(ps->set, addr), ps->c))
        return fail(ps, "Duplicate IP address %s", ip_text(addr).s);
    int err;
    BlockedIp* ip = set_addip(ps->set, addr, nullptr, BO_FILE, ps->c, &err);
    if (!ip)
        return fail(ps, "can't make blocked IP address entry");
    if (cdb_value(r, "domain_name", v, sizeof v) > 0) {
        BlockedName* n = set_findname(ps->set, v);
        if (!n || set_linkip(n, ip) != 0)
            trap();  // the name's record must come first
    }
    *out = ip;
    return true;
}

bool path_record(Parse* ps, const CdbRecord* r, BlockEntry** out)
{
    char v[CDB_RECORD_MAX];
    if (cdb_value(r, "pattern", v, sizeof v) <= 0)
        return fail(ps, "no path.");
    int err;
    UrlPattern* p = set_addpath(ps->set, v, ps->c, &err);
    if (!p) {
        if (err == SE_BAD)
            return fail(ps, "no path.");
        if (err == SE_DUP)
            return fail(ps, "Duplicate path %s", v);
        return fail(ps, "alloc failed");
    }
    *out = p;
    return true;
}

// The writer's words (lower case) and the single capitals of older files.
uint32_t direction_flags(const char* v)
{
    if (strncmp(v, "both", 4) == 0 || v[0] == 'B')
        return BP_LOCAL | BP_REMOTE;
    if (strncmp(v, "inbound", 7) == 0)
        return BP_INBOUND;
    if (strncmp(v, "local", 5) == 0 || v[0] == 'O')
        return BP_LOCAL;
    if (strncmp(v, "remote", 6) == 0 || v[0] == 'I')
        return BP_REMOTE;
    return 0;
}

bool port_record(Parse* ps, const CdbRecord* r, BlockEntry** out)
{
    char v[CDB_RECORD_MAX];
    if (cdb_value(r, "port", v, sizeof v) < 0)
        return fail(ps, "no port: field");
    uint32_t port;
    // A port is 16 bits: a larger number is not cut down to some other port.
    if (!read_number(v, 65535, &port) || (port == 0 && v[0] != '0'))
        return fail(ps, "bad port number");
    if (cdb_value(r, "protocol", v, sizeof v) < 0)
        return fail(ps, "no protocol: field");
    int protocol = v[0] == 'T' ? (int)BP_TCP : v[0] == 'U' ? (int)BP_UDP : 0;
    if (!protocol)
        return fail(ps, "bad protocol");
    if (cdb_value(r, "direction", v, sizeof v) < 0)
        return fail(ps, "no direction");
    uint32_t dir = direction_flags(v);
    int err;
    BlockedPort* p = set_addport(ps->set, (uint16_t)port, protocol, ps->c, &err);
    if (!p) {
        if (err == SE_DUP)
            return fail(ps, "Duplicate port %u", port);
        return fail(ps, "alloc failed");
    }
    p->flags |= dir;
    int n = cdb_value(r, "image", v, sizeof v);
    if (n > (int)IMAGE_NAME_MAX)
        trap();
    if (n > 0)
        memcpy(p->image, v, n < (int)IMAGE_NAME_MAX ? (size_t)n : IMAGE_NAME_MAX);  // zeroed: stays ended
    *out = p;
    return true;
}

bool word_record(Parse* ps, const CdbRecord* r, BlockEntry** out)
{
    char word[CDB_RECORD_MAX];
    if (cdb_value(r, "word", word, sizeof word) <= 0 || (unsigned char)word[0] <= ' ')
        return fail(ps, "no word field");
    char v[64];
    int n = cdb_value(r, "weight", v, sizeof v);
    if (n < 0)
        return fail(ps, "no weight in input");
    int32_t weight;
    uint32_t w;
    if (strcasecmp(v, "no") == 0)
        weight = WORD_BLOCKS;
    else if ((size_t)n < sizeof v && read_number(v, 10, &w) && w >= 1)
        weight = (int32_t)w;
    else
        return fail(ps, "weight value not 1-10 or 'no'");
    int err;
    BlockWord* bw = set_addword(ps->set, word, ps->c, &err);
    if (!bw)
        return fail(ps, "new_word() failed");
    bw->weight = weight;
    *out = bw;
    return true;
}

bool image_record(Parse* ps, const CdbRecord* r, BlockEntry** out)
{
    char v[CDB_RECORD_MAX];
    int n = cdb_value(r, "mac_address", v, sizeof v);
    if (n < 0)
        return fail(ps, "no MAC address");
    if (n != 12)
        return fail(ps, "MAC address wrong size");
    uint8_t mac[6];
    for (int i = 0; i < 6; i++) {
        int hi = hex_digit(v[2 * i]), lo = hex_digit(v[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return fail(ps, "bad MAC format");
        mac[i] = (uint8_t)(hi << 4 | lo);
    }
    uint32_t count = 1;
    n = cdb_value(r, "mac_number", v, sizeof v);
    if (n >= 0 && (!read_number(v, UINT32_MAX, &count) || count == 0))
        return fail(ps, "bad mac_number");
    n = cdb_value(r, "filename", v, sizeof v);
    if (n <= 0)
        return fail(ps, "no image file name");
    if (n > (int)PICTURE_NAME_MAX)
        return fail(ps, "image file name too long");
    int err;
    HostImage* h = set_addimage(ps->set, mac, count, v, ps->c, &err);
    if (!h)
        return fail(ps, "alloc failed");
    *out = h;
    return true;
}

bool entry_record(Parse* ps, const CdbRecord* r)
{
    char type[16];
    if (cdb_value(r, "type", type, sizeof type) < 0)
        return fail(ps, "missing type field");
    BlockEntry* e = nullptr;
    bool ok;
    if (strncmp(type, "Doma", 4) == 0) {
        ok = domain_record(ps, r, &e);
    } else if (strncmp(type, "IPAd", 4) == 0) {
        ok = address_record(ps, r, &e);
    } else if (strncmp(type, "File", 4) == 0) {
        ok = path_record(ps, r, &e);
    } else if (strncmp(type, "Port", 4) == 0) {
        ok = port_record(ps, r, &e);
    } else if (strncmp(type, "Word", 4) == 0) {
        ok = word_record(ps, r, &e);
    } else if (strncmp(type, "MACA", 4) == 0) {
        trap();
        lan_host_record(r->text, r->len);
        ps->records++;
        return true;
    } else if (strncmp(type, "Imag", 4) == 0) {
        ok = image_record(ps, r, &e);
    } else {
        return fail(ps, "Unknown type field");
    }
    if (!ok)
        return false;
    char v[CDB_RECORD_MAX];
    if (cdb_value(r, "Status", v, sizeof v) >= 0 && strcasecmp(v, "Whitelist") == 0)
        e->bi.status |= BS_WHITELIST;
    if ((e->bi.status & BK_KIND_MASK) == BK_WORD)
        e->bi.reason = reason_content();
    else if (cdb_value(r, "Reason", v, sizeof v) >= 0)
        e->bi.reason = reason_byname(v);
    ps->records++;
    return true;
}

// Reads the file into the heap; null when it cannot.
// The whole file, or none; *too_large tells a file past the limit from one
// that could not be opened or read.
char* slurp(const char* file, size_t* len, bool* too_large)
{
    *too_large = false;
    FILE* f = plat_fopen_own(file, "r");
    if (!f)
        return nullptr;
    char* data = nullptr;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        size = ftell(f);
    *too_large = size > CDB_FILE_MAX;
    if (size >= 0 && size <= CDB_FILE_MAX && fseek(f, 0, SEEK_SET) == 0) {
        data = static_cast<char*>(heap_alloc((size_t)size + 1));
        if (data && fread(data, 1, (size_t)size, f) != (size_t)size) {
            heap_free(data);
            data = nullptr;
        }
    }
    fclose(f);
    if (data)
        *len = (size_t)size;
    return data;
}
}  // namespace

int cdb_read_text(Community* c, const char* data, size_t len, const char* name)
{
    tv_log(0, "Verifying database file %s...", name);
    char computed[DIGEST_TEXT_LEN + 1], stated[DIGEST_TEXT_LEN + 1];
    int d = cdb_digest(data, len, computed, stated);
    if (d == CDB_NO_DIGEST) {
        tv_log(0, "Missing digest line in file %s\n", name);
        trap();
        return RC_BADVALUE;
    }
    if (d != 0 || strncmp(stated, computed, DIGEST_TEXT_LEN) != 0) {
        tv_log(0, "Corrupted CDB file %s\n", name);
        trap();
        return RC_BADVALUE;
    }

    Parse ps{};
    ps.c = c;
    ps.set = static_cast<BlockSet*>(heap_alloc(sizeof(BlockSet)));
    bool ok = ps.set != nullptr || fail(&ps, "alloc failed");
    CdbRecord r;
    CdbCursor cur{data, data + len};
    Header h{};
    if (ok)
        ok = cdb_next(&cur, &r) == CDB_RECORD ? read_header(&ps, &r, &h) : fail(&ps, "Missing DB revision");
    // A community fed from an update server skips a revision it already has.
    // The local community has no server: its file is its own, written with
    // the revision it was read with, so reading it again is a re-read.
    if (ok && c->url[0] && h.revision == c->revision)
        ok = fail(&ps, "Already have the revision");
    while (ok) {
        // Records after the digest record were not digested: they end the file.
        if (cdb_next(&cur, &r) != CDB_RECORD || cdb_has_field(&r, "digest"))
            break;
        if (!entry_record(&ps, &r)) {
            if (strstr(r.text, "EOF"))
                break;
            ok = false;
        }
    }
    if (ok && ps.records != h.records) {
        tv_log(0, "Record count mismatch, actual: %d, header: %d\n", (int)ps.records, (int)h.records);
        ok = fail(&ps, "record count mismatch");
    }
    if (!ok) {
        char text[256];
        snprintf(text, sizeof text, "DB file error (%s) in community %s\n", ps.err, NO_COMMUNITY_TEXT);
        tv_alert(&alerts[ALERT_CMFILE], &c->backoff, text);
        if (ps.set) {
            set_free(ps.set, nullptr);
            heap_free(ps.set);
        }
        return RC_BADVALUE;
    }
    if (h.has_interval)
        c->update_interval = h.interval * 18;
    c->revision = h.revision;
    c->record_count = ps.records;
    c->entry_count = set_count(ps.set);
    uint32_t changes = community_changes();
    blocklists_replace(ps.set);
    heap_free(ps.set);
    community_mark_saved(changes);
    c->last_update = wall_seconds();
    tv_log(0, "Done.\n");
    return 0;
}

int tv_readcdb(Community* c)
{
    if (!c) {
        trap();
        return RC_NOACCESS;
    }
    int ct = g_reading.fetch_add(1);
    if (ct != 0) {
        tv_log(0, "dbreda: reentry, ct:%d\n", ct);
        trap();
        g_read_mu.lock();
        plat_sleep_ms(18 * 55);
    } else {
        g_read_mu.lock();
    }
    size_t len = 0;
    bool too_large;
    char* data = slurp(c->file, &len, &too_large);
    int rc;
    if (!data) {
        if (too_large)
            tv_log(0, "Community file %s is too large to read\n", c->file);
        else
            tv_log(0, "Error opening community file\n");
        rc = RC_NOACCESS;
    } else {
        rc = cdb_read_text(c, data, len, c->file);
        heap_free(data);
    }
    g_read_mu.unlock();
    g_reading.fetch_sub(1);
    return rc;
}

void community_load()
{
    Community* c = community_local();
    // Never through a planted link: another file would be taken for the lists.
    FILE* f = plat_fopen_own(c->file, "r");
    int rc;
    if (f) {
        fclose(f);
        rc = tv_readcdb(c);
    } else if (errno == ENOENT) {
        return;  // a first start: there are no lists yet
    } else {
        if (plat_open_refused(errno))
            trace_printf("community file %s is a link or not a regular file: not read\n", c->file);
        rc = RC_NOACCESS;
    }
    if (rc == 0)
        return;
    trace_printf("Database file error %d.\n", rc);
    community_keep_aside();
}

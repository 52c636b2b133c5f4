// Sending: the 200 header, queued page text, binary files, error pages.
#include "rorez/rorez.h"

#include "platform/tcp.h"
#include "rorez/forms.h"
#include "rorez/webcount.h"
#include "rorez/wimem.h"
#include "runtime/clock.h"
#include "runtime/timeutil.h"
#include "runtime/trace.h"

#include <cstdio>
#include <cstring>
#include <zlib.h>

namespace {
const char SERVER_NAME[] = "Rorez Embedded server v1.0";
constexpr size_t GZIP_MIN = 1024;

const char* const WEEKDAYS[] = {"Sun", "Mon", "Tues", "Wed", "Thurs", "Fri", "Sat"};
const char* const MONTHS[] = {"Jan", "Feb", "March", "April", "May", "June",
                              "July", "Aug", "Sept", "Oct", "Nov", "Dec"};

// Closes a connection whose answer is complete. Request bytes still unread
// would make the close a reset that can destroy the answer on its way, so
// they are read away first.
void close_socket(WebSession* s)
{
    if (s->sock < 0)
        return;
    plat_tcp_shutdown_write(s->sock);
    char sink[512];
    for (int i = 0; i < 16 && plat_tcp_recv(s->sock, sink, sizeof sink) > 0; i++) {
    }
    plat_tcp_close(s->sock);
    s->sock = -1;
}

OutBlock* new_block(WebSession* s)
{
    OutBlock* b = static_cast<OutBlock*>(wi_alloc(sizeof(OutBlock)));
    if (!b)
        return nullptr;
    b->sess = s;
    if (s->out_tail)
        s->out_tail->next = b;
    else
        s->out_head = b;
    s->out_tail = b;
    return b;
}

// Puts the 200 header in front of everything queued.
int queue_header(WebSession* s, long length)
{
    char date[64];
    wi_date(wall_seconds(), date, sizeof date);
    OutBlock* b = static_cast<OutBlock*>(wi_alloc(sizeof(OutBlock)));
    if (!b)
        return WI_ENOMEM;
    int n = snprintf(b->text, sizeof b->text,
                     "HTTP/1.1 200 OK\r\nDate: %s\r\nServer: %s\r\nConnection: close\r\n"
                     "Content-Type: %s\r\n%sContent-Length: %ld\r\n\r\n",
                     date, SERVER_NAME, s->content_type ? s->content_type : "text/html",
                     (s->flags & WSF_GZIPPED) ? "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n" : "", length);
    if (n < 0 || n >= (int)sizeof b->text) {
        trap();
        wi_free(b);
        return WI_EINTERNAL;
    }
    b->used = (unsigned)n;
    b->sess = s;
    b->next = s->out_head;
    s->out_head = b;
    if (!s->out_tail)
        s->out_tail = b;
    s->flags |= WSF_HEADSENT;
    return 0;
}

// Replaces the queued text by its gzip form (RFC 1952). False, with the
// text left as it was, when zlib or the memory fails.
bool gzip_queued(WebSession* s)
{
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    OutBlock* head = nullptr;
    OutBlock* cur = nullptr;
    // Points the output at the free rest of the last block, taking a new one when it is full.
    auto room = [&]() -> bool {
        if (!cur || cur->used >= (unsigned)WI_BLOCK) {
            OutBlock* b = static_cast<OutBlock*>(wi_alloc(sizeof(OutBlock)));
            if (!b)
                return false;
            b->sess = s;
            if (cur)
                cur->next = b;
            else
                head = b;
            cur = b;
        }
        z.next_out = reinterpret_cast<Bytef*>(cur->text + cur->used);
        z.avail_out = (uInt)(WI_BLOCK - cur->used);
        return true;
    };
    bool ok = true;
    for (OutBlock* b = s->out_head;; b = b->next) {
        int flush = b ? Z_NO_FLUSH : Z_FINISH;
        if (b) {
            z.next_in = reinterpret_cast<Bytef*>(b->text + b->sent);
            z.avail_in = b->used - b->sent;
        }
        for (;;) {
            if (!room()) {
                ok = false;
                break;
            }
            int rc = deflate(&z, flush);
            cur->used = (unsigned)(WI_BLOCK - z.avail_out);
            if (rc == Z_STREAM_END)
                break;
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                ok = false;
                break;
            }
            if (flush == Z_NO_FLUSH && z.avail_in == 0 && z.avail_out > 0)
                break;
        }
        if (!ok || !b)
            break;
    }
    deflateEnd(&z);
    OutBlock* drop = ok ? s->out_head : head;
    while (drop) {
        OutBlock* next = drop->next;
        wi_free(drop);
        drop = next;
    }
    if (!ok)
        return false;
    s->out_head = head;
    s->out_tail = cur;
    s->flags |= WSF_GZIPPED;
    return true;
}

// Sends queued blocks while the socket takes them: 0 (all gone or the socket
// is full) or WI_ESOCKET.
int send_blocks(WebSession* s)
{
    // The header and the first blocks go in one call, as one segment where they fit.
    size_t sent = 0;
    while (s->out_head && sent < WI_SEND_SLICE) {
        PlatPiece pieces[PLAT_SENDV_MAX];
        int count = 0;
        for (OutBlock* b = s->out_head; b && count < PLAT_SENDV_MAX; b = b->next)
            pieces[count++] = {b->text + b->sent, b->used - b->sent};
        long n = plat_tcp_sendv(s->sock, pieces, count);
        if (n < 0) {
            if (plat_would_block((int)n))
                return 0;
            wi_count(WO_SEND);
            return WI_ESOCKET;  // the peer has gone
        }
        s->last_active = ticks.load();
        sent += (size_t)n;
        // Drop what went; a block only partly taken waits for the next writable pass.
        while (OutBlock* b = s->out_head) {
            unsigned left = b->used - b->sent;
            if ((unsigned long)n < left) {
                b->sent += (unsigned)n;
                return 0;
            }
            n -= (long)left;
            s->out_head = b->next;
            if (!s->out_head)
                s->out_tail = nullptr;
            wi_free(b);
            if (n == 0 && (!s->out_head || s->out_head->used > s->out_head->sent))
                break;
        }
    }
    return 0;
}
}  // namespace

void wi_date(int64_t secs, char* out, size_t outlen)
{
    int64_t days = secs / 86400;
    int64_t rem = secs % 86400;
    if (rem < 0) {
        rem += 86400;
        days--;
    }
    int weekday = (int)((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
    // Civil date from a day count (proleptic Gregorian calendar).
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    unsigned d = (unsigned)(doy - (153 * mp + 2) / 5 + 1);
    unsigned m = (unsigned)(mp < 10 ? mp + 3 : mp - 9);
    if (m <= 2)
        y++;
    snprintf(out, outlen, "%s, %u %s %u %u:%u:%u GMT", WEEKDAYS[weekday], d, MONTHS[m - 1], (unsigned)y,
             (unsigned)(rem / 3600), (unsigned)(rem / 60 % 60), (unsigned)(rem % 60));
}

int wi_append(WebSession* s, const char* text, size_t n)
{
    while (n > 0) {
        OutBlock* b = s->out_tail;
        if (!b || b->used >= (unsigned)WI_BLOCK) {
            b = new_block(s);
            if (!b)
                return WI_ENOMEM;
        }
        size_t take = (size_t)WI_BLOCK - b->used;
        if (take > n)
            take = n;
        memcpy(b->text + b->used, text, take);
        b->used += (unsigned)take;
        text += take;
        n -= take;
    }
    return 0;
}

size_t wi_queued(const WebSession* s)
{
    size_t n = 0;
    for (const OutBlock* b = s->out_head; b; b = b->next)
        n += b->used - b->sent;
    return n;
}

void wi_done(WebSession* s)
{
    close_socket(s);
    s->state = WS_CLOSE;
}

int wi_sendresp(WebSession* s)
{
    if (s->flags & WSF_BINARY)
        return wi_sendraw(s);
    if (!(s->flags & WSF_HEADSENT)) {
        // Small answers are not worth the work; a failed compression sends the text as it is.
        if ((s->flags & WSF_GZIP) && !(s->flags & WSF_GZIPPED) && wi_queued(s) >= GZIP_MIN)
            gzip_queued(s);
        long length = (long)wi_queued(s);
        if (s->flags & WSF_HEADONLY) {
            while (OutBlock* b = s->out_head) {
                s->out_head = b->next;
                wi_free(b);
            }
            s->out_tail = nullptr;
        }
        int rc = queue_header(s, length);
        if (rc != 0)
            return rc;
    }
    int rc = send_blocks(s);
    if (rc != 0)
        return rc;
    if (!s->out_head)
        wi_done(s);
    return 0;
}

int wi_sendraw(WebSession* s)
{
    OpenFile* f = s->files;
    if (!f) {
        trap();
        return WI_EINTERNAL;
    }
    if (!(s->flags & WSF_HEADSENT)) {
        long pos = f->fs->tell(f->handle);
        if (pos < 0 || f->fs->seek(f->handle, 0, 2) != 0)
            return WI_EINTERNAL;
        long length = f->fs->tell(f->handle);
        if (length < 0 || f->fs->seek(f->handle, pos, 0) != 0)
            return WI_EINTERNAL;
        int rc = queue_header(s, length);
        if (rc != 0)
            return rc;
        s->raw_left = (s->flags & WSF_HEADONLY) ? 0 : length;
    }
    while (s->state == WS_SEND) {
        int rc = send_blocks(s);
        if (rc != 0)
            return rc;
        if (s->out_head)
            return 0;  // the header waits for room
        if (f->fill == 0 && s->raw_left > 0) {
            long n = f->fs->read(f->buf, 1, sizeof f->buf, f->handle);
            if (n < 0)
                return WI_EINTERNAL;
            f->fill = (unsigned)n;
            f->sent = 0;
        }
        long want = (long)(f->fill - f->sent);
        if (want > s->raw_left)
            want = s->raw_left;  // never more than the header announced
        if (want <= 0) {
            // All announced bytes have gone, or the file ended early.
            wi_fclose(f);
            wi_done(s);
            return 0;
        }
        long n = plat_tcp_send(s->sock, f->buf + f->sent, (size_t)want);
        if (n < 0) {
            if (plat_would_block((int)n))
                return 0;
            return WI_ESOCKET;
        }
        f->sent += (unsigned)n;
        s->raw_left -= n;
        if (f->sent < f->fill && s->raw_left > 0)
            return 0;  // partly taken: the rest on the next writable pass
        f->fill = f->sent = 0;
        s->last_active = ticks.load();
    }
    return 0;
}

void wi_senderror(WebSession* s, int status)
{
    const char* reason;
    switch (status) {
    case 400: reason = "Bad HTTP request"; break;
    case 401: reason = "Authentication required"; break;
    case 402: reason = "Payment required"; break;
    case 404: reason = "File not found"; break;
    case 501: reason = "Server error"; break;
    default: reason = "Unknown HTTP Error"; break;
    }
    char body[1400];
    int bn = snprintf(body, sizeof body,
                      "<html><head><title>Error %d</title></head>\r\n<body><h2>Error %d: %s<br></h2>\r\n", status,
                      status, reason);
    if (s->target) {
        char name[1024];
        wi_html_escape(name, sizeof name, s->target);
        bn += snprintf(body + bn, sizeof body - (size_t)bn, "File: %s<br>\r\n", name);
    }
    bn += snprintf(body + bn, sizeof body - (size_t)bn, "</body></html>\r\n");
    if (bn >= (int)sizeof body)
        bn = (int)sizeof body - 1;
    char date[64];
    wi_date(wall_seconds(), date, sizeof date);
    char buf[2048];
    int n = snprintf(buf, sizeof buf, "HTTP/1.1 %d %s\r\nDate: %s\r\n", status, reason, date);
    if (status == 401) {
        // The realm is a quoted string: the name may carry no quote or backslash.
        char realm[WI_NAME_MAX];
        snprintf(realm, sizeof realm, "%s", s->target ? s->target : "");
        for (char* p = realm; *p; p++)
            if (*p == '"' || *p == '\\')
                *p = '_';
        n += snprintf(buf + n, sizeof buf - (size_t)n, "WWW-Authenticate: Basic realm=\"%s\"\r\n", realm);
    }
    n += snprintf(buf + n, sizeof buf - (size_t)n,
                  "Server: %s\r\nConnection: close\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n",
                  SERVER_NAME, bn);
    if (n + bn >= (int)sizeof buf) {
        trap();
        n = snprintf(buf, sizeof buf, "HTTP/1.1 %d %s\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", status,
                     reason);
        bn = 0;
    }
    if (!(s->flags & WSF_HEADONLY)) {
        memcpy(buf + n, body, (size_t)bn);
        n += bn;
    }
    if (s->sock >= 0)
        plat_tcp_send(s->sock, buf, (size_t)n);
    close_socket(s);
    s->state = WS_CLOSE;
}

// Inspection of web traffic (HTTP/1.x, RFC 9112): request heads give the page
// address and meet the URL patterns; response heads and bodies, chunked or
// not, hand the text of pages to content scoring.
//
// Every read stays within the segment's captured bytes; what a head line or
// a chunk-size line leaves for the next segment is kept in the connection.
#include "alerts/alerts.h"
#include "analysis/anomaly.h"
#include "analysis/forge.h"
#include "analysis/tcpcut.h"
#include "netdb/conns.h"
#include "netdb/hosts.h"
#include "policy/blocklist.h"
#include "policy/content.h"
#include "runtime/clock.h"
#include "runtime/hexdigit.h"
#include "runtime/trace.h"

#include <cstdio>
#include <cstring>

namespace {
// Private HTTP state of a connection, beside the CN_* flags.
constexpr uint32_t CN_LINE_CUT = 0x4000;    // the last segment ended inside a line: skip to its end first
constexpr uint32_t CN_CHUNK_NEXT = 0x8000;  // a chunk ended: the chunk-size line comes next
constexpr uint32_t CN_RESPONSE_STATE =
    CN_REQ_HEAD | CN_RSP_HEAD | CN_HTTP_REQ | CN_RSP_IMAGE | CN_RSP_TEXT | CN_CHUNKED | CN_CHUNK_NEXT;
constexpr uint32_t CHUNK_MAX = 0xFFFFFF;
constexpr int32_t CONTENT_LENGTH_MAX = 0x7FFFFFFF;

inline int lower(int ch) { return (ch >= 'A' && ch <= 'Z') ? ch + 32 : ch; }
inline bool is_letter(int ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
// The n bytes at p equal the lower-case text, ignoring case (n readable).
bool same_nocase(const uint8_t* p, const char* text, int n)
{
    for (int i = 0; i < n; i++)
        if (lower(p[i]) != text[i])
            return false;
    return true;
}

// The run of letters at p[0..n) is exactly the lower-case word.
bool word_is(const uint8_t* p, int n, const char* word)
{
    int wl = (int)strlen(word);
    if (n < wl || !same_nocase(p, word, wl))
        return false;
    return n == wl || !is_letter(p[wl]);
}

// The value of the header line [p, p+n) whose name is the lower-case name
// with its colon; blanks after the colon are skipped. Null when it is
// another header.
const uint8_t* header_value(const uint8_t* p, int n, const char* name, int* vlen)
{
    int nl = (int)strlen(name);
    if (n < nl || !same_nocase(p, name, nl))
        return nullptr;
    int i = nl;
    while (i < n && (p[i] == ' ' || p[i] == '\t'))
        i++;
    *vlen = n - i;
    return p + i;
}

// A decimal Content-Length: digits, then only blanks. -1 when it is not one
// or does not fit.
int32_t content_length(const uint8_t* v, int n)
{
    int i = 0;
    int64_t x = 0;
    while (i < n && v[i] >= '0' && v[i] <= '9') {
        x = x * 10 + (v[i] - '0');
        if (x > CONTENT_LENGTH_MAX)
            return -1;
        i++;
    }
    if (i == 0)
        return -1;
    while (i < n && (v[i] == ' ' || v[i] == '\t'))
        i++;
    return i == n ? (int32_t)x : -1;
}

// One line of a response head, [p, p+n) without its line end.
void head_line(Conn* c, const uint8_t* p, int n)
{
    int vl = 0;
    const uint8_t* v;
    if ((v = header_value(p, n, "content-length:", &vl))) {
        int32_t x = content_length(v, vl);
        c->remaining = x > 0 ? x : 0;  // not a usable length: read to the segment's end
    } else if ((v = header_value(p, n, "content-type:", &vl))) {
        c->flags.fetch_and(~(CN_RSP_IMAGE | CN_RSP_TEXT));
        if (word_is(v, vl, "text"))
            c->flags.fetch_or(CN_RSP_TEXT);
        else if (word_is(v, vl, "image"))
            c->flags.fetch_or(CN_RSP_IMAGE);
    } else if ((v = header_value(p, n, "transfer-encoding:", &vl))) {
        if (word_is(v, vl, "chunked"))
            c->flags.fetch_or(CN_CHUNKED);
    }
}

// Past the next line feed at or after pos; -1 when the segment ends first.
int past_line(const uint8_t* p, int pos, int len)
{
    const void* lf = memchr(p + pos, '\n', (size_t)(len - pos));
    return lf ? (int)(static_cast<const uint8_t*>(lf) - p) + 1 : -1;
}

void response_done(Conn* c)
{
    c->remaining = 0;
    c->flags.fetch_and(~CN_RESPONSE_STATE);
}

// Reads the head from pos. The position after its blank line, or -1 when the
// segment ended inside the head.
int read_head(Conn* c, const uint8_t* p, int pos, int len)
{
    while (pos < len) {
        if (p[pos] == '\n' || (p[pos] == '\r' && pos + 1 < len && p[pos + 1] == '\n')) {
            c->flags.fetch_or(CN_RSP_HEAD);
            return pos + (p[pos] == '\n' ? 1 : 2);
        }
        int next = past_line(p, pos, len);
        if (next < 0) {
            c->flags.fetch_or(CN_LINE_CUT);  // the rest of this line opens the next segment
            return -1;
        }
        int n = next - 1 - pos;
        if (n > 0 && p[pos + n - 1] == '\r')
            n--;
        head_line(c, p + pos, n);
        pos = next;
    }
    return -1;
}

// The chunk-size line at pos, after the line end of the chunk before it when
// there was one. The position after it. The size becomes remaining; size 0 (the
// last chunk) ends the response, and an unreadable line ends it with the rest
// of the segment.
int chunk_line(Conn* c, const uint8_t* p, int pos, int len)
{
    for (int k = 0; k < 2 && pos < len && (p[pos] == '\r' || p[pos] == '\n'); k++)
        pos++;
    if (pos >= len) {
        c->flags.fetch_or(CN_CHUNK_NEXT);
        return len;
    }
    c->flags.fetch_and(~CN_CHUNK_NEXT);
    uint32_t size = 0;
    int digits = 0;
    bool big = false;
    for (int d; pos < len && (d = hex_digit(p[pos])) >= 0; pos++, digits++) {
        size = size * 16 + (uint32_t)d;
        if (size > CHUNK_MAX) {
            big = true;
            size = CHUNK_MAX + 1;  // stays bounded however many digits follow
        }
    }
    bool ended = pos >= len || p[pos] == '\r' || p[pos] == ' ' || p[pos] == '\t' || p[pos] == ';';
    if (big)
        rx_anomaly(RXA_HTTP_CHUNK_SIZE);
    if (digits == 0 || !ended || big) {
        response_done(c);  // nothing more of this body can be read
        return len;
    }
    int next = past_line(p, pos, len);
    if (next < 0) {
        c->flags.fetch_or(CN_LINE_CUT);
        next = len;
    }
    if (size == 0) {
        response_done(c);
        // The blank line that closes the body, here or at the next segment's start.
        if (next < len && p[next] == '\r')
            next++;
        if (next < len && p[next] == '\n')
            next++;
        else if (next >= len)
            c->flags.fetch_or(CN_LINE_CUT);
        return next;
    }
    c->remaining = (int32_t)size;
    return next;
}

// Content scoring of one piece of a text body; true when the page was cut.
bool score_text(Conn* c, const uint8_t* text, int n)
{
    WordScore ws{c->words, c->lastscored, c->score};
    int verdict = content_scan(&ws, reinterpret_cast<const char*>(text), n);
    c->words = ws.words;
    c->lastscored = ws.lastscored;
    c->score = ws.score;
    if (verdict != 1)
        return false;
    tcp_reset(c, 1);
    tcp_reset(c, 0);
    BlockedIp* e = content_block(c->remote.addr, c->url, &ws);
    c->blockkind = (int32_t)BK_IPADDR;
    c->blockentry.store(e ? static_cast<BlockEntry*>(e) : nullptr);
    return true;
}

// The page address of the connection's first request: "http://" the remote
// address text "/" the target without its leading '/'.
void build_url(Conn* c, const uint8_t* target, int n)
{
    char host[ADDR_TEXT_LEN];
    block_addr_text(c->remote.addr, host, sizeof host);
    int t = 0;
    if (t < n && target[t] == '/')
        t++;
    int end = t;
    while (end < n && target[end] > ' ')
        end++;
    // Cut at 127 characters wherever the limit falls.
    char url[CONN_URL_LEN];
    size_t u = 0;
    auto put = [&](const char* s, size_t n) {
        for (size_t i = 0; i < n && u + 1 < sizeof url; i++)
            url[u++] = s[i];
    };
    put("http://", 7);
    put(host, strlen(host));
    put("/", 1);
    put(reinterpret_cast<const char*>(target + t), (size_t)(end - t));
    url[u] = '\0';
    memcpy(c->url, url, u + 1);
}

void block_url(Conn* c, UrlPattern* up)
{
    c->blockkind = (int32_t)BK_PATH;
    c->blockentry.store(static_cast<BlockEntry*>(up));
    bool reset_sent = false, page_sent = false;
    // The page first, as for a blocked address: the reset server's own reset
    // must not overtake it.
    int rc = tcp_blockpage_sent(c, 1, &page_sent);
    tcp_reset_sent(c, 0, &reset_sent);
    c->flags.fetch_or(CN_REDIRECTED);
    up->bi.hits++;
    up->bi.lasthit = ticks.load();
    cut_record(c, CUT_URL, up->text, reset_sent || page_sent);
    char la[ADDR_TEXT_LEN], ra[ADDR_TEXT_LEN];
    block_addr_text(c->local.addr, la, sizeof la);
    block_addr_text(c->remote.addr, ra, sizeof ra);
    if (rc != 0)
        tv_log(0, "tv_html: %d\n", rc);
    else if (page_sent)
        tv_log(LOG_BLOCKLOG, "URL matching \"%s\" blocked, connection between %s<->%s, ports %u<->%u was cut.\n",
               up->text, la, ra, c->local.port, c->remote.port);
    if (!reset_sent && !page_sent)
        tv_log(LOG_BLOCKLOG,
               "URL matching \"%s\" blocked, connection between %s<->%s, ports %u<->%u could not be cut.\n",
               up->text, la, ra, c->local.port, c->remote.port);
}
}  // namespace

bool http_request(const uint8_t* data, int len, HttpRequest* out)
{
    if (!data || len < 4)
        return false;
    char m[5] = {};
    for (int i = 0; i < 4; i++)
        m[i] = (char)lower(data[i]);
    if (memcmp(m, "get ", 4) == 0)
        out->target = 4;
    else if (memcmp(m, "post", 4) == 0 && len > 4 && data[4] == ' ')
        out->target = 5;
    else
        return false;
    out->head_end = len;
    out->whole = false;
    uint32_t w = 0;
    for (int i = 4; i < len; i++) {
        w = (w << 8) | data[i];
        if (w == 0x0D0A0D0A) {
            out->head_end = i + 1;
            out->whole = true;
            break;
        }
    }
    return true;
}

void tv_html(Conn* c, const uint8_t* data, int len)
{
    if (!c || !data || len < 4)
        return;
    char m[4];
    for (int i = 0; i < 4; i++)
        m[i] = (char)lower(data[i]);
    IpHost* rh = c->remote.iphost.load();
    if (memcmp(m, "http", 4) == 0) {
        // A response travelling toward port 80: the answer to a site-icon request.
        if (rh && (rh->flags.load() & IH_FAVICON_REQ) && len > 9 && data[9] <= '3')
            rh->flags.fetch_or(IH_FAVICON_OK);
        return;
    }
    HttpRequest req;
    if (!http_request(data, len, &req))
        return;
    int t = req.target;
    if (c->flags.load() & CN_REQ_HEAD) {
        c->flags.fetch_or(CN_REQ_AGAIN);
        c->flags.fetch_and(~CN_REQ_HEAD);
    }
    c->flags.fetch_or(CN_HTTP_REQ);
    const uint8_t* target = data + t;
    int tlen = len - t;
    if (c->url[0] == '\0')
        build_url(c, target, tlen);

    int head_end = req.head_end;
    if (req.whole)
        c->flags.fetch_or(CN_REQ_HEAD);

    if (rh) {
        static const char ICON[] = "/favicon.ic";
        int n = (int)sizeof ICON - 1;
        if (tlen >= n && memcmp(target, ICON, (size_t)n) == 0)
            rh->flags.fetch_or(IH_FAVICON_REQ);
        else
            rh->flags.fetch_and(~IH_FAVICON_REQ);
    }

    UrlPattern* up = tv_matchurl(reinterpret_cast<const char*>(target), (size_t)tlen, (size_t)(head_end - t));
    if (up)
        block_url(c, up);
}

void tv_htmlrsp(Conn* c, const uint8_t* data, int len)
{
    if (!c || !data || len <= 0)
        return;
    int pos = 0;
    if (c->flags.load() & CN_LINE_CUT) {
        pos = past_line(data, 0, len);
        if (pos < 0)
            return;  // the whole segment is the rest of that line
        c->flags.fetch_and(~CN_LINE_CUT);
    }
    if (c->remaining < 0)
        c->remaining = 0;
    while (pos < len) {
        uint32_t fl = c->flags.load();
        if (!(fl & CN_RSP_HEAD)) {
            pos = read_head(c, data, pos, len);
            if (pos < 0)
                return;
            if (c->flags.load() & CN_CHUNKED)
                pos = chunk_line(c, data, pos, len);
            continue;
        }
        if (fl & CN_CHUNK_NEXT) {
            pos = chunk_line(c, data, pos, len);
            continue;
        }
        int body = len - pos;
        int32_t rem = c->remaining;
        int n = (rem > 0 && rem < body) ? rem : body;
        if ((fl & CN_RSP_TEXT) && score_text(c, data + pos, n))
            return;
        pos += n;
        if (rem > 0) {
            c->remaining = rem - n;
            if (c->remaining == 0) {
                if (fl & CN_CHUNKED)
                    c->flags.fetch_or(CN_CHUNK_NEXT);  // here or at the next segment's start
                else
                    response_done(c);
            }
        }
    }
}

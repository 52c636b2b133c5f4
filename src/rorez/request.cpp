#include "rorez/request.h"

#include "config/users.h"
#include "rorez/body.h"
#include "rorez/emfs.h"
#include "rorez/forms.h"
#include "rorez/reuse.h"
#include "rorez/loginguard.h"
#include "rorez/rorez.h"
#include "rorez/webcount.h"
#include "runtime/clock.h"
#include "runtime/trace.h"

#include <cstring>
#include <strings.h>

namespace {
bool is_tchar(unsigned char c)
{
    // Header names are tokens: visible characters except the separators.
    return c > 0x20 && c < 0x7F && !strchr("\"(),/:;<=>?@[\\]{}", c);
}

// The line that starts at p and ends in LF or CRLF before lim: *eol is set
// to where its text ends; returns the start of the next line, or null when
// no line end has arrived. A bare LF is a line end too (RFC 9112, 2.2).
const char* next_line(const char* p, const char* lim, const char** eol)
{
    const char* q = (const char*)memchr(p, '\n', (size_t)(lim - p));
    if (!q)
        return nullptr;
    *eol = q > p && q[-1] == '\r' ? q - 1 : q;
    return q + 1;
}

// Reads the value of one header line [v, end) into span; rest_of_line keeps
// everything up to the line end, else the value stops at a blank.
void take_value(const char* buf, const char* v, const char* end, bool rest_of_line, HeadSpan* span)
{
    while (v < end && (*v == ' ' || *v == '\t'))
        v++;
    const char* e = v;
    if (rest_of_line) {
        e = end;
        while (e > v && (e[-1] == ' ' || e[-1] == '\t'))
            e--;
    } else {
        while (e < end && (unsigned char)*e > ' ')
            e++;
    }
    span->off = (int)(v - buf);
    span->len = (int)(e - v);
    span->present = e > v;
}

// Content-Length: digits only, at most nine of them; -1 otherwise.
long read_length(const char* v, int len)
{
    if (len < 1 || len > 9)
        return -1;
    long n = 0;
    for (int i = 0; i < len; i++) {
        if (v[i] < '0' || v[i] > '9')
            return -1;
        n = n * 10 + (v[i] - '0');
    }
    return n;
}

constexpr int ERR_BAD = -400;
constexpr int ERR_METHOD = -501;
}  // namespace

int http_parse_head(const char* buf, int n, HttpHead* h)
{
    memset(h, 0, sizeof *h);
    const char* lim = buf + n;
    // The head ends at its first empty line; the request line cannot be one.
    const char* blank = nullptr;  // where the empty line starts
    for (const char* p = buf;;) {
        const char* eol;
        const char* next = next_line(p, lim, &eol);
        if (!next)
            return n >= WI_REQ_SIZE ? ERR_BAD : HEAD_MORE;  // a head that fills the buffer never ends
        if (eol == p) {
            if (p == buf)
                return ERR_BAD;
            blank = p;
            h->head_len = (int)(next - buf);
            break;
        }
        p = next;
    }
    if (h->head_len < 4 + 2)
        return ERR_BAD;
    h->method = (uint32_t)(unsigned char)buf[0] << 24 | (uint32_t)(unsigned char)buf[1] << 16 |
                (uint32_t)(unsigned char)buf[2] << 8 | (uint32_t)(unsigned char)buf[3];
    if (h->method == WI_PUT)
        return HEAD_DONE;
    if (h->method != WI_GET && h->method != WI_POST && h->method != WI_HEAD)
        return ERR_METHOD;
    bool query_allowed = h->method != WI_POST;

    // The request line: method, blanks, target.
    const char* line_end;
    const char* first_header = next_line(buf, blank + 1, &line_end);
    if (!first_header)
        return ERR_BAD;
    // The method word is "GET", "HEAD" or "POST" and a blank must follow it.
    const char* p = buf + (h->method == WI_GET ? 3 : 4);
    if (p >= line_end || *p != ' ')
        return ERR_BAD;
    while (p < line_end && *p == ' ')
        p++;
    if (p >= line_end || (unsigned char)*p < ' ' || *p == 0x7F)
        return ERR_BAD;
    const char* t = p;
    while (p < line_end && (unsigned char)*p > ' ')
        p++;
    const char* t_end = p;
    if (t_end - t == 1 && *t == '/') {
        h->root = true;
        t = t_end;
    } else if (*t == '/') {
        t++;
    }
    if (query_allowed) {
        const char* q = (const char*)memchr(t, '?', (size_t)(t_end - t));
        if (q) {
            h->query = {(int)(q + 1 - buf), (int)(t_end - q - 1), true};
            t_end = q;
        }
    }
    h->target = {(int)(t - buf), (int)(t_end - t), true};

    // Header lines: "name: value", the name a token at the start of the line.
    bool have_length = false;
    for (const char* ln = first_header; ln < blank;) {
        const char* le;
        const char* next = next_line(ln, blank, &le);
        if (!next)
            return ERR_BAD;
        const char* c = ln;
        while (c < le && is_tchar((unsigned char)*c))
            c++;
        if (c == ln || c >= le || *c != ':')
            return ERR_BAD;  // no name, a blank before the colon, or no colon at all
        for (const char* v = c + 1; v < le; v++)
            if (((unsigned char)*v < ' ' && *v != '\t') || *v == 0x7F)
                return ERR_BAD;
        size_t nl = (size_t)(c - ln);
        HeadSpan* span = nullptr;
        bool whole = false;
        if (nl == 13 && strncasecmp(ln, "authorization", nl) == 0) {
            span = &h->authorization;
            whole = true;
        } else if (nl == 7 && strncasecmp(ln, "referer", nl) == 0) {
            span = &h->referer;
        } else if (nl == 6 && strncasecmp(ln, "origin", nl) == 0) {
            span = &h->origin;
        } else if (nl == 4 && strncasecmp(ln, "host", nl) == 0) {
            if (h->host.present)
                return ERR_BAD;  // two Host headers
            span = &h->host;
        } else if (nl == 6 && strncasecmp(ln, "expect", nl) == 0) {
            HeadSpan v;
            take_value(buf, c + 1, le, true, &v);
            h->expect_continue = v.len == 12 && strncasecmp(buf + v.off, "100-continue", 12) == 0;
        } else if (nl == 12 && strncasecmp(ln, "content-type", nl) == 0) {
            span = &h->content_type;
            whole = true;
        } else if (nl == 15 && strncasecmp(ln, "accept-encoding", nl) == 0) {
            h->gzip = h->gzip || accepts_gzip(c + 1, (int)(le - c - 1));
        } else if (nl == 14 && strncasecmp(ln, "content-length", nl) == 0) {
            if (have_length)
                return ERR_BAD;
            HeadSpan v;
            take_value(buf, c + 1, le, false, &v);
            // Nothing may follow the digits on the line.
            const char* after = buf + v.off + v.len;
            while (after < le && (*after == ' ' || *after == '\t'))
                after++;
            long len = read_length(buf + v.off, v.len);
            if (len < 0 || after != le)
                return ERR_BAD;
            h->content_length = len;
            have_length = true;
        }
        if (span && !span->present)
            take_value(buf, c + 1, le, whole, span);
        ln = next;
    }
    // Whether a body bigger than the request buffer is taken depends on
    // what it is sent to: the session decides (rorez/body.h).
    return HEAD_DONE;
}

bool accepts_gzip(const char* v, int n)
{
    // Comma-separated codings, each with optional parameters after ";".
    for (int i = 0; i < n;) {
        int e = i;
        while (e < n && v[e] != ',')
            e++;
        int a = i;
        while (a < e && (v[a] == ' ' || v[a] == '\t'))
            a++;
        int b = a;
        while (b < e && v[b] != ';' && v[b] != ' ' && v[b] != '\t')
            b++;
        if (b - a == 4 && strncasecmp(v + a, "gzip", 4) == 0) {
            // "q=0", "q=0.0", ... refuse it.
            const char* q = nullptr;
            for (int k = b; k + 1 < e; k++)
                if ((v[k] == 'q' || v[k] == 'Q') && v[k + 1] == '=') {
                    q = v + k + 2;
                    break;
                }
            if (!q)
                return true;
            for (; q < v + e && (*q == '0' || *q == '.'); q++) {
            }
            if (q < v + e && *q >= '1' && *q <= '9')
                return true;
            return false;
        }
        i = e + 1;
    }
    return false;
}

int base64_decode(const char* in, size_t n, unsigned char* out, size_t outlen)
{
    if (n % 4 != 0)
        return -1;
    size_t o = 0;
    for (size_t i = 0; i < n; i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; k++) {
            char c = in[i + k];
            if (c >= 'A' && c <= 'Z')
                v[k] = c - 'A';
            else if (c >= 'a' && c <= 'z')
                v[k] = c - 'a' + 26;
            else if (c >= '0' && c <= '9')
                v[k] = c - '0' + 52;
            else if (c == '+')
                v[k] = 62;
            else if (c == '/')
                v[k] = 63;
            else if (c == '=' && i + 4 == n && k >= 2) {
                v[k] = 0;
                pad++;
            } else
                return -1;
            if (pad && c != '=')
                return -1;  // data after padding
        }
        unsigned w = (unsigned)v[0] << 18 | (unsigned)v[1] << 12 | (unsigned)v[2] << 6 | (unsigned)v[3];
        int bytes = 3 - pad;
        if (o + (size_t)bytes > outlen)
            return -1;
        out[o++] = (unsigned char)(w >> 16);
        if (bytes > 1)
            out[o++] = (unsigned char)(w >> 8);
        if (bytes > 2)
            out[o++] = (unsigned char)w;
    }
    return (int)o;
}

void wi_basicauth(const char* authorization, char* user, char* password)
{
    user[0] = password[0] = '\0';
    if (!authorization)
        return;
    const char* p = authorization;
    const char* w = p;
    while (*p && *p != ' ' && *p != '\t')
        p++;
    if (p - w != 5 || strncasecmp(w, "Basic", 5) != 0)
        return;
    while (*p == ' ' || *p == '\t')
        p++;
    size_t n = strlen(p);
    if (n == 0 || n > 120)
        return;
    unsigned char dec[90];  // a 32-character name and password with their colon fit
    int len = base64_decode(p, n, dec, sizeof dec);
    if (len <= 0 || memchr(dec, 0, (size_t)len))
        return;
    const unsigned char* colon = (const unsigned char*)memchr(dec, ':', (size_t)len);
    if (!colon)
        return;
    size_t ul = (size_t)(colon - dec);
    size_t pl = (size_t)len - ul - 1;
    // Longer names and passwords are refused, not cut: a cut one would let
    // a longer password in as its first WI_CRED_MAX characters.
    if (ul > WI_CRED_MAX || pl > WI_CRED_MAX)
        return;
    memcpy(user, dec, ul);
    user[ul] = '\0';
    memcpy(password, colon + 1, pl);
    password[pl] = '\0';
}

int wi_parsereq(WebSession* s)
{
    HttpHead h;
    int rc = http_parse_head(s->request, s->received, &h);
    if (rc == HEAD_MORE)
        return 0;
    if (rc < 0) {
        wi_count(rc == -501 ? WO_METHOD : WO_BADREQ);
        wi_senderror(s, -rc);
        return WI_EREQUEST;
    }
    s->method = h.method;
    if (h.gzip)
        s->flags |= WSF_GZIP;
    if (h.expect_continue)
        s->flags |= WSF_CONTINUE;
    if (h.method == WI_HEAD) {
        // Served as a GET, the body left out of the answer.
        s->method = WI_GET;
        s->flags |= WSF_HEADONLY;
    }
    if (h.method == WI_PUT) {
        // Nothing takes a PUT: answered at once rather than left to hold a session.
        wi_count(WO_METHOD);
        wi_senderror(s, 501);
        return WI_EREQUEST;
    }

    // Cut the texts in place: each ends at a blank or a line end inside the head.
    char* r = s->request;
    auto cut = [r](const HeadSpan& sp) -> const char* {
        if (!sp.present)
            return nullptr;
        r[sp.off + sp.len] = '\0';
        return r + sp.off;
    };
    s->authorization = cut(h.authorization);
    s->referer = cut(h.referer);
    s->host = cut(h.host);
    s->origin = cut(h.origin);
    s->body_type = cut(h.content_type);
    const char* query = cut(h.query);
    s->query = query;
    r[h.target.off + h.target.len] = '\0';
    s->target = h.root ? wi_default_page() : r + h.target.off;
    s->body = r + h.head_len;
    s->content_length = (int)h.content_length;

    if (query && wi_parseargs(s, query) != 0) {
        wi_count(WO_BADREQ);
        wi_senderror(s, 400);
        return WI_EREQUEST;
    }
    rc = wi_fopen(s, s->target, "rb");
    if (rc != 0) {
        wi_senderror(s, 404);
        return rc;
    }
    OpenFile* f = s->files;
    if (f->fs->check) {
        char user[WI_CRED_MAX + 1], password[WI_CRED_MAX + 1];
        wi_basicauth(s->authorization, user, password);
        bool allowed = f->fs->check(f->handle, user, password) != 0;
        // A refusal of credentials that name no account is a wrong guess; a
        // request without any, or a user without the page's permission, is not.
        uint32_t hold = 0;
        if (!allowed && s->authorization && !user_login(user, password))
            hold = login_failed(s->peer);
        else if (allowed && s->authorization && login_failures(s->peer) > 0 && user_login(user, password))
            login_succeeded(s->peer);
        memset(password, 0, sizeof password);
        if (!allowed) {
            wi_fclose(f);
            if (hold > 0) {
                s->hold_status = 401;
                s->hold_until = ticks.load() + hold;
                s->state = WS_HOLD;
                return 0;
            }
            wi_senderror(s, 401);
            return WI_EAUTH;
        }
    }
    if (s->method == WI_POST && (rc = wi_body_start(s)) != 0)
        return rc;
    wi_setcontent(s);
    s->flags &= ~WSF_HEADSENT;
    s->state = s->method == WI_GET ? WS_SERVE : WS_BODY;
    if (wi_reuse_listed(s))
        s->heavy_turn = wi_heavy_turn();
    s->last_active = ticks.load();
    return 0;
}

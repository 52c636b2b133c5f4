#include "rorez/body.h"

#include "platform/tcp.h"
#include "rorez/emfs.h"
#include "rorez/forms.h"
#include "rorez/multipart.h"
#include "rorez/webcount.h"
#include "rorez/wimem.h"
#include "runtime/clock.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
int g_big;

void refuse_body(WebSession* s, int why, long left)
{
    s->flags |= WSF_DISCARD;
    s->discard_why = why;
    s->discard_left = (int)left;
}

// The answer to a refused body, once it has all been read.
void send_refusal(WebSession* s)
{
    const EmFile* e = em_entry_of(s->files);
    char text[160];
    if (s->discard_why == BODY_TOO_BIG)
        snprintf(text, sizeof text, "Upload too large: at most %u KiB can be sent here", e ? e->body_max / 1024 : 0);
    else
        snprintf(text, sizeof text, "The server is busy with other uploads: please try again");
    wi_formerror(s, text);
}

// Receives into [to, to + room); false when the session must close.
bool recv_some(WebSession* s, char* to, size_t room, long* got)
{
    *got = 0;
    long n = plat_tcp_recv(s->sock, to, room);
    if (n < 0) {
        if (plat_would_block((int)n))
            return true;
        wi_count(WO_RECV);
        return false;
    }
    if (n == 0)
        return false;  // the peer left before its body was complete
    *got = n;
    s->last_active = ticks.load();
    return true;
}

size_t clip(size_t n, size_t max) { return n < max ? n : max; }
}  // namespace

int wi_big_bodies() { return g_big; }

bool wi_body_own(const WebSession* s) { return s->body_buf || (s->flags & WSF_DISCARD); }

int wi_body_start(WebSession* s)
{
    int have = s->received - (int)(s->body - s->request);
    bool fits = s->content_length <= WI_REQ_SIZE - (int)(s->body - s->request);
    const EmFile* e = em_entry_of(s->files);
    long max = e ? (long)e->body_max : 0;
    if (!fits && (max == 0 || s->content_length > WI_DISCARD_MAX)) {
        // Nothing here takes such a body: no form asks for it.
        wi_count(WO_BADREQ);
        wi_senderror(s, 400);
        return WI_EREQUEST;
    }
    // A client that asked waits for this before it sends the body (RFC 9110,
    // 10.1.1); the body is read either way, taken or refused. The socket is
    // fresh: so short a line always fits.
    static const char CONTINUE[] = "HTTP/1.1 100 Continue\r\n\r\n";
    if ((s->flags & WSF_CONTINUE) && have < s->content_length && s->sock >= 0)
        plat_tcp_send(s->sock, CONTINUE, sizeof CONTINUE - 1);
    if (fits)
        return 0;
    long left = s->content_length - have;
    if (s->content_length > max) {
        refuse_body(s, BODY_TOO_BIG, left);
        return 0;
    }
    if (g_big >= WI_BIG_BODIES || !(s->body_buf = static_cast<char*>(wi_alloc((size_t)s->content_length + 1)))) {
        refuse_body(s, BODY_BUSY, left);
        return 0;
    }
    g_big++;
    memcpy(s->body_buf, s->body, (size_t)have);
    s->body_have = have;
    return 0;
}

int wi_body_step(WebSession* s)
{
    if (s->flags & WSF_DISCARD) {
        // A bounded share each pass: a fast sender of a big refused body
        // must not keep the other sessions waiting.
        char scratch[8192];
        for (int reads = 0; reads < 64 && s->discard_left > 0 && s->sock >= 0; reads++) {
            long got;
            if (!recv_some(s, scratch, clip((size_t)s->discard_left, sizeof scratch), &got)) {
                s->state = WS_CLOSE;
                return 0;
            }
            if (got == 0)
                return 0;
            s->discard_left -= (int)got;
        }
        if (s->discard_left > 0)
            return 0;
        send_refusal(s);
        return 1;
    }
    // Read what has come, but not past the body.
    while (s->body_have < s->content_length && s->sock >= 0) {
        long got;
        if (!recv_some(s, s->body_buf + s->body_have, (size_t)(s->content_length - s->body_have), &got)) {
            s->state = WS_CLOSE;
            return 0;
        }
        if (got == 0)
            return 0;
        s->body_have += (int)got;
    }
    if (s->body_have < s->content_length)
        return 0;
    s->body_buf[s->body_have] = '\0';
    if (wi_body_take(s, s->body_buf, (size_t)s->body_have) != 0) {
        wi_senderror(s, 400);
        return 1;
    }
    s->state = WS_SERVE;
    s->last_active = ticks.load();
    return 1;
}

int wi_body_take(WebSession* s, char* body, size_t len)
{
    char boundary[MP_BOUNDARY_MAX + 1];
    size_t bl = mp_boundary(s->body_type, boundary);
    if (bl == 0)
        return wi_parseargs_n(s, body, len);
    MpPart parts[MP_PARTS_MAX];
    int n = mp_parse(body, len, boundary, bl, parts);
    if (n < 0) {
        wi_count(WO_BADREQ);
        return WI_EREQUEST;
    }
    ArgText texts[MP_PARTS_MAX];
    int count = 0;
    for (int i = 0; i < n; i++) {
        const MpPart& p = parts[i];
        if (!p.filename) {
            texts[count++] = {p.name, p.name_len, p.data, p.len};
            continue;
        }
        // One file a form: the first is kept.
        if (s->file)
            continue;
        if (p.name_len >= sizeof s->file->field || p.filename_len > WI_FILENAME_MAX ||
            memchr(p.filename, 0, p.filename_len) || memchr(p.name, 0, p.name_len)) {
            wi_count(WO_BADREQ);
            return WI_EREQUEST;
        }
        FormFile* f = static_cast<FormFile*>(wi_alloc(sizeof(FormFile)));
        if (!f)
            return WI_ENOMEM;
        memcpy(f->field, p.name, p.name_len);
        memcpy(f->filename, p.filename, p.filename_len);
        f->data = reinterpret_cast<const unsigned char*>(p.data);
        f->len = p.len;
        s->file = f;
    }
    return wi_pushargs(s, texts, count);
}

void wi_body_free(WebSession* s)
{
    if (s->body_buf) {
        wi_free(s->body_buf);
        s->body_buf = nullptr;
        g_big--;
    }
    wi_free(s->file);
    s->file = nullptr;
}

const FormFile* wi_formfile(WebSession* s, const char* name)
{
    return s->file && strcasecmp(s->file->field, name) == 0 ? s->file : nullptr;
}

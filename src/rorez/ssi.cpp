// The serve step: a session's open files become its response text, include
// and exec directives expanded where they stand.
#include "rorez/ssi.h"

#include "rorez/emfs.h"
#include "rorez/forms.h"
#include "rorez/reuse.h"
#include "runtime/clock.h"
#include "runtime/trace.h"

#include <cstring>

namespace {
WiVarPrint g_varprint = nullptr;
WiExec g_exec = nullptr;

const char OPEN[] = "<!--#";
constexpr size_t OPEN_LEN = sizeof OPEN - 1;

enum { FILE_CLOSED = 0, FILE_NESTED = 1 };  // results of serve_file besides errors

bool on_stack(const WebSession* s, const OpenFile* f)
{
    for (const OpenFile* o = s->files; o; o = o->next)
        if (o == f)
            return true;
    return false;
}

int stack_depth(const WebSession* s)
{
    int n = 0;
    for (const OpenFile* o = s->files; o; o = o->next)
        n++;
    return n;
}

bool is_form(const OpenFile* f)
{
    const EmFile* e = em_entry_of(f);
    return e && (e->flags & EMF_FORM);
}

// Copies the quoted text after key in [p, end) into out; null when the key,
// a quote or the closing quote is missing, or the text does not fit.
const char* quoted_after(const char* p, const char* end, const char* key, char* out, size_t outlen)
{
    size_t kl = strlen(key);
    const char* k = nullptr;
    for (const char* q = p; q + kl <= end; q++) {
        if (memcmp(q, key, kl) == 0) {
            k = q;
            break;
        }
    }
    if (!k || k + kl >= end)
        return nullptr;
    char quote = k[kl];
    if (quote != '"' && quote != '\'')
        return nullptr;
    const char* v = k + kl + 1;
    const char* e = (const char*)memchr(v, quote, (size_t)(end - v));
    if (!e || (size_t)(e - v) >= outlen)
        return nullptr;
    memcpy(out, v, (size_t)(e - v));
    out[e - v] = '\0';
    return out;
}

int serve_file(WebSession* s, OpenFile* f);

// Handles buf[scan, fill) of f. Returns FILE_NESTED when a directive left
// another file on top (f resumes after that directive), a negative status, or
// 0 with f->scan at the first byte still unhandled (an unfinished directive
// waiting for the rest of it).
int scan_buffer(WebSession* s, OpenFile* f, bool eof)
{
    const char* b = (const char*)f->buf;
    bool directives = f->fs == &em_fs;  // disk files are never expanded
    size_t pos = f->scan;
    while (pos < f->fill) {
        size_t len = f->fill - pos;
        int kind = directives ? ssi_next(b, f->fill, pos, eof, &len) : SSI_TEXT;
        if (kind == SSI_MORE)
            break;
        if (kind == SSI_TEXT) {
            if (len == 1 && f->fill - pos >= OPEN_LEN && memcmp(b + pos, OPEN, OPEN_LEN) == 0)
                trap();  // a directive without its end
            if (wi_append(s, b + pos, len) != 0)
                return WI_ENOMEM;
            pos += len;
            continue;
        }
        f->scan = (unsigned)(pos + len);
        int rc = 0;
        if (len >= 12 && memcmp(b + pos, "<!--#include", 12) == 0)
            rc = wi_include(s, b + pos, len);
        else if (len >= 10 && memcmp(b + pos, "<!--#exec ", 10) == 0)
            rc = wi_exec(s, b + pos, len);
        // Any other directive disappears with its text.
        if (rc == WI_ENOMEM)
            return rc;
        if (s->files != f || s->state != WS_SERVE)
            return FILE_NESTED;
        pos += len;
    }
    f->scan = (unsigned)pos;
    return 0;
}

// Serves f until its data ends (FILE_CLOSED, f released), until a directive
// leaves a new file on top of it (FILE_NESTED), or a failure.
int serve_file(WebSession* s, OpenFile* f)
{
    for (;;) {
        bool ended = f->ended;
        int rc = scan_buffer(s, f, ended);
        if (rc != 0)
            return rc;
        if (ended) {
            wi_fclose(f);
            return FILE_CLOSED;
        }
        if (f->scan > 0) {
            memmove(f->buf, f->buf + f->scan, f->fill - f->scan);
            f->fill -= f->scan;
            f->scan = 0;
        }
        long n = f->fs->read(f->buf + f->fill, 1, sizeof f->buf - f->fill, f->handle);
        if (n <= 0) {
            f->ended = true;  // what is left is handled as it stands, then the file closes
            continue;
        }
        f->fill += (unsigned)n;
        s->last_active = ticks.load();
    }
}
}  // namespace

void wi_set_varprint(WiVarPrint fn) { g_varprint = fn; }

void wi_set_exec(WiExec fn) { g_exec = fn; }

int ssi_next(const char* buf, size_t n, size_t pos, bool eof, size_t* len)
{
    const char* p = buf + pos;
    size_t left = n - pos;
    if (*p != '<') {
        const char* lt = (const char*)memchr(p + 1, '<', left - 1);
        *len = lt ? (size_t)(lt - p) : left;
        return SSI_TEXT;
    }
    size_t cmp = left < OPEN_LEN ? left : OPEN_LEN;
    if (memcmp(p, OPEN, cmp) != 0) {
        *len = 1;
        return SSI_TEXT;
    }
    if (left < OPEN_LEN) {
        *len = 1;
        return eof ? SSI_TEXT : SSI_MORE;
    }
    size_t window = left < (size_t)SSI_MAX_DIRECTIVE ? left : (size_t)SSI_MAX_DIRECTIVE;
    for (size_t i = OPEN_LEN; i + 3 <= window; i++) {
        if (p[i] == '-' && p[i + 1] == '-' && p[i + 2] == '>') {
            *len = i + 3;
            return SSI_DIRECTIVE;
        }
    }
    *len = 1;
    if (!eof && left < (size_t)SSI_MAX_DIRECTIVE)
        return SSI_MORE;
    return SSI_TEXT;  // no end within the limit: the "<" is text
}

int wi_include(WebSession* s, const char* directive, size_t len)
{
    const char* end = directive + len;
    char target[SSI_MAX_DIRECTIVE];
    if (!quoted_after(directive, end, "file=", target, sizeof target)) {
        trap();
        return WI_EDIRECTIVE;
    }
    char* args = strchr(target, '?');
    if (args)
        *args++ = '\0';
    target[strcspn(target, " ")] = '\0';
    if (!target[0] || strlen(target) > (size_t)SSI_MAX_NAME || stack_depth(s) >= SSI_MAX_DEPTH) {
        trap();
        return WI_EDIRECTIVE;
    }
    ArgSet* set = nullptr;
    if (args) {
        if (wi_parseargs(s, args) != 0)
            return WI_ENOMEM;
        set = s->args;
    }
    int rc = wi_fopen(s, target, "r");
    if (rc == 0) {
        OpenFile* f = s->files;
        const EmFile* e = em_entry_of(f);
        if (e && e->flags == EMF_VARIABLE) {
            if (g_varprint)
                g_varprint(s, e->length);
        } else if (e && e->flags == EMF_INCLUDE) {
            if (e->include)
                e->include(s, f);
            else
                trap();
        } else if (e && (e->flags & EMF_FORM)) {
            trap();  // handlers run only as the requested file
        } else {
            rc = serve_file(s, f);
            if (rc == FILE_NESTED)
                rc = 0;
            f = nullptr;  // closed by the serve, or left on the stack to resume
        }
        if (f && on_stack(s, f))
            wi_fclose(f);
    } else {
        trap();
    }
    // The directive's own arguments go once it is done, unless they are the only ones.
    if (set && s->args && s->args->next) {
        for (ArgSet* a = s->args; a; a = a->next)
            if (a == set) {
                wi_popargs(s, set);
                break;
            }
    }
    return rc;
}

int wi_exec(WebSession* s, const char* directive, size_t len)
{
    const char* p = directive + 10;  // after "<!--#exec "
    const char* end = directive + len;
    while (p < end && *p == ' ')
        p++;
    char arg[SSI_MAX_EXEC];
    if ((size_t)(end - p) < 13 || memcmp(p, "cmd_argument=", 13) != 0 ||
        !quoted_after(p, end, "cmd_argument=", arg, sizeof arg)) {
        trap();
        return WI_EDIRECTIVE;
    }
    if (g_exec)
        g_exec(s, arg);
    return 0;
}

int wi_serve(WebSession* s)
{
    if (s->state == WS_SERVE && !(s->flags & WSF_KEEP)) {
        int rc = wi_reuse_take(s);
        if (rc < 0)
            return rc;
    }
    while (s->state == WS_SERVE) {
        OpenFile* f = s->files;
        if (!f) {
            wi_reuse_keep(s);
            s->state = WS_SEND;
            return wi_sendresp(s);
        }
        if (is_form(f)) {
            const EmFile* e = em_entry_of(f);
            if (!e->form)
                return WI_EINTERNAL;
            // Whatever it changes shows on the next page.
            wi_reuse_drop();
            if (!wi_same_site(s->host, s->origin, s->referer)) {
                wi_formerror(s, "request from another site refused");
                return WI_EVALUE;
            }
            const char* err = e->form(s);
            if (err) {
                wi_formerror(s, err);
                return WI_EVALUE;
            }
            // Without a result page, what the handler wrote is the page.
            if (s->state == WS_SERVE && s->files == f)
                wi_fclose(f);
            continue;
        }
        if (s->flags & WSF_BINARY) {
            if (f->fill == 0) {
                long n = f->fs->read(f->buf, 1, sizeof f->buf, f->handle);
                if (n < 0)
                    return WI_EINTERNAL;
                f->fill = (unsigned)n;
            }
            s->state = WS_SEND;
            return wi_sendresp(s);
        }
        int rc = serve_file(s, f);
        if (rc < 0)
            return rc;
    }
    return 0;
}

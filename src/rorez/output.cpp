// Formatted output into a session's response, and the escaping of text that
// came from outside before it goes into a page.
#include "rorez/forms.h"
#include "rorez/webcount.h"

#include "rorez/wimem.h"
#include "runtime/trace.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {
constexpr size_t FMT_MAX = 500;  // longer formats are refused, longer results reported
char g_line[1000];               // shared: only the web server task formats

// The replacement of one character in HTML text, or null to keep it.
const char* html_piece(unsigned char c)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
    }
}

// The replacement of one character inside a quoted JavaScript string (which
// may itself sit inside a page), or null to keep it; tmp holds \xHH forms.
const char* js_piece(const unsigned char* p, char tmp[8], int* used)
{
    *used = 1;
    switch (*p) {
    case '\\': return "\\\\";
    case '\'': return "\\'";
    case '"': return "\\\"";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '<': return "\\x3c";
    case '>': return "\\x3e";
    case '&': return "\\x26";
    default: break;
    }
    if (*p < 0x20 || *p == 0x7F) {
        snprintf(tmp, 8, "\\x%02x", *p);
        return tmp;
    }
    // The line and paragraph separators end a string literal in older engines.
    if (p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
        *used = 3;
        return p[2] == 0xA8 ? "\\u2028" : "\\u2029";
    }
    return nullptr;
}

template <typename Piece>
size_t escape_into(char* out, size_t outlen, const char* text, Piece piece)
{
    if (outlen == 0)
        return 0;
    size_t o = 0;
    const unsigned char* p = (const unsigned char*)text;
    while (*p) {
        char tmp[8];
        int used;
        const char* rep = piece(p, tmp, &used);
        size_t rl = rep ? strlen(rep) : (size_t)used;
        if (o + rl >= outlen)
            break;  // whole characters only
        memcpy(out + o, rep ? rep : (const char*)p, rl);
        o += rl;
        p += used;
    }
    out[o] = '\0';
    return o;
}

auto html_fn = [](const unsigned char* p, char*, int* used) {
    *used = 1;
    return html_piece(*p);
};

// A query value inside an attribute: unreserved characters stay, the rest
// become %XX (so neither the link nor the attribute can be broken out of).
auto url_fn = [](const unsigned char* p, char* tmp, int* used) -> const char* {
    *used = 1;
    unsigned char ch = *p;
    if (isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~')
        return nullptr;
    snprintf(tmp, 8, "%%%02X", ch);
    return tmp;
};

// Writes v in base 10 or 16, at least width digits (padded with pad).
size_t put_number(char* out, unsigned long long v, bool negative, unsigned base, bool upper, int width, char pad)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[24];
    size_t n = 0;
    do {
        tmp[n++] = digits[v % base];
        v /= base;
    } while (v);
    size_t o = 0;
    if (negative && pad == '0')
        out[o++] = '-';
    for (int w = (int)n + (negative ? 1 : 0); w < width; w++)
        out[o++] = pad;
    if (negative && pad != '0')
        out[o++] = '-';
    while (n)
        out[o++] = tmp[--n];
    return o;
}

// The conversions pages use, without the cost of the C library's formatter:
// %s %c %d %i %u %x %X with h, l, ll or z, a width, the 0 flag, and %%.
// The length written into out (a zero byte after it), or -1 for any other
// format or a text that does not fit: the caller formats with vsnprintf.
int quick_format(char* out, size_t outlen, const char* fmt, va_list ap)
{
    size_t o = 0;
    for (const char* f = fmt; *f;) {
        const char* pct = strchr(f, '%');
        size_t lit = pct ? (size_t)(pct - f) : strlen(f);
        if (o + lit >= outlen)
            return -1;
        memcpy(out + o, f, lit);
        o += lit;
        if (!pct)
            break;
        f = pct + 1;
        char pad = ' ';
        if (*f == '0') {
            pad = '0';
            f++;
        }
        int width = 0;
        while (*f >= '0' && *f <= '9' && width < 100)
            width = width * 10 + (*f++ - '0');
        int longs = 0;
        bool half = false;
        if (*f == 'h') {
            half = true;
            f++;
        } else if (*f == 'z') {
            longs = 1;  // size_t is an unsigned long here
            f++;
        } else {
            while (*f == 'l' && longs < 2) {
                longs++;
                f++;
            }
        }
        char conv = *f++;
        if (o + (size_t)width + 24 >= outlen)
            return -1;
        switch (conv) {
        case '%':
            out[o++] = '%';
            break;
        case 'c':
            if (width > 1)
                return -1;
            out[o++] = (char)va_arg(ap, int);
            break;
        case 's': {
            const char* t = va_arg(ap, const char*);
            if (!t)
                t = "(null)";
            size_t tl = strlen(t);
            if (o + tl + (size_t)width >= outlen)
                return -1;
            for (size_t w = tl; w < (size_t)width; w++)
                out[o++] = ' ';
            memcpy(out + o, t, tl);
            o += tl;
            break;
        }
        case 'd':
        case 'i': {
            long long v = longs == 2 ? va_arg(ap, long long) : longs == 1 ? va_arg(ap, long) : va_arg(ap, int);
            if (half)
                v = (short)v;
            unsigned long long m = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
            o += put_number(out + o, m, v < 0, 10, false, width, pad);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long long v = longs == 2   ? va_arg(ap, unsigned long long)
                                   : longs == 1 ? va_arg(ap, unsigned long)
                                                : va_arg(ap, unsigned);
            if (half)
                v = (unsigned short)v;
            o += put_number(out + o, v, false, conv == 'u' ? 10 : 16, conv == 'X', width, pad);
            break;
        }
        default:
            return -1;
        }
    }
    out[o] = '\0';
    return (int)o;
}

template <typename Piece>
int put_escaped(WebSession* s, const char* text, Piece piece)
{
    if (s->state == WS_CLOSE || !text)
        return 0;
    char buf[512];
    const unsigned char* p = (const unsigned char*)text;
    while (*p) {
        size_t o = 0;
        while (*p && o < sizeof buf - 16) {
            char tmp[8];
            int used;
            const char* rep = piece(p, tmp, &used);
            size_t rl = rep ? strlen(rep) : (size_t)used;
            memcpy(buf + o, rep ? rep : (const char*)p, rl);
            o += rl;
            p += used;
        }
        if (wi_append(s, buf, o) != 0)
            return WI_ENOMEM;
    }
    return 0;
}
}  // namespace

size_t wi_html_escape(char* out, size_t outlen, const char* text) { return escape_into(out, outlen, text, html_fn); }

size_t wi_js_escape(char* out, size_t outlen, const char* text) { return escape_into(out, outlen, text, js_piece); }

size_t wi_url_escape(char* out, size_t outlen, const char* text) { return escape_into(out, outlen, text, url_fn); }

int wi_puthtml(WebSession* s, const char* text) { return put_escaped(s, text, html_fn); }

int wi_putjs(WebSession* s, const char* text) { return put_escaped(s, text, js_piece); }

int wi_puturl(WebSession* s, const char* text) { return put_escaped(s, text, url_fn); }

int wi_vprintf(WebSession* s, const char* fmt, va_list ap)
{
    if (s->state == WS_CLOSE)
        return 0;
    if (strnlen(fmt, FMT_MAX + 1) > FMT_MAX) {
        trap();
        trace_printf("wi_printf: overflow, fmt: %s\n", fmt);
        return 0;
    }
    const char* text = g_line;
    char* big = nullptr;
    int n;
    va_list again;
    va_copy(again, ap);
    // Literal text and a lone "%s", the most frequent calls, need no formatting.
    if (!strchr(fmt, '%')) {
        text = fmt;
        n = (int)strlen(fmt);
    } else if (fmt[0] == '%' && fmt[1] == 's' && fmt[2] == '\0') {
        text = va_arg(ap, const char*);
        if (!text)
            text = "(null)";
        n = (int)strlen(text);
    } else {
        // Straight into the last block when it fits there, else by the shared line.
        OutBlock* tail = s->out_tail;
        if (tail && tail->used < (unsigned)WI_BLOCK) {
            va_list quick;
            va_copy(quick, ap);
            n = quick_format(tail->text + tail->used, (size_t)WI_BLOCK - tail->used, fmt, quick);
            va_end(quick);
            if (n >= 0) {
                va_end(again);
                tail->used += (unsigned)n;
                if ((size_t)n > FMT_MAX)
                    wi_count(WO_LONGLINE);
                return (int)tail->used;
            }
        }
        va_list quick;
        va_copy(quick, ap);
        n = quick_format(g_line, sizeof g_line, fmt, quick);
        va_end(quick);
        if (n < 0)
            n = vsnprintf(g_line, sizeof g_line, fmt, ap);
    }
    if (text == g_line && n >= (int)sizeof g_line) {
        // Longer than the shared line: format again into a block of its own.
        big = static_cast<char*>(wi_alloc((size_t)n + 1));
        if (big) {
            vsnprintf(big, (size_t)n + 1, fmt, again);
            text = big;
        } else {
            n = (int)sizeof g_line - 1;
        }
    }
    va_end(again);
    if (n < 0)
        return 0;
    // Text from outside can make any line long: counted (never logged, it is
    // outside text), and sent whole.
    if ((size_t)n > FMT_MAX)
        wi_count(WO_LONGLINE);
    // One call's text stays in one block whenever it can.
    OutBlock* tail = s->out_tail;
    if (n <= WI_BLOCK && tail && tail->used + (unsigned)n > (unsigned)WI_BLOCK) {
        OutBlock* b = static_cast<OutBlock*>(wi_alloc(sizeof(OutBlock)));
        if (!b) {
            wi_free(big);
            return 0;
        }
        b->sess = s;
        tail->next = b;
        s->out_tail = b;
    }
    wi_append(s, text, (size_t)n);
    wi_free(big);
    return s->out_tail ? (int)s->out_tail->used : 0;
}

int wi_printf(WebSession* s, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = wi_vprintf(s, fmt, ap);
    va_end(ap);
    return n;
}

int wi_putulong(WebSession* s, unsigned long value)
{
    wi_printf(s, "%lu", value);
    return 0;
}

int wi_putstring(WebSession* s, const char* text)
{
    wi_printf(s, "%s", text);
    return 0;
}

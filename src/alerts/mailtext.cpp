#include "alerts/mailtext.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
struct Out {
    char* p;
    size_t cap, len;
};

void put(Out* o, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void put(Out* o, const char* fmt, ...)
{
    if (o->len + 1 >= o->cap)
        return;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(o->p + o->len, o->cap - o->len, fmt, ap);
    va_end(ap);
    if (n > 0)
        o->len += (size_t)n < o->cap - o->len ? (size_t)n : o->cap - o->len - 1;
}

void put_char(Out* o, char c)
{
    if (o->len + 1 < o->cap) {
        o->p[o->len++] = c;
        o->p[o->len] = '\0';
    }
}

// A text of the network's into one head line: printable ASCII only.
void put_head_text(Out* o, const char* s)
{
    for (; *s; s++) {
        unsigned char c = (unsigned char)*s;
        put_char(o, c >= 0x20 && c < 0x7F ? (char)c : '?');
    }
}

// An alert's text into the body: its line feeds (alone or after a carriage
// return) become CRLF, a tab stays, other bytes than printable ASCII are '?'.
void put_body_text(Out* o, const char* s)
{
    for (; *s; s++) {
        unsigned char c = (unsigned char)*s;
        if (c == '\r' && s[1] == '\n')
            continue;
        if (c == '\n' || c == '\r') {
            put(o, "\r\n");
            continue;
        }
        put_char(o, (c >= 0x20 && c < 0x7F) || c == '\t' ? (char)c : '?');
    }
}

const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Times are written in UTC, with English names whatever the locale.
bool utc(int64_t secs, struct tm* tm)
{
    time_t t = (time_t)secs;
    return gmtime_r(&t, tm) != nullptr;
}
}  // namespace

size_t mail_compose(char* out, size_t cap, const MailHead& h, const MailItem* items, int n, uint32_t unlisted)
{
    Out o = {out, cap, 0};
    if (cap == 0)
        return 0;
    out[0] = '\0';
    struct tm tm = {};
    utc(h.now, &tm);
    put(&o, "Date: %s, %02d %s %04d %02d:%02d:%02d +0000\r\n", DAYS[tm.tm_wday % 7], tm.tm_mday,
        MONTHS[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    put(&o, "From: Tarvik <%s>\r\n", h.from);
    put(&o, "To: %s\r\n", h.to);
    put(&o, "Subject: ");
    if (n == 1 && unlisted == 0) {
        put(&o, "Tarvik alert on ");
        put_head_text(&o, h.computer);
        put(&o, ": ");
        put_head_text(&o, items[0].title);
    } else {
        put(&o, "Tarvik: %u alerts on ", (unsigned)n + unlisted);
        put_head_text(&o, h.computer);
    }
    put(&o, "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n"
            "Content-Transfer-Encoding: 7bit\r\n\r\n");
    put(&o, "Tarvik on ");
    put_head_text(&o, h.computer);
    if (n == 1 && unlisted == 0)
        put(&o, " raised this alert:\r\n");
    else
        put(&o, " raised %u alerts:\r\n", (unsigned)n + unlisted);
    for (int i = 0; i < n; i++) {
        const MailItem& it = items[i];
        utc(it.when, &tm);
        put(&o, "\r\n%04d-%02d-%02d %02d:%02d:%02d UTC  ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
            tm.tm_min, tm.tm_sec);
        put_head_text(&o, it.title);
        put(&o, "\r\n");
        put_body_text(&o, it.text);
        if (o.len < 2 || out[o.len - 1] != '\n')
            put(&o, "\r\n");
    }
    if (unlisted)
        put(&o, "\r\n%u more alerts came while this mail waited; they are not listed here.\r\n", (unsigned)unlisted);
    return o.len;
}

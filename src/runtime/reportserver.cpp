#include "runtime/reportserver.h"

#include <cstring>

namespace {
// One decimal field of at most max_digits digits ending at end; false for
// anything else (blanks, signs, an empty field).
bool decimal(const char* p, const char* end, unsigned max_digits, unsigned* value)
{
    if (p == end || (unsigned)(end - p) > max_digits)
        return false;
    unsigned v = 0;
    for (; p < end; p++) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (unsigned)(*p - '0');
    }
    *value = v;
    return true;
}
}  // namespace

int report_server_parse(const char* text, ReportServer* out)
{
    if (!text || !*text)
        text = REPORT_SERVER_DEFAULT;
    const char* colon = strchr(text, ':');
    const char* end = colon ? colon : text + strlen(text);

    // Exactly four parts: no names, no short forms such as "10.1".
    uint8_t b[4];
    const char* p = text;
    for (int i = 0; i < 4; i++) {
        const char* dot = i < 3 ? (const char*)memchr(p, '.', (size_t)(end - p)) : end;
        unsigned v;
        if (!dot || !decimal(p, dot, 3, &v) || v > 255)
            return REPORT_SERVER_BADADDR;
        b[i] = (uint8_t)v;
        p = dot + 1;
    }

    uint16_t port = REPORT_PORT;
    if (colon) {
        unsigned v;
        if (!decimal(colon + 1, colon + 1 + strlen(colon + 1), 5, &v) || v < 1 || v > 65535)
            return REPORT_SERVER_BADPORT;
        port = (uint16_t)v;
    }
    memcpy(&out->addr, b, 4);
    out->port = port;
    return 0;
}

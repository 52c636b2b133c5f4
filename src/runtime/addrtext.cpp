// The text forms of addresses: the parser of dotted IPv4 text used by the
// console, the files and the pages, and the printers of IPv4 and MAC addresses.
#include "runtime/addrtext.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace {
const char MSG_CHARS[] = "All chars must be digits or dots";
const char MSG_RANGE[] = "All values must be 0-255";
const char MSG_DOTS[] = "Must be 1 to 3 dots";
}  // namespace

const char* ipparse(const char* text, uint32_t* out)
{
    int parts = 1;
    for (const char* s = text; *s; s++)
        parts += *s == '.';
    if (parts < 2 || parts > 4)
        return MSG_DOTS;

    // Each part is one or more digits and nothing else: no blanks, no sign,
    // no trailing letters.
    unsigned v[4];
    const char* s = text;
    for (int i = 0; i < parts; i++) {
        unsigned n = 0;
        const char* start = s;
        for (; *s >= '0' && *s <= '9'; s++)
            n = n > 255 ? 256 : n * 10 + (unsigned)(*s - '0');
        if (s == start || (*s != '.' && *s != '\0'))
            return MSG_CHARS;
        if (n > 255)
            return MSG_RANGE;
        v[i] = n;
        if (*s == '.')
            s++;
    }
    uint8_t b[4];
    if (parts == 2) {
        b[0] = (uint8_t)v[0], b[1] = 0, b[2] = 0, b[3] = (uint8_t)v[1];
    } else if (parts == 3) {
        b[0] = (uint8_t)v[0], b[1] = (uint8_t)v[1], b[2] = 0, b[3] = (uint8_t)v[2];
    } else {
        for (int i = 0; i < 4; i++)
            b[i] = (uint8_t)v[i];
    }
    uint32_t a;
    __builtin_memcpy(&a, b, 4);
    *out = a;
    return nullptr;
}

Ip6Text ip6_text(const uint8_t a[16])
{
    Ip6Text t;
    static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (memcmp(a, mapped, 12) == 0) {
        uint32_t v4;
        memcpy(&v4, a + 12, 4);
        snprintf(t.s, sizeof t.s, "::ffff:%s", ip_text(v4).s);
        return t;
    }
    unsigned g[8];
    for (int i = 0; i < 8; i++)
        g[i] = (unsigned)a[2 * i] << 8 | a[2 * i + 1];
    int best = -1, bestlen = 1;  // a single zero group is not shortened
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && g[j] == 0)
            j++;
        if (j - i > bestlen)
            best = i, bestlen = j - i;
        i = j == i ? i + 1 : j;
    }
    char* o = t.s;
    char* end = t.s + sizeof t.s;
    for (int i = 0; i < 8; i++) {
        if (i == best) {
            o += snprintf(o, (size_t)(end - o), "::");
            i += bestlen - 1;
            continue;
        }
        bool after_gap = best >= 0 && i == best + bestlen;
        o += snprintf(o, (size_t)(end - o), "%s%x", i == 0 || after_gap ? "" : ":", g[i]);
    }
    return t;
}

IpText ip_text(uint32_t addr)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&addr);
    IpText t;
    char* o = t.s;
    for (int i = 0; i < 4; i++) {
        unsigned v = b[i];
        if (v >= 100)
            *o++ = (char)('0' + v / 100);
        if (v >= 10)
            *o++ = (char)('0' + v / 10 % 10);
        *o++ = (char)('0' + v % 10);
        *o++ = i < 3 ? '.' : '\0';
    }
    return t;
}

MacText mac_text(const uint8_t mac[6], MacForm form)
{
    // What follows each byte, and the digits' case, by form.
    static const struct {
        const char* after[6];
        bool lower;
    } forms[] = {
        {{"-", "-", "-", "-", "-", ""}, false},
        {{" ", " ", "-", " ", " ", ""}, false},
        {{" ", " ", " - ", " ", " ", ""}, false},
        {{":", ":", ":", ":", ":", ""}, true},
        {{"", "", "", "", "", ""}, false},
        {{" ", " ", " ", " ", " ", " "}, true},
    };
    const auto& f = forms[static_cast<int>(form)];
    const char* digits = f.lower ? "0123456789abcdef" : "0123456789ABCDEF";
    MacText t;
    char* o = t.s;
    for (int i = 0; i < 6; i++) {
        *o++ = digits[mac[i] >> 4];
        *o++ = digits[mac[i] & 0x0F];
        for (const char* a = f.after[i]; *a; a++)
            *o++ = *a;
    }
    *o = '\0';
    return t;
}

bool ip6parse(const char* text, uint8_t out[16])
{
    uint8_t a[16];
    if (!text || inet_pton(AF_INET6, text, a) != 1)
        return false;
    memcpy(out, a, sizeof a);
    return true;
}

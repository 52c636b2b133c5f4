// Argument sets and the form readers.
#include "rorez/forms.h"

#include "rorez/wimem.h"
#include "runtime/hexdigit.h"

#include <cstring>
#include <strings.h>

namespace {
// "+" is a blank and "%XY" the byte XY, except a zero byte; any other "%" stays.
void decode(char* p)
{
    char* o = p;
    for (; *p; p++) {
        if (*p == '+') {
            *o++ = ' ';
        } else if (*p == '%' && hex_digit(p[1]) >= 0 && hex_digit(p[2]) >= 0 && (hex_digit(p[1]) | hex_digit(p[2])) != 0) {
            *o++ = (char)(hex_digit(p[1]) * 16 + hex_digit(p[2]));
            p += 2;
        } else {
            *o++ = *p;
        }
    }
    *o = '\0';
}

// Leading decimal digits of a part of an address, saturated above 255.
unsigned ip_part(const char* p, const char* end, bool* digits)
{
    unsigned v = 0;
    *digits = false;
    for (; p < end && *p >= '0' && *p <= '9'; p++) {
        *digits = true;
        v = v * 10 + (unsigned)(*p - '0');
        if (v > 255)
            v = 256;
    }
    return v;
}
}  // namespace

int wi_parseargs_n(WebSession* s, const char* text, size_t len)
{
    size_t n = 0;
    while (n < len && (unsigned char)text[n] > ' ')
        n++;
    int pieces = 1;
    for (size_t i = 0; i < n; i++)
        if (text[i] == '&')
            pieces++;
    // One block: the set, its pairs, then its own copy of the text.
    size_t bytes = sizeof(ArgSet) + sizeof(ArgPair) * (size_t)pieces + n + 1;
    char* mem = static_cast<char*>(wi_alloc(bytes));
    if (!mem)
        return WI_ENOMEM;
    ArgSet* set = reinterpret_cast<ArgSet*>(mem);
    set->pairs = reinterpret_cast<ArgPair*>(mem + sizeof(ArgSet));
    char* copy = mem + sizeof(ArgSet) + sizeof(ArgPair) * (size_t)pieces;
    memcpy(copy, text, n);
    copy[n] = '\0';
    for (char* piece = copy; piece;) {
        char* amp = strchr(piece, '&');
        if (amp)
            *amp = '\0';
        char* eq = strchr(piece, '=');
        if (eq) {
            *eq = '\0';
            decode(piece);
            decode(eq + 1);
            set->pairs[set->count++] = {piece, eq + 1};
        }
        piece = amp ? amp + 1 : nullptr;
    }
    set->next = s->args;
    s->args = set;
    return 0;
}

int wi_parseargs(WebSession* s, const char* text) { return wi_parseargs_n(s, text, strlen(text)); }

void wi_popargs(WebSession* s, ArgSet* set)
{
    for (ArgSet** pp = &s->args; *pp; pp = &(*pp)->next) {
        if (*pp == set) {
            *pp = set->next;
            wi_free(set);
            return;
        }
    }
}

const char* wi_formstring(WebSession* s, const char* name)
{
    size_t nl = strlen(name);
    for (ArgSet* set = s->args; set; set = set->next) {
        for (int i = 0; i < set->count; i++) {
            if (strncasecmp(set->pairs[i].name, name, nl) == 0)
                return set->pairs[i].value[0] ? set->pairs[i].value : nullptr;
        }
    }
    return nullptr;
}

const char* wi_parseip(const char* text, uint32_t* addr)
{
    int dots = 0;
    for (const char* p = text; *p; p++)
        if (*p == '.')
            dots++;
    if (dots < 1 || dots > 3)
        return "Must be 1 to 3 dots";
    unsigned part[4];
    int n = 0;
    for (const char* p = text;; n++) {
        const char* end = strchr(p, '.');
        if (!end)
            end = p + strlen(p);
        bool digits;
        part[n] = ip_part(p, end, &digits);
        if (part[n] == 0 && *p != '0')
            return "All chars must be digits or dots";
        if (part[n] > 255)
            return "All values must be 0-255";
        if (!*end)
            break;
        p = end + 1;
    }
    unsigned char b[4];
    if (n == 1) {
        b[0] = (unsigned char)part[0], b[1] = 0, b[2] = 0, b[3] = (unsigned char)part[1];
    } else if (n == 2) {
        b[0] = (unsigned char)part[0], b[1] = (unsigned char)part[1], b[2] = 0, b[3] = (unsigned char)part[2];
    } else {
        for (int i = 0; i < 4; i++)
            b[i] = (unsigned char)part[i];
    }
    memcpy(addr, b, 4);  // first byte first: network order
    return nullptr;
}

const char* wi_formip(WebSession* s, const char* name, uint32_t* addr)
{
    const char* v = wi_formstring(s, name);
    if (!v)
        return "unknown form control name";
    return wi_parseip(v, addr);
}

int wi_formint(WebSession* s, const char* name, long* value)
{
    const char* v = wi_formstring(s, name);
    if (!v)
        return WI_EVALUE;
    const char* p = v;
    bool neg = *p == '-';
    if (neg || *p == '+')
        p++;
    long n = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        int d = *p - '0';
        if (n > (__LONG_MAX__ - d) / 10)
            return WI_EVALUE;  // does not fit
        n = n * 10 + d;
    }
    if (n == 0 && v[0] != '0')
        return WI_EVALUE;
    *value = neg ? -n : n;
    return 0;
}

int wi_formbool(WebSession* s, const char* name)
{
    const char* v = wi_formstring(s, name);
    return v && (v[0] == 'c' || strcasecmp(v, "on") == 0) ? 1 : 0;
}

// Argument sets and the form readers.
#include "rorez/forms.h"

#include "rorez/wimem.h"
#include "runtime/addrtext.h"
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
// One block: the set, its pairs, then text bytes for their names and
// values; the text's start in *text. None when memory is short.
ArgSet* new_set(int pairs, size_t text_bytes, char** text)
{
    char* mem = static_cast<char*>(wi_alloc(sizeof(ArgSet) + sizeof(ArgPair) * (size_t)pairs + text_bytes));
    if (!mem)
        return nullptr;
    ArgSet* set = reinterpret_cast<ArgSet*>(mem);
    set->pairs = reinterpret_cast<ArgPair*>(mem + sizeof(ArgSet));
    *text = mem + sizeof(ArgSet) + sizeof(ArgPair) * (size_t)pairs;
    return set;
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
    char* copy;
    ArgSet* set = new_set(pieces, n + 1, &copy);
    if (!set)
        return WI_ENOMEM;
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

int wi_pushargs(WebSession* s, const ArgText* texts, int count)
{
    size_t bytes = 0;
    for (int i = 0; i < count; i++)
        bytes += texts[i].name_len + texts[i].value_len + 2;
    char* o;
    ArgSet* set = new_set(count, bytes, &o);
    if (!set)
        return WI_ENOMEM;
    for (int i = 0; i < count; i++) {
        char* name = o;
        memcpy(o, texts[i].name, texts[i].name_len);
        o += texts[i].name_len;
        *o++ = '\0';
        char* value = o;
        memcpy(o, texts[i].value, texts[i].value_len);
        o += texts[i].value_len;
        *o++ = '\0';
        set->pairs[set->count++] = {name, value};
    }
    set->next = s->args;
    s->args = set;
    return 0;
}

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

const char* wi_formip(WebSession* s, const char* name, uint32_t* addr)
{
    const char* v = wi_formstring(s, name);
    if (!v)
        return "unknown form control name";
    return ipparse(v, addr);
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

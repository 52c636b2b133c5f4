#include "wildcard.h"

bool rp_match(const char* pattern, const char* text)
{
    const char* p = pattern;
    const char* t = text;
    const char* star = nullptr;  // the pattern just after the last '*' met
    const char* resume = nullptr;  // the text that star has taken up to
    while (*t) {
        if (*p == '*') {
            star = ++p;
            resume = t;
        } else if (*p == '?' || *p == *t) {
            p++;
            t++;
        } else if (star) {
            // The last star takes one character more; an earlier star never
            // needs to, since the rest after the last star can only start later.
            p = star;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*')
        p++;
    return *p == '\0';
}

void rp_upcase(char* s)
{
    for (; *s; s++) {
        unsigned char c = (unsigned char)*s;
        if (c >= 'a' && c <= 'z')
            *s = (char)(c - 'a' + 'A');
    }
}

#include "rorez/multipart.h"

#include <cstring>
#include <strings.h>

namespace {
bool is_space(char c) { return c == ' ' || c == '\t'; }

// Boundary characters (RFC 2046, bchars); a blank may not end one.
bool is_bchar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           strchr("'()+_,-./:=? ", c) != nullptr;
}

const char* find(const char* p, const char* lim, const char* what, size_t wn)
{
    if (wn == 0 || (size_t)(lim - p) < wn)
        return nullptr;
    for (const char* q = p; q + wn <= lim; q++) {
        q = (const char*)memchr(q, what[0], (size_t)(lim - q - (ptrdiff_t)wn + 1));
        if (!q)
            return nullptr;
        if (memcmp(q, what, wn) == 0)
            return q;
    }
    return nullptr;
}

// A parameter of a header value [p, lim): ";" name "=" token or quoted
// string. Sets [*v, *v + *vn); false when it is not there.
bool param(const char* p, const char* lim, const char* name, const char** v, size_t* vn)
{
    size_t nl = strlen(name);
    while (p < lim) {
        const char* semi = (const char*)memchr(p, ';', (size_t)(lim - p));
        if (!semi)
            return false;
        p = semi + 1;
        while (p < lim && is_space(*p))
            p++;
        if ((size_t)(lim - p) > nl && strncasecmp(p, name, nl) == 0 && p[nl] == '=') {
            p += nl + 1;
            if (p < lim && *p == '"') {
                // Browsers send a quote inside a name as %22: no escapes here.
                const char* e = (const char*)memchr(p + 1, '"', (size_t)(lim - p - 1));
                if (!e)
                    return false;
                *v = p + 1;
                *vn = (size_t)(e - p - 1);
                return true;
            }
            const char* e = p;
            while (e < lim && *e != ';' && !is_space(*e))
                e++;
            *v = p;
            *vn = (size_t)(e - p);
            return true;
        }
    }
    return false;
}

// The headers of one part [p, lim): fills name and filename from its
// Content-Disposition. False without a form-data disposition naming a field.
bool part_headers(const char* p, const char* lim, MpPart* part)
{
    bool have = false;
    while (p < lim) {
        const char* eol = find(p, lim, "\r\n", 2);
        const char* le = eol ? eol : lim;
        static const char CD[] = "content-disposition:";
        if ((size_t)(le - p) > sizeof CD - 1 && strncasecmp(p, CD, sizeof CD - 1) == 0) {
            const char* v = p + sizeof CD - 1;
            while (v < le && is_space(*v))
                v++;
            if ((size_t)(le - v) < 9 || strncasecmp(v, "form-data", 9) != 0 || have)
                return false;
            if (!param(v, le, "name", &part->name, &part->name_len) || part->name_len == 0)
                return false;
            if (!param(v, le, "filename", &part->filename, &part->filename_len))
                part->filename = nullptr;
            have = true;
        }
        p = eol ? eol + 2 : lim;
    }
    return have;
}
}  // namespace

size_t mp_boundary(const char* content_type, char* out)
{
    out[0] = '\0';
    if (!content_type)
        return 0;
    static const char TYPE[] = "multipart/form-data";
    const char* p = content_type;
    while (is_space(*p))
        p++;
    size_t tl = sizeof TYPE - 1;
    if (strncasecmp(p, TYPE, tl) != 0 || (p[tl] != ';' && !is_space(p[tl])))
        return 0;
    const char* v;
    size_t vn;
    if (!param(p + tl, p + strlen(p), "boundary", &v, &vn) || vn == 0 || vn > MP_BOUNDARY_MAX || v[vn - 1] == ' ')
        return 0;
    for (size_t i = 0; i < vn; i++)
        if (!is_bchar(v[i]))
            return 0;
    memcpy(out, v, vn);
    out[vn] = '\0';
    return vn;
}

int mp_parse(const char* body, size_t n, const char* boundary, size_t blen, MpPart* parts)
{
    if (blen == 0 || blen > MP_BOUNDARY_MAX)
        return -1;
    // Every boundary line but a first one at the very start follows a CRLF,
    // which belongs to the line, not to the part before it.
    char delim[2 + 2 + MP_BOUNDARY_MAX];
    memcpy(delim, "\r\n--", 4);
    memcpy(delim + 4, boundary, blen);
    size_t dl = 4 + blen;
    const char* lim = body + n;
    const char* p;
    if (n >= dl - 2 && memcmp(body, delim + 2, dl - 2) == 0)
        p = body + dl - 2;
    else if (const char* at = find(body, lim, delim, dl))
        p = at + dl;  // after a preamble
    else
        return -1;
    int count = 0;
    for (;;) {
        // After a boundary: "--" closes the body; otherwise blanks, then CRLF.
        if (lim - p >= 2 && p[0] == '-' && p[1] == '-')
            return count;
        while (p < lim && is_space(*p))
            p++;
        if (lim - p < 2 || p[0] != '\r' || p[1] != '\n')
            return -1;
        p += 2;
        if (count == MP_PARTS_MAX)
            return -1;
        MpPart& part = parts[count];
        part = MpPart{};
        // A part with no headers at all starts with its blank line.
        const char* blank = lim - p >= 2 && p[0] == '\r' && p[1] == '\n' ? p : find(p, lim, "\r\n\r\n", 4);
        if (!blank)
            return -1;
        if (!part_headers(p, blank, &part))
            return -1;
        const char* data = blank + (blank == p ? 2 : 4);
        const char* end = find(data, lim, delim, dl);
        if (!end)
            return -1;
        part.data = data;
        part.len = (size_t)(end - data);
        count++;
        p = end + dl;
    }
}

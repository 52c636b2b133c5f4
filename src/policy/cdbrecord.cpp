#include "policy/cdbrecord.h"

#include "runtime/addrtext.h"

#include <cctype>
#include <cstring>
#include <openssl/evp.h>
#include <strings.h>

int cdb_next(CdbCursor* c, CdbRecord* r)
{
    r->len = 0;
    r->text[0] = '\0';
    bool too_long = false;
    bool started = false;
    while (c->p < c->end) {
        const char* line = c->p;
        const char* nl = static_cast<const char*>(memchr(line, '\n', (size_t)(c->end - line)));
        const char* next = nl ? nl + 1 : c->end;
        size_t n = 0;
        while (line + n < next && (unsigned char)line[n] >= ' ')
            n++;
        c->p = next;
        if (n == 0) {
            if (started)
                break;
            continue;
        }
        started = true;
        if (too_long || r->len + n + 2 + CDB_RECORD_SLACK > CDB_RECORD_MAX) {
            too_long = true;
            continue;
        }
        memcpy(r->text + r->len, line, n);
        r->len += n;
        r->text[r->len++] = '\r';
        r->text[r->len++] = '\n';
        r->text[r->len] = '\0';
    }
    if (too_long) {
        r->len = 0;
        r->text[0] = '\0';
        return CDB_TOO_LONG;
    }
    return started ? CDB_RECORD : CDB_END;
}

namespace {
// The line of the record that decides the field, and where its name ends.
const char* field_line(const CdbRecord* r, const char* field, size_t* namelen)
{
    size_t n = strlen(field);
    for (const char* line = r->text; *line;) {
        if (strncasecmp(line, field, n) == 0) {
            *namelen = n;
            return line;
        }
        const char* nl = strchr(line, '\n');
        if (!nl)
            break;
        line = nl + 1;
    }
    return nullptr;
}
}  // namespace

bool cdb_has_field(const CdbRecord* r, const char* field)
{
    size_t n;
    return field_line(r, field, &n) != nullptr;
}

int cdb_value(const CdbRecord* r, const char* field, char* out, size_t outlen)
{
    if (outlen)
        out[0] = '\0';
    size_t n;
    const char* line = field_line(r, field, &n);
    if (!line || line[n] != ':')
        return -1;
    const char* v = line + n + 1;
    while (*v == ' ')
        v++;
    size_t len = 0;
    while (v[len] != '\r' && v[len] != '\0')
        len++;
    if (outlen) {
        size_t k = len < outlen - 1 ? len : outlen - 1;
        memcpy(out, v, k);
        out[k] = '\0';
    }
    return (int)len;
}

int cdb_digest(const char* data, size_t len, char computed[DIGEST_TEXT_LEN + 1], char stated[DIGEST_TEXT_LEN + 1])
{
    computed[0] = '\0';
    stated[0] = '\0';
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        return CDB_DIGEST_FAILED;
    }
    CdbRecord r;
    CdbCursor cur{data, data + len};
    int rc;
    for (;;) {
        int k = cdb_next(&cur, &r);
        if (k == CDB_TOO_LONG) {
            rc = CDB_DIGEST_FAILED;
            break;
        }
        if (k == CDB_END) {
            rc = CDB_NO_DIGEST;
            break;
        }
        if (cdb_has_field(&r, "digest")) {
            cdb_value(&r, "digest", stated, DIGEST_TEXT_LEN + 1);
            rc = 0;
            break;
        }
        if (EVP_DigestUpdate(ctx, r.text, r.len) != 1) {
            rc = CDB_DIGEST_FAILED;
            break;
        }
    }
    uint8_t md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    if (rc != CDB_DIGEST_FAILED) {
        if (EVP_DigestFinal_ex(ctx, md, &mdlen) == 1 && mdlen == 16)
            digest_text(md, computed);
        else
            rc = CDB_DIGEST_FAILED;
    }
    EVP_MD_CTX_free(ctx);
    return rc;
}

const char* cdb_dotted(const char* text, uint32_t* addr)
{
    // The file's messages name a stray character before a wrong number of
    // dots, and an empty part as a bad value: checked here in that order,
    // the reading itself is ipparse's.
    int dots = 0;
    for (const char* p = text; *p; p++) {
        if (*p == '.')
            dots++;
        else if (!isdigit((unsigned char)*p))
            return "All chars must be digits or dots";
    }
    if (dots < 1 || dots > 3)
        return "Must be 1 to 3 dots";
    // Only digits and one to three dots are left: ipparse refuses an empty
    // part or a value past 255, nothing else.
    if (ipparse(text, addr))
        return "All values must be 0-255";
    return nullptr;
}

// Reads DNS messages (RFC 1035 sections 4.1 and 4.1.4).
#include "analysis/dnsmsg.h"

namespace {
constexpr uint8_t LABEL_POINTER = 0xC0;
constexpr uint8_t LABEL_TYPE_MASK = 0xC0;
}  // namespace

bool dns_header(Bytes msg, DnsHeader* h)
{
    if (msg.len < DNS_HDR_LEN)
        return false;
    by_be16(msg, 0, &h->id);
    by_be16(msg, 2, &h->flags);
    by_be16(msg, 4, &h->qdcount);
    by_be16(msg, 6, &h->ancount);
    by_be16(msg, 8, &h->nscount);
    by_be16(msg, 10, &h->arcount);
    return true;
}

bool dns_name(Bytes msg, uint32_t off, char* out, uint32_t* end)
{
    out[0] = '\0';
    uint32_t pos = off;
    uint32_t run = off;  // where the labels being read began: a pointer must lead before it
    uint32_t after = 0;  // set at the first pointer
    int jumps = 0;
    size_t n = 0;
    for (;;) {
        uint8_t len;
        if (!by_u8(msg, pos, &len))
            break;
        if (len == 0) {
            *end = after ? after : pos + 1;
            out[n] = '\0';
            return true;
        }
        if ((len & LABEL_TYPE_MASK) == LABEL_POINTER) {
            uint8_t lo;
            if (!by_u8(msg, pos + 1, &lo))
                break;
            uint32_t target = (uint32_t)(len & ~LABEL_TYPE_MASK) << 8 | lo;
            if (target >= run || ++jumps > DNS_MAX_JUMPS)
                break;
            if (!after)
                after = pos + 2;
            pos = run = target;
            continue;
        }
        if (len & LABEL_TYPE_MASK)
            break;  // 0x40 and 0x80: extended and reserved label types
        if (!by_has(msg, pos + 1, len))
            break;
        size_t need = (n ? 1 : 0) + len;
        if (n + need > DNS_NAME_LEN - 1)
            break;
        if (n)
            out[n++] = '.';
        for (uint32_t i = 0; i < len; i++) {
            uint8_t c = msg.p[pos + 1 + i];
            out[n++] = c < 32 || c == 127 ? '?' : (char)c;
        }
        pos += 1 + len;
    }
    out[0] = '\0';
    return false;
}

bool dns_skipname(Bytes msg, uint32_t off, uint32_t* end)
{
    uint32_t pos = off;
    for (;;) {
        uint8_t len;
        if (!by_u8(msg, pos, &len))
            return false;
        if (len == 0) {
            *end = pos + 1;
            return true;
        }
        if ((len & LABEL_TYPE_MASK) == LABEL_POINTER) {
            if (!by_has(msg, pos, 2))
                return false;
            *end = pos + 2;
            return true;
        }
        if ((len & LABEL_TYPE_MASK) || !by_has(msg, pos + 1, len))
            return false;
        pos += 1 + len;
    }
}

bool dns_walk_start(DnsWalk* w, Bytes msg)
{
    w->msg = msg;
    w->off = DNS_HDR_LEN;
    w->index = 0;
    return dns_header(msg, &w->h);
}

int dns_walk_next(DnsWalk* w, DnsRecord* r)
{
    const DnsHeader& h = w->h;
    uint32_t i = w->index;
    uint32_t qd = h.qdcount, an = qd + h.ancount, ns = an + h.nscount, all = ns + h.arcount;
    if (i >= all)
        return 0;
    r->section = i < qd ? DNS_QUESTION : i < an ? DNS_ANSWER : i < ns ? DNS_AUTHORITY : DNS_ADDITIONAL;
    r->name = w->off;
    uint32_t pos;
    if (!dns_skipname(w->msg, w->off, &pos) || !by_be16(w->msg, pos, &r->type) ||
        !by_be16(w->msg, pos + 2, &r->cls))
        return -1;
    pos += 4;
    r->ttl = 0;
    r->rdata = pos;
    r->rdlen = 0;
    if (r->section != DNS_QUESTION) {
        if (!by_be32(w->msg, pos, &r->ttl) || !by_be16(w->msg, pos + 4, &r->rdlen))
            return -1;
        pos += 6;
        r->rdata = pos;
        if (!by_has(w->msg, pos, r->rdlen))
            return -1;
        pos += r->rdlen;
    }
    w->off = pos;
    w->index = i + 1;
    return 1;
}

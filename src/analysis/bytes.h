// The checked reader of received bytes: a view is a start and the number of
// bytes that may be read from it, and every read checks the bytes left before
// it touches one. A read that runs short says so and leaves its output alone.
#pragma once
#include <cstdint>
#include <cstring>

struct Bytes {
    const uint8_t* p;
    uint32_t len;
};

// True when n bytes starting at off lie inside the view.
inline bool by_has(Bytes b, uint32_t off, uint32_t n) { return off <= b.len && n <= b.len - off; }

inline bool by_u8(Bytes b, uint32_t off, uint8_t* v)
{
    if (!by_has(b, off, 1))
        return false;
    *v = b.p[off];
    return true;
}

inline bool by_be16(Bytes b, uint32_t off, uint16_t* v)
{
    if (!by_has(b, off, 2))
        return false;
    *v = (uint16_t)(b.p[off] << 8 | b.p[off + 1]);
    return true;
}

inline bool by_be32(Bytes b, uint32_t off, uint32_t* v)
{
    if (!by_has(b, off, 4))
        return false;
    *v = (uint32_t)b.p[off] << 24 | (uint32_t)b.p[off + 1] << 16 | (uint32_t)b.p[off + 2] << 8 | b.p[off + 3];
    return true;
}

// An IPv4 address as it lies in the frame: network order, first byte first.
inline bool by_ip(Bytes b, uint32_t off, uint32_t* v)
{
    if (!by_has(b, off, 4))
        return false;
    memcpy(v, b.p + off, 4);
    return true;
}

inline bool by_copy(Bytes b, uint32_t off, void* dst, uint32_t n)
{
    if (!by_has(b, off, n))
        return false;
    memcpy(dst, b.p + off, n);
    return true;
}

// The n bytes from off as a view of their own.
inline bool by_sub(Bytes b, uint32_t off, uint32_t n, Bytes* out)
{
    if (!by_has(b, off, n))
        return false;
    *out = {b.p + off, n};
    return true;
}

// Everything from off to the end.
inline bool by_rest(Bytes b, uint32_t off, Bytes* out)
{
    if (off > b.len)
        return false;
    *out = {b.p + off, b.len - off};
    return true;
}

// Reading a request head: the method, the target, the few headers the server
// uses. The parse only looks at the bytes; it changes nothing.
#pragma once
#include <cstddef>
#include <cstdint>

struct HeadSpan {
    int off;   // from the start of the request
    int len;
    bool present;
};

struct HttpHead {
    uint32_t method;    // the first four bytes, big-endian
    int head_len;       // through the blank line
    bool root;          // the target was "/": the default page
    HeadSpan target;    // without the query string
    HeadSpan query;     // after "?" of a GET
    HeadSpan authorization, referer, host, origin;
    HeadSpan content_type;  // the whole value, parameters included
    bool gzip;          // Accept-Encoding takes gzip
    bool expect_continue;  // Expect: 100-continue
    long content_length;
};

enum { HEAD_MORE = 0, HEAD_DONE = 1 };
constexpr long HEAD_MAX_LENGTH = 999999999;  // Content-Length: at most nine digits

// HEAD_MORE while the blank line has not arrived, HEAD_DONE for a head the
// server accepts (a PUT included: the method tells), or minus the HTTP
// status of the answer: -400 for a malformed or oversize request, -501 for an
// unknown method.
int http_parse_head(const char* buf, int n, HttpHead* h);

// True when an Accept-Encoding value [v, v + n) takes gzip: the token
// "gzip" (any case) without a weight of zero.
bool accepts_gzip(const char* v, int n);

// Standard Base64 with padding; returns the decoded length or -1.
int base64_decode(const char* in, size_t n, unsigned char* out, size_t outlen);

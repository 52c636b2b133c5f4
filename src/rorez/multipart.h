// Reading a multipart/form-data body (RFC 7578 over RFC 2046): the boundary
// named by the request's Content-Type, and the parts between its lines. The
// parse only points into the body; it copies and changes nothing.
#pragma once
#include <cstddef>

constexpr size_t MP_BOUNDARY_MAX = 70;  // RFC 2046, 5.1.1
constexpr int MP_PARTS_MAX = 16;

struct MpPart {
    const char* name;      // the form field, from Content-Disposition
    size_t name_len;
    const char* filename;  // null unless the part is a file
    size_t filename_len;
    const char* data;
    size_t len;
};

// The boundary of a Content-Type value "multipart/form-data; boundary=X"
// (X a token or a quoted string of 1 to 70 characters) into out, which holds
// MP_BOUNDARY_MAX + 1. Returns its length, or 0 when the value names another
// type or no usable boundary.
size_t mp_boundary(const char* content_type, char* out);

// Splits body [body, body + n) at the boundary's lines into at most
// MP_PARTS_MAX parts, each with a Content-Disposition of form-data and a
// name. Returns the count of parts, or -1 for a body that is not such a
// form: no opening boundary line, no closing one, a part without its blank
// line or its name, or too many parts.
int mp_parse(const char* body, size_t n, const char* boundary, size_t blen, MpPart* parts);

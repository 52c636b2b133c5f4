// NetBIOS names (RFC 1001/1002) from the name service (port 137) and the
// datagram service (port 138).
#pragma once
#include <cstddef>

#include "analysis/bytes.h"

constexpr size_t NB_NAME_MAX = 255;

// The first-level decoding of the encoded name at the start of enc (its
// length byte, then two letters 'A'..'P' per byte, high nibble first) into
// out, NUL-terminated. Decoding stops at the first byte of 32 or less, at a
// letter outside 'A'..'P', at the end of the label or of the view, and after
// NB_NAME_MAX bytes. Returns the bytes decoded, or -1 when not even the length
// byte is there.
int nb_decode(Bytes enc, char* out, size_t outlen);

// Where a NetBIOS message carries the name of its sender: sets *name to the
// encoded name and returns true. port is the service's port (137 or 138),
// msg the UDP payload.
bool nb_sender_name(int port, Bytes msg, Bytes* name);

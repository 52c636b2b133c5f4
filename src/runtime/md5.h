// MD5 of one or two pieces of bytes, as the password digests and the peer
// announcements use it.
#pragma once
#include <cstddef>
#include <cstdint>

// MD5 of a followed by b (nb may be 0). False, with out zeroed, when the
// crypto library has no MD5.
bool md5_parts(const void* a, size_t na, const void* b, size_t nb, uint8_t out[16]);

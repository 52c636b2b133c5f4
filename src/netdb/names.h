// Names taken from traffic (DHCP options, NetBIOS answers) are printed into
// pages, files and the console: they are stored bounded and NUL-terminated,
// with control characters left out.
#pragma once
#include <cstddef>

// Copies at most len bytes of src into dst (cap bytes, cap - 1 characters at
// most), dropping bytes below 32 and 127, and stopping at a NUL. Always
// terminates dst. Returns the characters stored.
size_t name_set(char* dst, size_t cap, const void* src, size_t len);

template <size_t N>
size_t name_set(char (&dst)[N], const void* src, size_t len)
{
    return name_set(dst, N, src, len);
}

// A raw IPv4 socket that sends whole datagrams (the caller's IP header
// included) into this computer's own stack or out by its routes.
#pragma once
#include <cstddef>
#include <cstdint>

// Returns the descriptor or -errno.
int plat_rawip_open();
// Sends one datagram to dst (network order). Returns 0 or -errno.
int plat_rawip_send(int fd, const void* dgram, size_t len, uint32_t dst);
void plat_rawip_close(int fd);

// The same for IPv6: whole datagrams, the fixed header included, to dst
// (16 bytes).
int plat_rawip6_open();
int plat_rawip6_send(int fd, const void* dgram, size_t len, const uint8_t dst[16]);

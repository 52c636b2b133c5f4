// UDP sockets for the datagrams the agent sends itself (peer announcements,
// name queries), and the one that keeps the peer port open.
#pragma once
#include <cstddef>
#include <cstdint>

// A socket that may send broadcasts, never bound to a port (the system picks
// one). With a device name it sends only out of that adapter, so a broadcast
// to 255.255.255.255 reaches that adapter's LAN whatever the routes say.
// Returns the descriptor or -errno; *step says which call failed (0 socket,
// 1 broadcast, 2 device).
int plat_udp_open(const char* device, int* step);
// One datagram to addr:port (network order address, host order port).
// Returns 0 or -errno.
int plat_udp_sendto(int fd, const void* data, size_t len, uint32_t addr, uint16_t port);
void plat_udp_close(int fd);

// A socket bound to the port on every address, so datagrams to it get no
// "port unreachable" answer; non-blocking. Returns the descriptor or -errno.
int plat_udp_bind_any(uint16_t port);
// Reads and drops whatever waits on the socket. The count dropped.
int plat_udp_drain(int fd);

// A number, at or after first, that no other process of this network
// namespace holds, kept for the life of the process: two agents started in
// the same second on one computer (one MAC) must tell themselves apart.
uint32_t plat_unique_number(uint32_t first);

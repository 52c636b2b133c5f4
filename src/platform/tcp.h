// TCP sockets: a listener, non-blocking connections, readiness waits, and
// sends that never raise SIGPIPE. Addresses are IPv4 in network byte order,
// ports in host order. Failures come back as -errno.
#pragma once
#include <cstddef>
#include <cstdint>

int plat_tcp_socket();                         // stream socket, close-on-exec
int plat_tcp_bind_any(int fd, unsigned port);  // any local address; port 0 picks one
int plat_tcp_listen(int fd, int backlog);
int plat_tcp_bound_port(int fd);               // the local port, or -errno

// Accepts one connection: its descriptor, or -EAGAIN when none is waiting.
// addrlen receives the length of the peer's socket address.
int plat_tcp_accept(int lfd, uint32_t* peer_ip, unsigned* peer_port, int* addrlen);
int plat_tcp_local_ip(int fd, uint32_t* ip);
int plat_set_nonblocking(int fd);

long plat_tcp_send(int fd, const void* p, size_t n);  // bytes taken, or -errno
// Several pieces in one send (count at most PLAT_SENDV_MAX): bytes taken, or -errno.
struct PlatPiece {
    const void* p;
    size_t n;
};
constexpr int PLAT_SENDV_MAX = 16;
long plat_tcp_sendv(int fd, const PlatPiece* pieces, int count);
long plat_tcp_recv(int fd, void* p, size_t n);        // bytes, 0 at end of stream, or -errno
void plat_tcp_shutdown_write(int fd);
void plat_tcp_close(int fd);

bool plat_would_block(int err);   // err as returned: -EAGAIN, -EWOULDBLOCK or -EINTR
const char* plat_errtext(int err);

// Connecting without blocking: start returns a descriptor whose connection
// may still be in progress; result says 0 (connected), -EINPROGRESS (not
// yet) or the failure. plat_tcp_connect waits at most timeout_ms in all.
int plat_tcp_connect_start(uint32_t ip, unsigned port);
int plat_tcp_connect_result(int fd);
int plat_tcp_connect(uint32_t ip, unsigned port, int timeout_ms);

// Readiness of several descriptors at once.
enum { PP_IN = 1, PP_OUT = 2, PP_ERR = 4 };
struct PlatPoll {
    int fd;
    short want;  // PP_IN and/or PP_OUT
    short got;   // filled by plat_poll
};
// The count of ready descriptors, 0 on time-out or an interrupting signal, or -errno.
int plat_poll(PlatPoll* set, size_t n, int timeout_ms);

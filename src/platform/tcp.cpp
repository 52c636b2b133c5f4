#include "platform/tcp.h"

#include "platform/offline.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {
// A peer that goes away must end only its connection, never the process.
void ignore_sigpipe()
{
    static bool done = false;
    if (!done) {
        signal(SIGPIPE, SIG_IGN);
        done = true;
    }
}

sockaddr_in ipv4(uint32_t ip, unsigned port)
{
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = ip;
    return sa;
}
}  // namespace

int plat_tcp_socket()
{
    ignore_sigpipe();
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd < 0 ? -errno : fd;
}

int plat_tcp_bind_any(int fd, unsigned port)
{
    // A restart must not wait for the old connections' TIME_WAIT to pass.
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = ipv4(htonl(INADDR_ANY), port);
    return bind(fd, (sockaddr*)&sa, sizeof sa) == 0 ? 0 : -errno;
}

int plat_tcp_listen(int fd, int backlog) { return listen(fd, backlog) == 0 ? 0 : -errno; }

int plat_tcp_bound_port(int fd)
{
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    if (getsockname(fd, (sockaddr*)&sa, &len) != 0)
        return -errno;
    return ntohs(sa.sin_port);
}

int plat_tcp_accept(int lfd, uint32_t* peer_ip, unsigned* peer_port, int* addrlen)
{
    sockaddr_storage ss;
    socklen_t len = sizeof ss;
    int fd;
    do {
        fd = accept4(lfd, (sockaddr*)&ss, &len, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == EWOULDBLOCK ? -EAGAIN : -errno;
    *addrlen = (int)len;
    *peer_ip = 0;
    *peer_port = 0;
    if (ss.ss_family == AF_INET && len == sizeof(sockaddr_in)) {
        const sockaddr_in* sa = (const sockaddr_in*)&ss;
        *peer_ip = sa->sin_addr.s_addr;
        *peer_port = ntohs(sa->sin_port);
    }
    return fd;
}

int plat_tcp_local_ip(int fd, uint32_t* ip)
{
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    if (getsockname(fd, (sockaddr*)&sa, &len) != 0)
        return -errno;
    if (sa.sin_family != AF_INET)
        return -EAFNOSUPPORT;
    *ip = sa.sin_addr.s_addr;
    return 0;
}

int plat_set_nonblocking(int fd)
{
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) != 0)
        return -errno;
    return 0;
}

long plat_tcp_send(int fd, const void* p, size_t n)
{
    ssize_t r;
    do {
        r = send(fd, p, n, MSG_NOSIGNAL);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -errno : (long)r;
}

long plat_tcp_sendv(int fd, const PlatPiece* pieces, int count)
{
    iovec iov[PLAT_SENDV_MAX];
    if (count > PLAT_SENDV_MAX)
        count = PLAT_SENDV_MAX;
    for (int i = 0; i < count; i++)
        iov[i] = {const_cast<void*>(pieces[i].p), pieces[i].n};
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = (size_t)count;
    ssize_t r;
    do {
        r = sendmsg(fd, &m, MSG_NOSIGNAL);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -errno : (long)r;
}

long plat_tcp_recv(int fd, void* p, size_t n)
{
    ssize_t r;
    do {
        r = recv(fd, p, n, 0);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -errno : (long)r;
}

void plat_tcp_shutdown_write(int fd) { shutdown(fd, SHUT_WR); }

void plat_tcp_close(int fd) { close(fd); }

bool plat_would_block(int err) { return err == -EAGAIN || err == -EWOULDBLOCK || err == -EINTR; }

const char* plat_errtext(int err) { return strerror(err < 0 ? -err : err); }

int plat_tcp_connect_start(uint32_t ip, unsigned port)
{
    if (plat_offline())
        return -EPERM;
    ignore_sigpipe();
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -errno;
    sockaddr_in sa = ipv4(ip, port);
    if (connect(fd, (sockaddr*)&sa, sizeof sa) != 0 && errno != EINPROGRESS) {
        int e = errno;
        close(fd);
        return -e;
    }
    return fd;
}

int plat_tcp_connect_result(int fd)
{
    pollfd p = {fd, POLLOUT, 0};
    int n = poll(&p, 1, 0);
    if (n < 0)
        return -errno;
    if (n == 0)
        return -EINPROGRESS;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return -errno;
    return err ? -err : 0;
}

int plat_tcp_connect(uint32_t ip, unsigned port, int timeout_ms)
{
    int fd = plat_tcp_connect_start(ip, port);
    if (fd < 0)
        return fd;
    pollfd p = {fd, POLLOUT, 0};
    int n;
    do {
        n = poll(&p, 1, timeout_ms);
    } while (n < 0 && errno == EINTR);
    int rc = n > 0 ? plat_tcp_connect_result(fd) : n == 0 ? -ETIMEDOUT : -errno;
    if (rc != 0) {
        close(fd);
        return rc;
    }
    return fd;
}

int plat_poll(PlatPoll* set, size_t n, int timeout_ms)
{
    std::vector<pollfd> fds(n);
    for (size_t i = 0; i < n; i++) {
        fds[i].fd = set[i].fd;
        fds[i].events = (short)(((set[i].want & PP_IN) ? POLLIN : 0) | ((set[i].want & PP_OUT) ? POLLOUT : 0));
        fds[i].revents = 0;
    }
    int r = poll(fds.data(), (nfds_t)n, timeout_ms);
    if (r < 0)
        return errno == EINTR ? 0 : -errno;
    for (size_t i = 0; i < n; i++) {
        short g = 0;
        if (fds[i].revents & (POLLIN | POLLHUP))
            g |= PP_IN;
        if (fds[i].revents & POLLOUT)
            g |= PP_OUT;
        if (fds[i].revents & (POLLERR | POLLNVAL))
            g |= PP_ERR | PP_IN;
        set[i].got = g;
    }
    return r;
}

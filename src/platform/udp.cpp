#include "platform/udp.h"

#include "platform/offline.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int plat_udp_open(const char* device, int* step)
{
    *step = 0;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -errno;
    int on = 1;
    *step = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        int e = errno;
        close(fd);
        return -e;
    }
    if (device && device[0]) {
        *step = 2;
        if (setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device, (socklen_t)strlen(device)) != 0) {
            int e = errno;
            close(fd);
            return -e;
        }
    }
    return fd;
}

int plat_udp_sendto(int fd, const void* data, size_t len, uint32_t addr, uint16_t port)
{
    if (plat_offline())
        return -EPERM;  // reading a capture file: nothing leaves this computer
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = addr;
    to.sin_port = htons(port);
    ssize_t n = sendto(fd, data, len, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (n < 0)
        return -errno;
    return (size_t)n == len ? 0 : -EMSGSIZE;
}

void plat_udp_close(int fd)
{
    if (fd >= 0)
        close(fd);
}

int plat_udp_bind_any(uint16_t port)
{
    if (plat_offline())
        return -EPERM;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -errno;
    // Little room: everything that arrives is thrown away.
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    at.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        int e = errno;
        close(fd);
        return -e;
    }
    return fd;
}

int plat_udp_drain(int fd)
{
    int n = 0;
    char sink[64];
    while (fd >= 0 && recv(fd, sink, sizeof sink, MSG_DONTWAIT) >= 0)
        n++;
    return n;
}

uint32_t plat_unique_number(uint32_t first)
{
    // A name in the abstract socket namespace is held by exactly one socket
    // and goes away with the process: no file to leave behind or to plant.
    for (uint32_t n = first; n != first + 4096; n++) {
        int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return first;
        sockaddr_un at = {};
        at.sun_family = AF_UNIX;
        int len = snprintf(at.sun_path + 1, sizeof at.sun_path - 1, "tarvik-instance-%u", n);
        socklen_t alen = (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + len);
        if (bind(fd, reinterpret_cast<sockaddr*>(&at), alen) == 0)
            return n;  // fd stays open: the number is ours while we run
        int e = errno;
        close(fd);
        if (e != EADDRINUSE)
            return first;
    }
    return first;
}

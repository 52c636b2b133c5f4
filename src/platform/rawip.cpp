#include "platform/rawip.h"

#include "platform/offline.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int plat_rawip_open()
{
    int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (fd < 0)
        return -errno;
    int on = 1;
    if (setsockopt(fd, IPPROTO_IP, IP_HDRINCL, &on, sizeof on) != 0) {
        int e = errno;
        close(fd);
        return -e;
    }
    return fd;
}

int plat_rawip_send(int fd, const void* dgram, size_t len, uint32_t dst)
{
    if (plat_offline())
        return -EPERM;
    struct sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = dst;
    ssize_t n = sendto(fd, dgram, len, MSG_NOSIGNAL, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
    if (n < 0)
        return -errno;
    return (size_t)n == len ? 0 : -EMSGSIZE;
}

void plat_rawip_close(int fd)
{
    if (fd >= 0)
        close(fd);
}

int plat_rawip6_open()
{
    // IPPROTO_RAW: the datagram carries its own IPv6 header.
    int fd = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    return fd < 0 ? -errno : fd;
}

int plat_rawip6_send(int fd, const void* dgram, size_t len, const uint8_t dst[16])
{
    if (plat_offline())
        return -EPERM;
    struct sockaddr_in6 to = {};
    to.sin6_family = AF_INET6;
    memcpy(&to.sin6_addr, dst, 16);
    ssize_t n = sendto(fd, dgram, len, MSG_NOSIGNAL, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
    if (n < 0)
        return -errno;
    return (size_t)n == len ? 0 : -EMSGSIZE;
}

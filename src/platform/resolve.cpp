#include "platform/resolve.h"

#include "platform/offline.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>

uint32_t plat_resolve_ipv4(const char* name)
{
    if (plat_offline())
        return 0;  // a lookup is a datagram to the name server
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    struct addrinfo* res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res)
        return 0;
    uint32_t a = reinterpret_cast<struct sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(res);
    return a;
}

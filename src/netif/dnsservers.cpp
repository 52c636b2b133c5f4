#include "netif/dnsservers.h"

#include <mutex>

std::atomic<uint32_t> dnsservers[MAXDNS];

namespace {
std::mutex g_mu;  // adders on several threads must not take the same free slot
}

void dnsservers_add(uint32_t ip)
{
    if (ip == 0)
        return;
    std::lock_guard<std::mutex> lk(g_mu);
    for (auto& s : dnsservers) {
        uint32_t v = s.load();
        if (v == ip)
            return;
        if (v == 0) {
            s.store(ip);
            return;
        }
    }
}

// The address tests of the analysers.
#include "netif/addr.h"

#include "netif/nets.h"

namespace {
constexpr uint32_t ALL_ONES = 0xFFFFFFFFu;

uint32_t first_octet(uint32_t a) { return reinterpret_cast<const uint8_t*>(&a)[0]; }
uint32_t second_octet(uint32_t a) { return reinterpret_cast<const uint8_t*>(&a)[1]; }

// The cached network address; it follows a change of address or mask.
uint32_t network_of(NetIface* ni)
{
    uint32_t n = ni->ipaddr.load(std::memory_order_relaxed) & ni->netmask.load(std::memory_order_relaxed);
    if (ni->netnum.load(std::memory_order_relaxed) != n)
        ni->netnum.store(n, std::memory_order_relaxed);
    return n;
}
}  // namespace

bool is_private(uint32_t addr)
{
    return first_octet(addr) == 10 || (first_octet(addr) == 192 && second_octet(addr) == 168);
}

bool is_bcast(int iface, uint32_t addr)
{
    if (addr == ALL_ONES)
        return true;
    if (iface < 0 || iface >= MAXNETS)
        return false;
    return addr == network_of(&nets[iface]);
}

bool is_local(int iface, uint32_t addr)
{
    if (iface < 0 || iface >= MAXNETS)
        return is_private(addr);
    NetIface* ni = &nets[iface];
    uint32_t mask = ni->netmask.load(std::memory_order_relaxed);
    if (mask == 0)
        return is_private(addr);
    uint32_t own = ni->ipaddr.load(std::memory_order_relaxed);
    uint32_t router = ni->router.load(std::memory_order_relaxed);
    uint32_t ref;
    if (own)
        ref = network_of(ni);
    else if (router)
        ref = router & mask;
    else
        return is_private(addr);
    return (ref != 0 && ref == (addr & mask)) || is_bcast(iface, addr);
}

bool on_lan(int iface, uint32_t addr)
{
    if (iface < 0 || iface >= MAXNETS)
        return false;
    NetIface* ni = &nets[iface];
    uint32_t mask = ni->netmask.load(std::memory_order_relaxed);
    return (addr & mask) == (ni->ipaddr.load(std::memory_order_relaxed) & mask);
}

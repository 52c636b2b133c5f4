// The system's IPv4 settings of a network device: its Ethernet address, its
// address and mask, its default gateway, and the name servers. Addresses are
// in network byte order.
#pragma once
#include <cstdint>

// The device's index, or -errno (-ENODEV when there is no such device).
int plat_if_index(const char* ifname);

// The Ethernet address. 0, -ENODEV when the device has none to read, or
// -EPROTO when its hardware is not Ethernet.
int plat_if_mac(const char* ifname, uint8_t mac[6]);

// The device's first primary IPv4 address. 0 with the address, 1 when it has
// none, or -errno. leased: the address is not permanent (a DHCP client's).
struct PlatIfAddr {
    uint32_t addr;
    uint32_t mask;
    bool leased;
};
int plat_if_ipv4(int ifindex, PlatIfAddr* out);

// The gateway of the main table's default route through the device (the one
// with the lowest metric). 0 with *gw, 1 when there is none, or -errno.
int plat_if_gateway(int ifindex, uint32_t* gw);

// The IPv4 "nameserver" lines of /etc/resolv.conf, in order: the count put in out.
int plat_nameservers(uint32_t* out, int max);

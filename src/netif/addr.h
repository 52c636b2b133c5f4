// Address tests against an interface's settings. Addresses are network order
// throughout.
#pragma once
#include <cstdint>

// 255.255.255.255, or the interface's network address (own address AND mask).
bool is_bcast(int iface, uint32_t addr);
// 10.0.0.0/8 and 192.168.0.0/16.
bool is_private(uint32_t addr);
// On the interface's network (judged by its address, else its router, else the
// private ranges), or a broadcast address of it.
bool is_local(int iface, uint32_t addr);
// On the interface's own network: address AND mask equals own address AND mask.
bool on_lan(int iface, uint32_t addr);

// Host-name resolution.
#pragma once
#include <cstdint>

// The first IPv4 address of name in network order, 0 when there is none.
uint32_t plat_resolve_ipv4(const char* name);

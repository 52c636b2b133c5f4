// What the agent may do without being root: the capabilities it holds.
#pragma once
#include <cstdint>

// Capability numbers as the kernel counts them.
constexpr int CAP_NUM_NET_BIND_SERVICE = 10;
constexpr int CAP_NUM_NET_ADMIN = 12;
constexpr int CAP_NUM_NET_RAW = 13;

// True when the process holds the capability in its effective set (root
// normally holds them all).
bool plat_has_cap(int cap);
// The lowest port an unprivileged process may bind on this computer.
int plat_unprivileged_port_start();
